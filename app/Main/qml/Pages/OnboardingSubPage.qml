import QtQuick 2.15

// One sub-page of the onboarding: a title, a description and a picture.
Item {
    id: page
    readonly property real scale_: applicationStore.scaleFactor
    property string title: ""
    property string description: ""
    property alias picture: pictureHolder.data

    Item {
        id: pictureHolder
        anchors.fill: parent
    }
    Text {
        id: titleText
        width: parent.width
        y: 0.5628 * page.height
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        text: page.title
        color: "white"
        font.pixelSize: 26 * page.scale_
        font.bold: true
    }
    Text {
        anchors.top: titleText.bottom
        anchors.topMargin: 0.02 * page.height
        anchors.horizontalCenter: parent.horizontalCenter
        width: 0.65 * parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap  // long paths break anywhere
        textFormat: Text.PlainText
        lineHeight: 1.1
        text: page.description
        color: "white"
        font.pixelSize: 20 * page.scale_
        font.weight: Font.Medium
    }
}
