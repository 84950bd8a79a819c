import QtQuick 2.15

// The strip at the bottom of the list area while the catalogue loads: a white
// circle with the spinner on a fade to white.
Item {
    id: banner
    readonly property real scale_: applicationStore.scaleFactor
    height: 55 * scale_
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#00FFFFFF" }
            GradientStop { position: 1; color: "white" }
        }
    }
    SpinnerCircle {
        anchors.centerIn: parent
        running: banner.visible
    }
}
