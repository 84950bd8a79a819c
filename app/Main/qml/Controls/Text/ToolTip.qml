import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

// The plain tooltip: white text on a dark veil after 500 ms.
QQC2.ToolTip {
    id: control
    delay: 500
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 12 * applicationStore.scaleFactor
    }
    background: Rectangle { color: "#C8000000"; radius: 4 * applicationStore.scaleFactor }
}
