import QtQuick 2.15

// A small coloured dot with a dark ring, marking the recorder's state.
Rectangle {
    id: dot

    property color dotColor: "#FF6666"
    property bool blinking: false
    readonly property real scaleFactor: applicationStore.scaleFactor

    width: 12 * scaleFactor
    height: width
    radius: width / 2
    color: dotColor
    border.color: "#0B0D16"
    border.width: 2 * scaleFactor

    SequentialAnimation on opacity {
        running: dot.blinking && dot.visible
        loops: Animation.Infinite
        PauseAnimation { duration: 1000 }
        NumberAnimation { from: 1; to: 0.5; duration: 500 }
        NumberAnimation { from: 0.5; to: 1; duration: 500 }
    }
}
