import QtQuick 2.15
import "Private"

AbstractSeparator {
    height: 1
    width: anchorToParent && parent ? parent.width : implicitWidth
}
