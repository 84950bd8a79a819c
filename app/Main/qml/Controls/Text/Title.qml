import QtQuick 2.15

Text {
    textFormat: Text.PlainText
    font.pixelSize: 24 * applicationStore.scaleFactor
    font.weight: Font.Medium
    color: "black"
}
