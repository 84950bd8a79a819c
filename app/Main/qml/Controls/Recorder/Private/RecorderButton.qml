import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../Focus"

// The recorder's wide button: an icon and a caption on a dark pill.
Button {
    id: control

    property color backgroundColor: "#161716"
    property color hoverColor: "#4CFFFFFF"
    property color textColor: "white"
    property url iconSource
    readonly property real scaleFactor: applicationStore.scaleFactor

    implicitWidth: 98 * scaleFactor
    implicitHeight: 30 * scaleFactor
    padding: 0
    spacing: 4 * scaleFactor
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    hoverEnabled: true
    font.pixelSize: 10 * scaleFactor
    font.bold: true
    scale: pressed ? 0.9 : 1

    Behavior on scale { NumberAnimation { duration: 25 } }

    background: Rectangle {
        radius: height / 2
        color: control.hovered && !control.pressed ? control.hoverColor : control.backgroundColor
        FocusRing { target: parent; shown: control.visualFocus; targetRadius: parent.radius }
    }

    contentItem: Item {
        Row {
            anchors.centerIn: parent
            spacing: control.spacing

            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: control.iconSource
                visible: control.iconSource.toString() !== ""
                // Fitted into the pill, so that the icon and the caption stay inside the button.
                height: Math.min(sourceSize.height * control.scaleFactor, 0.6 * control.height)
                width: sourceSize.height > 0 ? height * sourceSize.width / sourceSize.height : 0
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: control.textColor
                opacity: control.enabled ? 1 : 0.3
                textFormat: Text.PlainText
            }
        }
    }
}
