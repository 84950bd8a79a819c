import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as QQC2
import Qt.labs.platform 1.1 as Platform
import Controls 1.0
import Pages 1.0
import Optrell 1.0
import Style 1.0

// The application window: the page stack (onboarding, main page, settings),
// the overlays and secondary windows, the status icon with its menu and the
// menu bar. Pages change when the application store's current page does.
QQC2.ApplicationWindow {
    id: rootWindow
    objectName: "rootWindow"
    readonly property real scale_: applicationStore.scaleFactor
    readonly property alias pageStack: pageStack
    readonly property alias howToUse: howToUse
    readonly property alias trayIcon: trayIcon
    readonly property alias trayFlash: trayFlash
    property bool nativeMenuBar: hasNativeMenuBar
    signal previewOutputLoaded()

    title: appName
    color: "black"
    width: Style.defaultWindowSize.width * scale_
    height: Style.defaultWindowSize.height * scale_
    minimumWidth: Style.minWindowSize.width * scale_
    minimumHeight: Style.minWindowSize.height * scale_
    // Closing hides the window and keeps the application running: the application enters
    // minimized mode when its main window hides. The status icon, or a second start, brings it back.
    visible: !applicationStore.isMinimizedMode

    onVisibleChanged: if (visible) comeToTheFront()
    function comeToTheFront() { showNormal(); raise(); requestActivate() }

    function bringTheWindowUp() {
        actionProvider.changeMinimizedMode(false)
        showNormal()
        raise()
        requestActivate()
    }
    function trayActionOpenApp() {
        actionProvider.changeMinimizedMode(false)
        bringTheWindowUp()
        goToMainPage()
    }
    function trayActionOpenSettings() {
        bringTheWindowUp()
        goToSettingsPage()
    }
    function finishOnboarding() {
        pageStack.replace(mainPageComponent, {}, QQC2.StackView.Immediate)
        actionProvider.notifyOnboardingFinished()
    }
    function goToMainPage() { actionProvider.openMainPage() }
    function goToSettingsPage() { actionProvider.openSettingsPage() }
    function updateTrayIcon() {
        trayIcon.icon.source = coreStore.isConsumingVideoFeed ? "qrc:/resources/toolbar_logo_active.png"
                             : isDarkMode ? "qrc:/resources/toolbar_logo_inactive_white.png"
                                          : "qrc:/resources/toolbar_logo_inactive_black.png"
    }

    // ---- Pages ----
    QQC2.StackView {
        id: pageStack
        objectName: "pageStack"
        anchors.fill: parent
        // The shown page holds the keyboard focus (Tab moves through its controls); it takes
        // it back when an overlay over it hides.
        focus: true
        Component.onCompleted: push(applicationStore.showOnboarding ? onboardingComponent : mainPageComponent,
                                    {}, QQC2.StackView.Immediate)
    }
    Component {
        id: onboardingComponent
        OnboardingPage {
            onFinishOnboardingRequested: rootWindow.finishOnboarding()
        }
    }
    Component {
        id: mainPageComponent
        MainPage {
            onReportRequested: reportWindow.handle(id, context)
            onShowHowToUseRequested: {
                actionProvider.notifyHowToUseRequested()
                howToUse.show()
            }
            onPreviewOutputLoaded: rootWindow.previewOutputLoaded()
        }
    }
    Connections {
        target: applicationStore
        function onCurrentPageChanged() {
            if (applicationStore.currentPage === 0) {
                if (pageStack.depth > 1)
                    pageStack.pop(null)
            } else if (applicationStore.currentPage === 1) {
                pageStack.push("qrc:/qml/Pages/SettingsPage.qml")
            }
        }
        function onShowMessagePopup(message, type) {
            if (messagePopup.item)
                messagePopup.item.showMessage(message, type)
        }
        function onShowDownloadUpdateWindow() {
            downloadingUpdateWindow.active = true
            if (downloadingUpdateWindow.item)
                downloadingUpdateWindow.item.showAtMinimumSize()
        }
        function onLatestVersionAvailable() {
            updateWindow.active = true
            if (updateWindow.item)
                updateWindow.item.showAtMinimumSize()
        }
        function onShortcutTriggered() {
            trayIcon.icon.source = "qrc:/resources/toolbar_logo_highlighted.png"
            trayFlash.restart()
        }
        // Announced every time: a second start announces it while the window may already
        // show, behind other windows or iconified, and the window comes to the front.
        function onIsMinimizedModeChanged() {
            if (!applicationStore.isMinimizedMode)
                rootWindow.comeToTheFront()
        }
    }

    // ---- Overlays and windows ----
    Loader {
        id: previewer
        objectName: "previewer"
        anchors.fill: parent
        z: 10
        source: "qrc:/qml/Controls/Recorder/Previewer.qml"
    }
    HowToUsePopup {
        id: howToUse
        objectName: "howToUse"
        anchors.fill: parent
        z: 11
        onVisibleChanged: if (!visible) pageStack.forceActiveFocus()
    }
    Connections {
        target: previewer.item
        function onVisibleChanged() { if (!previewer.item.visible) pageStack.forceActiveFocus() }
    }
    Loader {
        id: messagePopup
        objectName: "messagePopup"
        parent: rootWindow.QQC2.Overlay.overlay
        z: 100
        // The banner keeps its own distance from the top below the window's menu bar, and a long
        // message wraps within the window's width.
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        source: "qrc:/qml/Popups/MessagePopup.qml"
        onLoaded: {
            item.topClearance = Qt.binding(function() { return rootWindow.menuBar ? rootWindow.menuBar.height : 0 })
            item.maxWidth = Qt.binding(function() { return rootWindow.width })
        }
    }
    Loader {
        id: downloadingUpdateWindow
        source: "qrc:/qml/Popups/DownloadingUpdateWindow.qml"
    }
    Loader {
        id: updateWindow
        source: "qrc:/qml/Popups/UpdateWindow.qml"
    }
    Loader {
        id: reportWindow
        source: "qrc:/qml/Popups/ReportWindow.qml"
        function handle(id, context) {
            active = true
            if (item)
                item.handleRequest(id, context)
        }
    }

    // ---- Status icon ----
    Timer {
        id: trayFlash
        interval: 200
        onTriggered: rootWindow.updateTrayIcon()
    }
    Connections {
        target: coreStore
        function onIsConsumingVideoFeedChanged() { rootWindow.updateTrayIcon() }
        function onIsFrameScalingActiveChanged() {
            if (coreStore.isFrameScalingActive && !rootWindow.active)
                trayIcon.showMessage(frameScalingWarningTitle, frameScalingWarningLong)
        }
    }
    Platform.SystemTrayIcon {
        id: trayIcon
        tooltip: appName
        onActivated: if (isWindowsOS && reason === Platform.SystemTrayIcon.Trigger) rootWindow.trayActionOpenApp()
        onMessageClicked: rootWindow.trayActionOpenSettings()
        // Shown once it has its picture: a status icon shown without one is refused.
        Component.onCompleted: {
            rootWindow.updateTrayIcon()
            visible = true
        }
        menu: Platform.Menu {
            id: trayMenu
            Platform.MenuItem {
                enabled: false
                text: lensStore.currentLens.lensId === invalidLensId ? qsTr("Quor Camera effect is OFF")
                                                                     : qsTr("Quor Camera effect is ON")
            }
            Platform.MenuItem {
                text: qsTr("Turn OFF")
                visible: lensStore.currentLens.lensId !== invalidLensId
                onTriggered: actionProvider.toggleLens(LensActionContext.SystemTray)
            }
            Platform.MenuSeparator {}
            Platform.MenuItem { enabled: false; text: qsTr("Quick Lens activation") }
            Instantiator {
                model: lensStore.trayLensesModel
                delegate: Platform.MenuItem {
                    text: model.title !== undefined ? model.title : ""
                    onTriggered: actionProvider.setActiveLens(model.lensId, LensActionContext.SystemTray)
                }
                onObjectAdded: trayMenu.insertItem(index + 4, object)
                onObjectRemoved: trayMenu.removeItem(object)
            }
            Platform.MenuSeparator {}
            Platform.MenuItem { text: qsTr("Open Quor Camera"); onTriggered: rootWindow.trayActionOpenApp() }
            Platform.MenuItem { text: qsTr("Settings"); onTriggered: rootWindow.trayActionOpenSettings() }
            Platform.MenuItem { text: qsTr("Quit"); onTriggered: actionProvider.closeApp() }
        }
    }

    // The platform's quit shortcut (Ctrl+Q here) quits, as Quit in the menus does.
    Shortcut {
        objectName: "quitShortcut"
        sequence: StandardKey.Quit
        onActivated: actionProvider.closeApp()
    }

    // ---- Menu bar ----
    Loader {
        id: nativeMenuBarLoader
        objectName: "nativeMenuBarLoader"
        active: showMenuBar && rootWindow.nativeMenuBar
        asynchronous: true
        sourceComponent: NativeMenuBar { window: rootWindow }
    }
    menuBar: showMenuBar && !nativeMenuBar ? fallbackMenuBar.createObject(rootWindow) : null
    Component {
        id: fallbackMenuBar
        ApplicationMenuBar {
            objectName: "applicationMenuBar"
            includeStatusMenu: !trayIcon.available
            onOpenAppRequested: rootWindow.trayActionOpenApp()
            onOpenSettingsRequested: rootWindow.trayActionOpenSettings()
        }
    }
}
