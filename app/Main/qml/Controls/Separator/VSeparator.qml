import QtQuick 2.15
import "Private"

AbstractSeparator {
    width: applicationStore.scaleFactor
    height: anchorToParent && parent ? parent.height : implicitHeight
}
