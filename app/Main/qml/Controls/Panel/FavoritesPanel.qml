import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Style 1.0

// The favourites drawer from the left edge: only its left strip is painted; a
// click on the rest closes it. Its first page lists the favourites, the second
// binds their hotkeys.
QQC2.Drawer {
    id: drawer
    readonly property real scale_: applicationStore.scaleFactor
    property bool shortcutsPageOpen: false
    property bool modelAttached: false

    edge: Qt.LeftEdge
    dim: false
    modal: false
    interactive: applicationStore.currentPage === 0
    closePolicy: QQC2.Popup.CloseOnEscape | QQC2.Popup.CloseOnReleaseOutside
    padding: 0
    onAboutToShow: modelAttached = true
    onClosed: shortcutsPageOpen = false

    background: Item {
        Rectangle {
            width: (drawer.shortcutsPageOpen ? Style.minWindowSize.width : Style.favsPanelWidth) * drawer.scale_
            height: parent.height
            color: "#E6000000"
        }
        MouseArea {
            x: (drawer.shortcutsPageOpen ? Style.minWindowSize.width : Style.favsPanelWidth) * drawer.scale_
            width: parent.width - x
            height: parent.height
            onClicked: drawer.close()
        }
    }
    contentItem: Item {
        Loader {
            objectName: "favoritesMainPage"
            width: Style.favsPanelWidth * drawer.scale_
            height: parent.height
            visible: !drawer.shortcutsPageOpen
            source: "qrc:/qml/Pages/FavoritesPanelMainPage.qml"
            onLoaded: item.panel = drawer
        }
        Loader {
            objectName: "favoritesShortcutsPage"
            width: Style.minWindowSize.width * drawer.scale_
            height: parent.height
            active: drawer.shortcutsPageOpen
            visible: drawer.shortcutsPageOpen
            source: "qrc:/qml/Pages/FavoritesPanelShortcutsPage.qml"
            onLoaded: item.panel = drawer
        }
    }
}
