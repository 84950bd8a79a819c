import QtQuick 2.15

// A centred picture with a title and a quieter line (no network, nothing found).
// Lines longer than maxTextWidth (when set) wrap between words.
Column {
    id: block
    readonly property real scale_: applicationStore.scaleFactor
    property url imageSource
    property string title: ""
    property string subtitle: ""
    property real maxTextWidth: 0
    function fitted(text) { return block.maxTextWidth > 0 ? Math.min(text.implicitWidth, block.maxTextWidth) : text.implicitWidth }
    spacing: 8 * scale_
    Image {
        objectName: "messageBlockPicture"
        source: block.imageSource
        width: sourceSize.width * block.scale_
        height: sourceSize.height * block.scale_
        anchors.horizontalCenter: parent.horizontalCenter
    }
    Text {
        id: titleText
        objectName: "messageBlockTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        width: block.fitted(titleText)
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        text: block.title
        color: "#2D3137"
        font.pixelSize: 18 * block.scale_
        font.weight: Font.DemiBold
    }
    Text {
        id: subtitleText
        objectName: "messageBlockSubtitle"
        anchors.horizontalCenter: parent.horizontalCenter
        width: block.fitted(subtitleText)
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
        text: block.subtitle
        opacity: 0.6
        font.pixelSize: 14 * block.scale_
    }
}
