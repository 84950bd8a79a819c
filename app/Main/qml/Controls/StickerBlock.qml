import QtQuick 2.15
import QtGraphicalEffects 1.15
import Style 1.0

// A white card with a soft shadow; its children stack in a column clipped to
// the rounded shape.
Item {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property real radius: 14 * scale_
    default property alias content: column.data
    width: 210 * scale_
    implicitHeight: column.implicitHeight

    RectangularGlow {
        visible: GraphicsInfo.api !== GraphicsInfo.Software
        anchors.fill: card
        glowRadius: 8 * control.scale_
        spread: 0.1
        color: "#14000000"
        cornerRadius: card.radius + glowRadius
    }
    Rectangle {
        id: card
        anchors.fill: parent
        radius: control.radius
        color: "white"
        // The mask and the glow are shaders: the software scene graph draws without them.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: card.width; height: card.height; radius: card.radius }
        }
        Column {
            id: column
            width: parent.width
        }
    }
}
