import QtQuick 2.15
import QtGraphicalEffects 1.15
import Controls 1.0
import Style 1.0

// A category tile: thumbnail, labels, lens count, title, description (unfolded
// while hovered) and the author line. Catalogue texts stay plain text.
Rectangle {
    id: tile
    readonly property real scale_: applicationStore.scaleFactor
    // The hover handler keeps the tile hovered over its author link too.
    readonly property alias hovered: hover.hovered
    readonly property bool hasAuthor: authorName.length > 0
    signal categoryViewRequested(var lensModel, string title, string categoryId)

    width: Style.categoryDelegateSize.width * scale_
    height: Style.categoryDelegateSize.height * scale_
    radius: 18 * scale_
    color: "white"
    border.color: "#0DADFF"
    border.width: hovered ? 2 * scale_ : 0

    function open() { tile.categoryViewRequested(lensModel, title, categoryId) }
    HoverHandler { id: hover }
    MouseArea {
        id: area
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.open()
    }
    // Tab reaches every category; Space, Return or Enter open it as a click does.
    activeFocusOnTab: true
    Keys.onSpacePressed: open()
    Keys.onReturnPressed: open()
    Keys.onEnterPressed: open()
    FocusRing { targetRadius: tile.radius }
    Item {
        id: thumbnail
        anchors.fill: parent
        anchors.margins: 5 * tile.scale_
        clip: true
        // Cut to its rounded corners where shader effects are drawn.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: thumbnail.width; height: thumbnail.height; radius: 14 * tile.scale_ }
        }
        Image {
            anchors.fill: parent
            source: thumbnailRole
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            // Decoded at the card's size (with its hover zoom), not the picture's own.
            sourceSize.width: Style.categoryDelegateSize.width * tile.scale_ * 1.1
            sourceSize.height: Style.categoryDelegateSize.height * tile.scale_ * 1.1
            scale: tile.hovered && !area.pressed ? 1.1 : 1
            Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
        }
        Rectangle {
            visible: primaryLabel.length > 0
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8 * tile.scale_
            width: primaryText.implicitWidth + 16 * tile.scale_
            height: 20 * tile.scale_
            radius: height / 2
            color: "#99000000"
            opacity: tile.hovered ? 1 : 0.6
            Text {
                id: primaryText
                anchors.centerIn: parent
                textFormat: Text.PlainText
                text: primaryLabel
                color: "white"
                font.bold: true
                font.pixelSize: 10 * tile.scale_
            }
        }
        Rectangle {
            id: panel
            objectName: "infoPanel"
            readonly property real innerMargin: (tile.hasAuthor ? 8 : 16) * tile.scale_
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: info.height + 2 * innerMargin
            radius: 9 * tile.scale_
            color: tile.hovered ? "#CC000000" : "#66000000"
            Rectangle {
                id: counter
                objectName: "lensCountRing"
                x: panel.innerMargin
                y: panel.innerMargin
                width: 36 * tile.scale_
                height: width
                radius: width / 2
                color: "transparent"
                border.color: "white"
                border.width: 2 * tile.scale_
                Text {
                    anchors.centerIn: parent
                    text: lensCount
                    color: "white"
                    font.bold: true
                    font.pixelSize: 12 * tile.scale_
                }
            }
            Rectangle {
                visible: secondaryLabel.length > 0
                anchors.verticalCenter: parent.top
                x: counter.x + counter.width / 2
                width: secondaryText.implicitWidth + 12 * tile.scale_
                height: 18 * tile.scale_
                radius: height / 2
                color: "#0DADFF"
                Text {
                    id: secondaryText
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: secondaryLabel
                    color: "white"
                    font.bold: true
                    font.pixelSize: 10 * tile.scale_
                }
            }
            Column {
                id: info
                anchors.left: counter.right
                anchors.leftMargin: 8 * tile.scale_
                anchors.right: parent.right
                anchors.rightMargin: panel.innerMargin
                y: panel.innerMargin
                spacing: 2 * tile.scale_
                Text {
                    objectName: "categoryTitle"
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    text: title
                    color: "white"
                    font.bold: true
                    font.pixelSize: 14 * tile.scale_
                }
                Text {
                    objectName: "categoryDescription"
                    width: parent.width
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    text: description
                    color: "white"
                    font.bold: true
                    font.pixelSize: 10 * tile.scale_
                    height: tile.hovered ? implicitHeight : 0
                    opacity: tile.hovered ? 1 : 0
                    clip: true
                    Behavior on height { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
                    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
                }
                AuthorText {
                    objectName: "categoryAuthor"
                    visible: tile.hasAuthor
                    width: parent.width
                    author: authorName
                    url: authorUrl
                    color: "#D8D8D8"
                    opacity: 0.8
                    font.pixelSize: 12 * tile.scale_
                    normalWeight: Font.Bold
                }
            }
        }
    }
}
