import QtQuick 2.15
import "Private"

AbstractSeparator {
    width: 1
    height: anchorToParent && parent ? parent.height : implicitHeight
}
