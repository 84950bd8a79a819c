import QtQuick 2.15
import Optrell 1.0
import Controls 1.0
import Popups 1.0

// Every setting of the application. Each control shows a store value and
// changes it only by an action; the page keeps nothing but its own view
// state (the cache block and the clearing choices), fresh on every opening.
Rectangle {
    id: settingsPage
    objectName: "settingsPage"

    readonly property real scale_: applicationStore.scaleFactor
    property bool cacheExpanded: false
    readonly property real leftColumnWidth: Math.min(Math.max(0.2545 * width, Math.min(0.29 * width, 220 * scale_)),
                                                     270 * scale_)
    readonly property real leftFontSize: Math.min(Math.max(0.05185 * leftColumnWidth, 11 * scale_), 14 * scale_)

    // A cache size in megabytes as the chooser shows it: 512 MB, 1 GB, 1.5 GB.
    function cacheSizeText(megabytesText) {
        var megabytes = Number(megabytesText)
        if (isNaN(megabytes))
            return megabytesText
        return megabytes < 1024 ? megabytes + " MB" : (megabytes / 1024) + " GB"
    }

    // A failure the user should read (a link that did not open).
    function warn(text) {
        actionProvider.showPopupMessage(text, MessageType.Warning)
    }

    // The checked clearings, always in the same order.
    function clearSelected() {
        if (favoritesCheck.checked)
            actionProvider.clearFavorites()
        if (historyCheck.checked)
            actionProvider.clearRecents()
        if (cacheCheck.checked)
            actionProvider.clearCache()
        if (integrationsCheck.checked)
            actionProvider.clearAppIntegrations()
    }

    function goBack() {
        rootWindow.goToMainPage()
    }

    color: "#F4F6F7"

    // Header: the page title and Back.
    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 44 * settingsPage.scale_
        color: "#191919"
        z: 1

        Text {
            anchors.centerIn: parent
            text: qsTr("Settings")
            textFormat: Text.PlainText
            color: "white"
            font.bold: true
            font.pixelSize: 14 * settingsPage.scale_
        }

        Button {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 18 * settingsPage.scale_
            anchors.verticalCenter: parent.verticalCenter
            height: 32 * settingsPage.scale_
            implicitHeight: height
            padding: 6 * settingsPage.scale_
            text: qsTr("Back")
            backgroundColor: "transparent"
            hoverColor: "#4CFFFFFF"
            radius: 4 * settingsPage.scale_
            iconItem: Image {
                source: "qrc:/resources/close_page.png"
                width: sourceSize.width * settingsPage.scale_
                height: sourceSize.height * settingsPage.scale_
            }
            onClicked: settingsPage.goBack()
        }
    }

    // Left column: links and the footer.
    Item {
        id: leftColumn
        anchors.left: parent.left
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: settingsPage.leftColumnWidth

        StickerBlock {
            id: linksCard
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 30 * settingsPage.scale_
            width: Math.min(0.29 * settingsPage.width, 210 * settingsPage.scale_)

            Repeater {
                model: [
                    { text: qsTr("Guides"), icon: "qrc:/resources/guides_icon.png", name: "guidesButton" },
                    { text: qsTr("Check For Updates"), icon: "qrc:/resources/check_icon.png", name: "updatesButton" },
                    { text: qsTr("Help Page"), icon: "qrc:/resources/need_help.png", name: "helpButton" },
                    { text: qsTr("Create a Lens"), icon: "qrc:/resources/studio_logo_26x26.png", name: "createButton" },
                ]

                delegate: Column {
                    width: linksCard.width

                    HSeparator { visible: index > 0 }

                    StickerButton {
                        objectName: modelData.name
                        width: parent.width
                        text: modelData.text
                        fontPixelSize: settingsPage.leftFontSize / settingsPage.scale_
                        iconItem: Image {
                            source: modelData.icon
                            width: sourceSize.width * settingsPage.scale_
                            height: sourceSize.height * settingsPage.scale_
                        }
                        onClicked: {
                            switch (index) {
                            case 0: Links.openUrl(optrellGuidesUrl, settingsPage.warn); break
                            case 1: actionProvider.checkForUpdates(); break
                            case 2: Links.openUrl(helpPageUrl, settingsPage.warn); break
                            case 3: Links.openUrl(vorncraftSettingsUrl, settingsPage.warn); break
                            }
                        }
                    }
                }
            }
        }

        Column {
            id: footer
            anchors.left: parent.left
            anchors.leftMargin: 22 * settingsPage.scale_
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16 * settingsPage.scale_
            opacity: 0.5
            spacing: 4 * settingsPage.scale_

            Text {
                objectName: "versionText"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: settingsPage.leftFontSize
                color: "black"
                text: qsTr("Made by the %1 team. ").arg(appName) + qsTr("Version ") + appVersion
            }

            Row {
                spacing: 4 * settingsPage.scale_
                FooterLink { objectName: "termsLink"; text: qsTr("Terms"); url: termsUrl; font.pixelSize: settingsPage.leftFontSize }
                FooterText { text: "|"; font.pixelSize: settingsPage.leftFontSize }
                FooterLink { objectName: "privacyLink"; text: qsTr("Privacy Policy"); url: privacyPolicyUrl; font.pixelSize: settingsPage.leftFontSize }
            }

            Row {
                spacing: 4 * settingsPage.scale_
                FooterLink { objectName: "licenseAgreementLink"; text: qsTr("License Agreement"); url: licenseAgreementUrl; font.pixelSize: settingsPage.leftFontSize }
                FooterText { text: "|"; font.pixelSize: settingsPage.leftFontSize }
                FooterLink { objectName: "licensesLink"; text: qsTr("Licenses"); url: optrellLicensesUrl; font.pixelSize: settingsPage.leftFontSize }
            }
        }
    }

    component FooterText: Text {
        textFormat: Text.PlainText
        color: "black"
    }

    component FooterLink: ClickableText {
        color: "black"
        warn: settingsPage.warn
        normalWeight: Font.Normal
        hoverWeight: Font.Normal
    }

    component Gap: Item {
        property real size: 0
        width: 1
        height: size * applicationStore.scaleFactor
    }

    // A caption over its store-driven switch.
    component SwitchItem: Column {
        id: switchItem
        property alias text: switchCaption.text
        property alias helpText: switchCaption.helpText
        property alias checked: toggle.checked
        property alias toggle: toggle
        signal toggled(bool value)

        NarratedText { id: switchCaption }
        Gap { size: 8 }
        OnOffCheckBox {
            id: toggle
            toggleOnClick: false
            onClicked: switchItem.toggled(!checked)
        }
    }

    // A caption over its hotkey editor.
    component HotkeyItem: Column {
        id: hotkeyItem
        property alias text: hotkeyCaption.text
        property alias helpText: hotkeyCaption.helpText
        property alias shortcut: editor.shortcut
        property alias editor: editor
        signal entered(var sequence)

        NarratedText { id: hotkeyCaption }
        Gap { size: 10 }
        ShortcutEdit {
            id: editor
            onShortcutEntered: hotkeyItem.entered(newSequence)
        }
    }

    component SectionSeparator: Column {
        id: sectionSeparator
        width: parent ? parent.width : 0
        Gap { size: 34 }
        // To the window's right edge, past the column's right margin.
        Rectangle {
            width: settingsView.width
            height: 2 * applicationStore.scaleFactor
            color: "#EBEBEB"
        }
        Gap { size: 34 }
    }

    // Tab to a setting below or above the visible part scrolls it into view.
    FocusInView { flickable: settingsView }

    // Right column: the settings themselves.
    FixedFlickable {
        id: settingsView
        objectName: "settingsView"
        anchors.left: leftColumn.right
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.leftMargin: Math.min(0.02488 * settingsPage.width, 24 * settingsPage.scale_)
        contentWidth: width
        contentHeight: settingsColumn.height + 30 * settingsPage.scale_ * 2
        topMargin: 0

        Column {
            id: settingsColumn
            y: 30 * settingsPage.scale_
            width: settingsView.width - Math.min(0.02488 * settingsPage.width, 22 * settingsPage.scale_)

            Title { text: qsTr("Quor Camera Settings") }
            Gap { size: 15 }

            NarratedText { text: qsTr("Choose your camera") }
            Gap { size: 10 }
            ComboBox {
                objectName: "cameraChooser"
                model: coreStore.webcamNames
                value: coreStore.currentWebcamName
                setter: function (name) { actionProvider.setInputCamera(name) }
            }
            Gap { size: 32 }

            Column {
                visible: isResolutionChoosingEnabled
                NarratedText { text: qsTr("Choose camera resolution") }
                Gap { size: 10 }
                Row {
                    spacing: 10 * settingsPage.scale_
                    ComboBox {
                        objectName: "resolutionChooser"
                        model: coreStore.webcamResolutions
                        value: coreStore.currentWebcamResolution
                        setter: function (resolution) { actionProvider.setInputCameraResolution(resolution) }
                    }
                    Rectangle {
                        visible: coreStore.isFrameScalingActive
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22 * settingsPage.scale_
                        height: width
                        radius: width / 2
                        color: "#FF8A01"
                        Image {
                            anchors.centerIn: parent
                            source: "qrc:/resources/hint.png"
                            width: implicitWidth * settingsPage.scale_
                            height: implicitHeight * settingsPage.scale_
                        }
                        MouseArea {
                            id: scalingWarningArea
                            anchors.fill: parent
                            hoverEnabled: true
                        }
                        activeFocusOnTab: visible
                        FocusRing { targetRadius: parent.radius }
                        StyledToolTip {
                            text: frameScalingWarningLong
                            backgroundColor: "#FF8A01"
                            showWhen: scalingWarningArea.containsMouse || parent.activeFocus
                        }
                    }
                }
                Gap { size: 32 }
            }

            Column {
                visible: isMicrophoneChoosingEnabled
                NarratedText { text: qsTr("Choose your microphone") }
                Gap { size: 10 }
                ComboBox {
                    objectName: "microphoneChooser"
                    model: coreStore.microphoneNames
                    value: coreStore.currentMicrophoneName
                    setter: function (name) { actionProvider.setMicrophone(name) }
                }
                Gap { size: 32 }
            }

            SwitchItem {
                objectName: "launchOnStartupSwitch"
                text: qsTr("Run Quor Camera on system startup")
                checked: applicationStore.launchOnStartup
                onToggled: actionProvider.setLaunchOnStartupEnabled(value)
            }

            SectionSeparator {}

            SwitchItem {
                objectName: "mirrorSwitch"
                text: qsTr("Flip video preview")
                checked: applicationStore.mirrorPreview
                onToggled: actionProvider.setMirrorPreview(value)
            }
            Gap { size: 32 }
            SwitchItem {
                objectName: "retouchSwitch"
                text: qsTr("Enhance video stream even when no Lens is activated")
                checked: lensStore.applyRetouchLens
                onToggled: actionProvider.setApplyRetouchLens(value)
            }
            Gap { size: 32 }
            SwitchItem {
                objectName: "quorcodeSwitch"
                text: qsTr("Show Quorcode overlay")
                checked: coreStore.alwaysShowQuorcode
                onToggled: actionProvider.setAlwaysShowQuorcode(value)
            }
            Gap { size: 32 }
            SwitchItem {
                objectName: "greenScreenSwitch"
                text: qsTr("Optimize for green screen")
                helpText: qsTr("Disables color filters")
                checked: coreStore.disableColorCorrection
                onToggled: actionProvider.setDisableColorCorrection(value)
            }

            SectionSeparator {}

            Title { text: qsTr("Hotkeys") }
            Gap { size: 15 }
            HotkeyItem {
                objectName: "toggleLensHotkey"
                text: qsTr("Turn Lens On/Off")
                shortcut: applicationStore.toggleLensShortcut
                onEntered: actionProvider.setGlobalShortcut(VCam.ShortcutRole.ToggleLensShortcut, sequence)
            }
            Gap { size: 34 }
            HotkeyItem {
                objectName: "triggerHotkey"
                text: qsTr("Trigger Lens Effect")
                helpText: qsTr("Some Lenses have fun effects that change the Lens when triggered")
                shortcut: applicationStore.externalTriggerShortcut
                onEntered: actionProvider.setGlobalShortcut(VCam.ShortcutRole.ExternalEventShortcut, sequence)
            }
            Gap { size: 34 }
            HotkeyItem {
                objectName: "photoHotkey"
                text: qsTr("Take Photo")
                shortcut: applicationStore.screenshotShortcut
                onEntered: actionProvider.setGlobalShortcut(VCam.ShortcutRole.CaptureScreenshotShortcut, sequence)
            }
            Gap { size: 34 }
            HotkeyItem {
                objectName: "videoHotkey"
                text: qsTr("Start/Stop Video Recording")
                shortcut: applicationStore.captureVideoShortcut
                onEntered: actionProvider.setGlobalShortcut(VCam.ShortcutRole.CaptureVideoShortcut, sequence)
            }

            SectionSeparator {}

            Title { text: qsTr("Cache & App Use") }
            Gap { size: 15 }

            Column {
                id: cacheBlock
                objectName: "cacheBlock"
                visible: settingsPage.cacheExpanded
                width: parent.width

                NarratedText { text: qsTr("Set cache size") }
                Gap { size: 10 }
                ComboBox {
                    id: cacheChooser
                    objectName: "cacheChooser"
                    width: Math.min(implicitWidth, 200 * settingsPage.scale_)
                    model: applicationStore.getCacheOptions()
                    value: String(lensStore.cacheLimit)
                    decorateText: settingsPage.cacheSizeText
                    setter: function (text) { actionProvider.setCacheLimit(Number(text)) }
                }

                SectionSeparator {}

                Title { text: qsTr("Clear History") }
                Gap { size: 15 }

                Column {
                    spacing: 12 * settingsPage.scale_
                    CheckBox { id: historyCheck; objectName: "historyCheck"; text: qsTr("Lens history") }
                    CheckBox { id: favoritesCheck; objectName: "favoritesCheck"; text: qsTr("Favorite Lenses") }
                    CheckBox {
                        id: integrationsCheck
                        objectName: "integrationsCheck"
                        text: qsTr("Third-party integrations")
                    }
                    CheckBox { id: cacheCheck; objectName: "cacheCheck"; text: qsTr("Cache") }
                }
                Gap { size: 16 }
                Button {
                    objectName: "clearSelectedButton"
                    implicitHeight: 32 * settingsPage.scale_
                    radius: 4 * settingsPage.scale_
                    text: qsTr("Clear selected")
                    textColor: "white"
                    backgroundColor: "#00affd"
                    hoverColor: "#3DBDFF"
                    onClicked: settingsPage.clearSelected()
                }
                Gap { size: 16 }
            }

            Button {
                objectName: "cacheToggleButton"
                implicitHeight: 32 * settingsPage.scale_
                radius: 4 * settingsPage.scale_
                fontPixelSize: 15
                text: settingsPage.cacheExpanded ? qsTr("Close") : qsTr("View")
                textColor: "black"
                backgroundColor: "#34000000"
                hoverColor: "#DCDDDE"
                onClicked: settingsPage.cacheExpanded = !settingsPage.cacheExpanded
            }
        }
    }
}
