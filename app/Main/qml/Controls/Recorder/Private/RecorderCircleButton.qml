import QtQuick 2.15
import "../../Button"

// The recorder's and previewer's round icon button.
Button {
    id: control

    property url iconSource
    property real diameter: 32
    readonly property real scaleFactor: scale_

    backgroundColor: "#161716"
    hoverColor: "#4CFFFFFF"
    implicitWidth: diameter * scaleFactor
    implicitHeight: diameter * scaleFactor
    padding: 0
    radius: width / 2
    iconItem: Image {
        source: control.iconSource
        width: sourceSize.width * control.scaleFactor
        height: sourceSize.height * control.scaleFactor
    }
}
