import QtQuick 2.15
import Controls 1.0
import Delegates 1.0

// The drawer's second page: a hotkey row per favourite.
Item {
    id: page
    readonly property real scale_: applicationStore.scaleFactor
    property var panel: null

    SecondaryPageHeader {
        id: header
        width: parent.width
        title: qsTr("Lens Hotkeys")
        backIcon: "qrc:/resources/back_from_shortcuts.png"
        onBackRequested: if (page.panel) page.panel.shortcutsPageOpen = false
    }
    ListView {
        id: list
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 18 * page.scale_
        spacing: 8 * page.scale_
        clip: true
        model: lensStore.favoriteLensesModel
        delegate: LensShortcutDelegate { width: list.width }
        FlickableFixer { flickable: list }
    }
}
