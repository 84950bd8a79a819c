import QtQuick 2.15

// One sub-page of the onboarding: a title, a description (or, in its place, the
// `details` item, e.g. steps with commands to copy) and a picture. The title sits at
// its place unless what follows it would reach `contentBottom` (the page's footer
// with its dots): then all of it moves up, and `titleY` tells the picture.
Item {
    id: page
    readonly property real scale_: applicationStore.scaleFactor
    property string title: ""
    property string description: ""
    property alias picture: pictureHolder.data
    property Component details: null
    property real contentBottom: height
    readonly property real titleY: titleText.y
    readonly property alias detailsItem: detailsLoader.item

    Item {
        id: pictureHolder
        anchors.fill: parent
    }
    Text {
        id: titleText
        width: parent.width
        y: Math.min(0.5628 * page.height, page.contentBottom - 0.02 * page.height - height
                                          - descriptionText.anchors.topMargin - descriptionText.height
                                          - detailsLoader.height)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        text: page.title
        color: "white"
        font.pixelSize: 26 * page.scale_
        font.bold: true
    }
    Text {
        id: descriptionText
        anchors.top: titleText.bottom
        anchors.topMargin: 0.02 * page.height
        anchors.horizontalCenter: parent.horizontalCenter
        width: 0.65 * parent.width
        height: text.length > 0 ? implicitHeight : 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap  // long paths break anywhere
        textFormat: Text.PlainText
        lineHeight: 1.1
        text: page.description
        color: "white"
        font.pixelSize: 20 * page.scale_
        font.weight: Font.Medium
    }
    Loader {
        id: detailsLoader
        anchors.top: descriptionText.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: 0.9 * parent.width
        height: item ? item.implicitHeight : 0
        sourceComponent: page.details
        onLoaded: item.width = Qt.binding(function() { return detailsLoader.width })
    }
}
