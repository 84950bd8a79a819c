import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform
import Optrell 1.0

// The platform's own menu bar of a window (the application and help menus),
// shared by the main window and the update window.
Platform.MenuBar {
    Platform.Menu {
        title: appName
        Platform.MenuItem { text: qsTr("Check for updates"); role: Platform.MenuItem.ApplicationSpecificRole; onTriggered: actionProvider.checkForUpdates() }
        Platform.MenuItem { text: qsTr("Preferences..."); role: Platform.MenuItem.PreferencesRole; onTriggered: actionProvider.openSettingsPage() }
        Platform.MenuItem { text: qsTr("Quit ") + appName; role: Platform.MenuItem.QuitRole; onTriggered: Qt.quit() }
    }
    Platform.Menu {
        title: qsTr("Help")
        Platform.MenuItem {
            text: qsTr("Guides")
            onTriggered: {
                if (!Qt.openUrlExternally(optrellGuidesUrl))
                    actionProvider.showPopupMessage(
                        qsTr("Couldn't open %1: no program for web pages is set up").arg(optrellGuidesUrl),
                        MessageType.Warning)
            }
        }
    }
}
