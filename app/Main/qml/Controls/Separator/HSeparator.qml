import QtQuick 2.15
import "Private"

AbstractSeparator {
    height: applicationStore.scaleFactor
    width: anchorToParent && parent ? parent.width : implicitWidth
}
