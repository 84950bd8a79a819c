import QtQuick 2.15
import QtGraphicalEffects 1.15
import Style 1.0

// The white circle (36) with a soft shadow around the busy indicator (32) of the
// loading banner and of the community grid's footer. Without effects (a software
// scene graph) a faint ring stands for the shadow.
Item {
    id: root
    readonly property real scale_: applicationStore.scaleFactor
    property bool running: true
    readonly property bool effectsAvailable: GraphicsInfo.api !== GraphicsInfo.Software
    width: 36 * scale_
    height: width
    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        color: "white"
        border.color: root.effectsAvailable ? "transparent" : "#14000000"
    }
    Loader {
        anchors.fill: circle
        active: root.effectsAvailable
        sourceComponent: DropShadow {
            source: circle
            color: "#1A000000"
            verticalOffset: 2 * root.scale_
            radius: 8 * root.scale_
            samples: 1 + 2 * Math.ceil(radius)
        }
    }
    Loader {
        anchors.centerIn: parent
        width: 32 * root.scale_
        height: width
        active: root.running
        source: "LoadingSpinner.qml"
    }
}
