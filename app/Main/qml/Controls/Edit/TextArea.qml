import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2

QQC2.TextArea {
    readonly property real scale_: applicationStore.scaleFactor
    implicitWidth: Math.max(200 * scale_, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(40 * scale_, contentHeight + topPadding + bottomPadding)
    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    font.pixelSize: 14 * scale_
    background: Rectangle {
        color: "#66FFFFFF"
        border.color: "#66000000"
        border.width: 2 * scale_
        radius: 2 * scale_
    }
}
