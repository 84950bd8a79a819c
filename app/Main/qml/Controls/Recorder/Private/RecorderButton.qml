import QtQuick 2.15
import "../../Button"

// The recorder's wide button: an icon and a caption on a dark pill.
Button {
    id: control

    property url iconSource
    readonly property real scaleFactor: scale_

    backgroundColor: "#161716"
    hoverColor: "#4CFFFFFF"
    implicitWidth: 98 * scaleFactor
    implicitHeight: 30 * scaleFactor
    padding: 0
    spacing: 4 * scaleFactor
    fontPixelSize: 10
    fontWeight: Font.Bold
    iconItem: iconSource.toString() !== "" ? icon : null

    Image {
        id: icon
        visible: control.iconItem === icon
        source: control.iconSource
        // Fitted into the pill, so that the icon and the caption stay inside the button.
        height: Math.min(sourceSize.height * control.scaleFactor, 0.6 * control.height)
        width: sourceSize.height > 0 ? height * sourceSize.width / sourceSize.height : 0
    }
}
