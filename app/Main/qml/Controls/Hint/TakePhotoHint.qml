import QtQuick 2.15

// A white bubble pointing down at the recorder; a click hides it until the
// interface is built again.
Item {
    id: hint
    readonly property real scale_: applicationStore.scaleFactor
    property bool shown: false
    property bool dismissed: false

    visible: shown && !dismissed
    width: shape.width
    height: shape.height

    HintShape {
        id: shape
        pillWidth: label.implicitWidth + 60 * hint.scale_
        color: "white"
        pointOnTop: false
        Text {
            id: label
            x: 16 * hint.scale_
            y: (shape.pillHeight - height) / 2
            text: qsTr("Take photos and record videos!")
            color: "#3B4047"
            font.bold: true
            font.pixelSize: 14 * hint.scale_
        }
        Image {
            source: "qrc:/resources/close_shortcut.png"
            width: 22 * hint.scale_
            height: 22 * hint.scale_
            anchors.right: parent.right
            anchors.rightMargin: 8 * hint.scale_
            y: (shape.pillHeight - height) / 2
            opacity: area.containsMouse ? 1 : 0.3
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: hint.dismissed = true
    }
}
