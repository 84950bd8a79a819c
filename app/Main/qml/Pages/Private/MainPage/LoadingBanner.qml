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
    Rectangle {
        anchors.centerIn: parent
        width: 36 * banner.scale_
        height: width
        radius: width / 2
        color: "white"
        border.color: "#14000000"
        Loader {
            anchors.centerIn: parent
            width: 32 * banner.scale_
            height: width
            active: banner.visible
            source: "LoadingSpinner.qml"
        }
    }
}
