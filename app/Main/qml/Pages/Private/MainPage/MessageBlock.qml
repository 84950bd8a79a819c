import QtQuick 2.15

// A centred picture with a title and a quieter line (no network, nothing found).
Column {
    id: block
    readonly property real scale_: applicationStore.scaleFactor
    property url imageSource
    property string title: ""
    property string subtitle: ""
    spacing: 8 * scale_
    Image { source: block.imageSource; anchors.horizontalCenter: parent.horizontalCenter }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: block.title
        color: "#2D3137"
        font.pixelSize: 18 * block.scale_
        font.weight: Font.DemiBold
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: block.subtitle
        opacity: 0.6
        font.pixelSize: 14 * block.scale_
    }
}
