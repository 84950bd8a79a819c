import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Optrell 1.0
import "../Links.js" as Links

// The window's own menu bar where the desktop offers no native one: the
// application and help menus, and, where no status icon can show, the status
// menu too, so Quit and the quick lens entries stay reachable.
QQC2.MenuBar {
    id: bar
    property bool includeStatusMenu: false
    signal openAppRequested()
    signal openSettingsRequested()
    readonly property bool lensActive: lensStore.currentLens.lensId !== invalidLensId

    // The keyboard's way in, as on the desktop's other windows: F10 opens the first menu
    // (the arrows then move through its entries and to the other menus), Alt with a title's
    // underlined letter opens that menu.
    function openFirstMenu() {
        var item = bar.itemAt(0)
        if (item && !item.menu.visible)
            item.triggered()
    }
    Shortcut {
        objectName: "menuBarShortcut"
        sequence: "F10"
        onActivated: bar.openFirstMenu()
    }

    QQC2.Menu {
        title: "&" + appName
        QQC2.MenuItem { text: qsTr("Check for updates"); onTriggered: actionProvider.checkForUpdates() }
        QQC2.MenuItem { text: qsTr("Preferences..."); onTriggered: actionProvider.openSettingsPage() }
        QQC2.MenuItem { text: qsTr("Quit ") + appName; onTriggered: Qt.quit() }
    }
    QQC2.Menu {
        title: qsTr("&Help")
        QQC2.MenuItem {
            text: qsTr("Guides")
            onTriggered: Links.openUrl(optrellGuidesUrl, function (text) {
                actionProvider.showPopupMessage(text, MessageType.Warning)
            })
        }
    }
    QQC2.Menu {
        id: statusMenu
        objectName: "statusMenu"
        title: qsTr("&Lenses")
        QQC2.MenuItem {
            enabled: false
            text: bar.lensActive ? qsTr("Quor Camera effect is ON") : qsTr("Quor Camera effect is OFF")
        }
        QQC2.MenuItem {
            text: qsTr("Turn OFF")
            visible: bar.lensActive
            height: visible ? implicitHeight : 0
            onTriggered: actionProvider.toggleLens(LensActionContext.SystemTray)
        }
        QQC2.MenuSeparator {}
        QQC2.MenuItem { enabled: false; text: qsTr("Quick Lens activation") }
        Instantiator {
            model: lensStore.trayLensesModel
            delegate: QQC2.MenuItem {
                text: model.title
                onTriggered: actionProvider.setActiveLens(model.lensId, LensActionContext.SystemTray)
            }
            onObjectAdded: statusMenu.insertItem(index + 4, object)
            onObjectRemoved: statusMenu.removeItem(object)
        }
        QQC2.MenuSeparator {}
        QQC2.MenuItem { text: qsTr("Open Quor Camera"); onTriggered: bar.openAppRequested() }
        QQC2.MenuItem { text: qsTr("Settings"); onTriggered: bar.openSettingsRequested() }
        QQC2.MenuItem { text: qsTr("Quit"); onTriggered: actionProvider.closeApp() }
    }
    Component.onCompleted: if (!includeStatusMenu) removeMenu(statusMenu)
}
