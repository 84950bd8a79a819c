import QtQuick 2.15
import Controls 1.0

// A favourite's hotkey row: icon, title and author, and the hotkey editor.
Rectangle {
    id: row
    readonly property real scale_: applicationStore.scaleFactor
    property var currentShortcut: applicationStore.getLensShortcut(lensId)
    width: parent ? parent.width : 0
    height: 66 * scale_
    radius: 18 * scale_
    color: "white"

    Connections {
        target: applicationStore
        function onShortcutChanged() { row.currentShortcut = applicationStore.getLensShortcut(lensId) }
    }
    MouseArea { anchors.fill: parent }
    Image {
        id: icon
        x: 8 * row.scale_
        anchors.verticalCenter: parent.verticalCenter
        width: 50 * row.scale_
        height: 50 * row.scale_
        source: iconUrl
        asynchronous: true
        mipmap: true
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: 8 * row.scale_
        anchors.verticalCenter: parent.verticalCenter
        width: 178 * row.scale_
        Text {
            width: parent.width
            textFormat: Text.PlainText
            elide: Text.ElideRight
            text: title
            font.pixelSize: 12 * row.scale_
            font.weight: Font.DemiBold
        }
        AuthorText { width: parent.width; author: model.author; url: authorPageUrl; font.pixelSize: 10 * row.scale_ }
    }
    VSeparator {
        id: separator
        anchors.left: texts.right
        anchors.leftMargin: 8 * row.scale_
        anchors.verticalCenter: parent.verticalCenter
        anchorToParent: false
        height: parent.height - 20 * row.scale_
    }
    ShortcutEdit {
        anchors.left: separator.right
        anchors.leftMargin: 8 * row.scale_
        anchors.verticalCenter: parent.verticalCenter
        shortcut: row.currentShortcut
        onShortcutEntered: actionProvider.setLensShortcut(lensId, newSequence)
    }
}
