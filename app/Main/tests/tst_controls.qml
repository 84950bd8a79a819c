import QtQuick 2.15
import QtTest 1.15
import Controls 1.0
import Optrell 1.0
import Style 1.0

// The interface controls whose behaviour other parts rely on.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: switchesComponent
        Column {
            property alias checkBox: checkBox
            property alias onOff: onOff
            property alias mirror: mirror
            CheckBox { id: checkBox; text: "Lens history"; toggleOnClick: false; checked: true }
            OnOffCheckBox { id: onOff; toggleOnClick: false; checked: false }
            OnOffCheckBox {
                id: mirror
                toggleOnClick: false
                checked: applicationStore.mirrorPreview
                onClicked: actionProvider.setMirrorPreview(!checked)
            }
        }
    }
    Component {
        id: comboComponent
        ComboBox {
            property var chosen: []
            model: ["First", "Second", "Third"]
            value: "Second"
            setter: function(text) { chosen.push(text) }
        }
    }
    Component {
        id: shortcutComponent
        Item {
            property alias editor: editor
            property alias elsewhere: elsewhere
            property var entered: []
            property int quits: 0
            width: 500; height: 100
            // A window shortcut such as the window's own Ctrl+Q.
            Shortcut { sequence: "Ctrl+Q"; onActivated: quits++ }
            ShortcutEdit {
                id: editor
                shortcut: applicationStore.toggleLensShortcut
                onShortcutEntered: entered.push(keyHelper.toStringList(newSequence).join("+"))
            }
            TextInput { id: elsewhere; y: 60; width: 100; height: 20 }
        }
    }
    Component {
        id: storedHotkeyComponent
        Item {
            property alias editor: editor
            property alias elsewhere: elsewhere
            property var entered: []
            width: 500; height: 100
            ShortcutEdit {
                id: editor
                shortcut: applicationStore.toggleLensShortcut
                onShortcutEntered: {
                    entered.push(keyHelper.toStringList(newSequence).join("+"))
                    actionProvider.setGlobalShortcut(VCam.ShortcutRole.ToggleLensShortcut, newSequence)
                }
            }
            TextInput { id: elsewhere; y: 60; width: 100; height: 20 }
        }
    }
    Component {
        id: setHotkeyComponent
        ShortcutEdit { shortcut: "Ctrl+Shift+D" }
    }
    Component {
        id: listComponent
        FixedFlickable {
            width: 200; height: 200
            contentHeight: 1000
        }
    }
    Component {
        id: shadowedListComponent
        Item {
            property alias list: list
            property alias shadow: shadow
            width: 200; height: 200
            FixedFlickable { id: list; anchors.fill: parent; topMargin: 18; contentHeight: 1000 }
            ScrollShadow { id: shadow; view: list }
        }
    }
    Component {
        id: marksComponent
        Row {
            property alias first: first
            property alias second: second
            y: 100
            spacing: 100
            NarratedText { id: first; text: "First"; helpText: "first help" }
            NarratedText { id: second; text: "Second"; helpText: "second help" }
        }
    }
    Component {
        id: searchComponent
        Item { width: 600; height: 40; property alias edit: edit; SearchEdit { id: edit } }
    }
    Component {
        id: linkComponent
        ClickableText { text: "link"; fromCatalogue: true }
    }
    Component {
        id: keyboardComponent
        Column {
            property alias input: input
            property alias first: first
            property alias second: second
            property alias popup: popup
            property var clicks: []
            TextInput { id: input; width: 100; height: 20; focus: true }
            Button { id: first; text: "First"; onClicked: clicks.push("first") }
            Button { id: second; text: "Second"; onClicked: clicks.push("second") }
            Popup { id: popup; width: 100; height: 100 }
        }
    }
    Component {
        id: progressComponent
        DownloadProgressBar { width: 300 }
    }

    TestCase {
        name: "Controls"
        when: windowShown

        function init() {
            actionLog.clear()
            testSupport.clearOpenedUrls()
        }

        function test_everyControlLoads_data() {
            return ["Button", "CircleButton", "IconButton", "EditButton", "StickerButton", "OnboardingButton",
                    "IsFavoriteSwitch", "CheckBox", "OnOffCheckBox", "ComboBox", "SearchEdit", "ShortcutEdit",
                    "TriggerShortcutEdit", "TextArea", "Title", "NarratedText", "ClickableText", "AuthorText",
                    "HelpParagraphText", "CommandText", "ToolTip", "StyledToolTip", "Popup", "Page", "Empty", "HSeparator",
                    "VSeparator", "StickerBlock", "ScrollShadow", "FixedFlickable", "FlickableFixer",
                    "SmoothFlickableScroller", "DownloadProgressBar", "HintShape", "MakeVideoCallHint",
                    "TakePhotoHint", "HowToUsePopup", "VorncraftBanner"].map(function(name) {
                return { tag: name, name: name }
            })
        }
        function test_everyControlLoads(data) {
            var object = Qt.createQmlObject("import Controls 1.0; " + data.name + " {}", root, data.name)
            verify(object !== null)
            object.destroy()
        }

        // Other programs see the camera on Linux only through a loopback device the
        // camera host feeds: the how-to says so there, not "reopen Skype".
        function test_howToSaysHowOtherAppsSeeTheCameraHere() {
            var popup = Qt.createQmlObject("import Controls 1.0; HowToUsePopup {}", root, "howTo")
            var texts = []
            function collect(item) {
                if (item.text !== undefined && typeof item.text === "string")
                    texts.push(item.text)
                for (var i = 0; i < item.children.length; ++i)
                    collect(item.children[i])
            }
            collect(popup)
            var all = texts.join("\n")
            compare(popup.onLinux, Qt.platform.os === "linux")
            if (popup.onLinux) {
                verify(all.indexOf("v4l2loopback") >= 0, all)
                // Step 1 installs the module first, as the README does.
                compare(applicationStore.loopbackInstallCommand, "sudo apt-get install v4l2loopback-dkms")
                verify(all.indexOf(applicationStore.loopbackInstallCommand) >= 0, all)
                verify(all.indexOf(applicationStore.loopbackInstallCommand) < all.indexOf(applicationStore.loopbackLoadCommand), all)
                // The whole command with this build's paths, as the README gives it.
                verify(applicationStore.loopbackFeedCommand.indexOf("camera-host --plugin ") > 0, all)
                verify(all.indexOf(applicationStore.loopbackFeedCommand) >= 0, all)
                verify(all.indexOf("Skype") < 0, all)
            } else {
                verify(all.indexOf("Skype") >= 0, all)
            }
            popup.destroy()
        }

        // A checked box and an unchecked one are told apart on screen, as are the two switch
        // states. The suites read the interface's pictures as files (see testSupport).
        Component {
            id: pictureComponent
            // Uncached, so that the pictures go with their items.
            Image { width: 32; height: 32; cache: false }
        }
        function differingPixels(first, second, width, height) {
            var count = 0
            for (var y = 0; y < height; ++y)
                for (var x = 0; x < width; ++x)
                    if (!Qt.colorEqual(first.pixel(x, y), second.pixel(x, y)))
                        ++count
            return count
        }
        function test_checkedAndUncheckedControlsLookDifferent() {
            var grabs = []
            var names = ["checkbox_on@2x.png", "checkbox_off@2x.png", "checkbox_hover@2x.png"]
            for (var i = 0; i < names.length; ++i) {
                var picture = createTemporaryObject(pictureComponent, root,
                                                    { source: testSupport.interfacePicture(names[i]) })
                tryCompare(picture, "status", Image.Ready)
                waitForRendering(picture)
                grabs.push(grabImage(picture))
                // Dropped while still drawn, so that the window lets go of its texture.
                picture.source = ""
                waitForRendering(picture)
            }
            verify(differingPixels(grabs[0], grabs[1], 32, 32) > 40, "checked against unchecked")
            verify(differingPixels(grabs[0], grabs[2], 32, 32) > 40, "checked against hovered")

            var column = createTemporaryObject(switchesComponent, root)
            waitForRendering(column.onOff)
            var off = grabImage(column.onOff)
            column.onOff.checked = true
            wait(350)  // the knob's slide
            waitForRendering(column.onOff)
            verify(differingPixels(off, grabImage(column.onOff), Math.min(column.onOff.width, 60), column.onOff.height) > 40,
                   "the switch's picture changes with its state")
        }

        function test_storeDrivenSwitchesOnlyReportClicks() {
            var column = createTemporaryObject(switchesComponent, root)
            var clicked = signalSpy.createObject(root, { target: column.checkBox, signalName: "clicked" })
            mouseClick(column.checkBox)
            compare(clicked.count, 1)
            verify(column.checkBox.checked, "the check box keeps its value until its owner changes it")
            mouseClick(column.onOff)
            verify(!column.onOff.checked)

            // Bound to a store: the click sends the other value and the switch moves once the store applied it.
            var before = applicationStore.mirrorPreview
            mouseClick(column.mirror)
            compare(column.mirror.checked, before)
            tryVerify(function() { return actionLog.count("SetMirrorPreview") === 1 })
            compare(actionLog.last("SetMirrorPreview"), !before)
            tryCompare(column.mirror, "checked", !before)
            actionProvider.setMirrorPreview(before)
            tryCompare(column.mirror, "checked", before)
        }

        function test_chooserFollowsItsValue_data() {
            return [
                { tag: "a known value is chosen", value: "Third", index: 2 },
                { tag: "an unknown value keeps the previous index", value: "Fourth", index: 1 },
            ]
        }
        function test_chooserFollowsItsValue(data) {
            var combo = createTemporaryObject(comboComponent, root)
            compare(combo.currentIndex, 1)
            combo.value = data.value
            compare(combo.currentIndex, data.index)
        }

        function test_chooserSendsTheChosenTextOnly() {
            var combo = createTemporaryObject(comboComponent, root)
            combo.activated(2)
            compare(combo.chosen, ["Third"])
        }

        // A pick by key or popup reaches the store; the chooser shows it only once the store
        // takes it.
        function test_aPickShowsOnlyWhenTheStoreTakesIt_data() {
            return [
                { tag: "the store keeps its value", takes: false, shown: "Second" },
                { tag: "the store takes the pick", takes: true, shown: "Third" },
            ]
        }
        function test_aPickShowsOnlyWhenTheStoreTakesIt(data) {
            var combo = createTemporaryObject(comboComponent, root)
            combo.setter = function(text) {
                combo.chosen.push(text)
                if (data.takes)
                    combo.value = text
            }
            combo.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(combo.chosen, ["Third"])
            compare(combo.currentText, data.shown)
        }

        // The hotkey editor's Edit button keeps its own 32 of height; the trigger editor's
        // placeholder is bold.
        function test_hotkeyEditorsEditButtonAndPlaceholder() {
            var scale = applicationStore.scaleFactor
            var edit = Qt.createQmlObject("import Controls 1.0; ShortcutEdit { shortcut: \"Ctrl+K\" }", root, "edit")
            var button = findChild(edit, "editButton")
            verify(button.visible)
            compare(button.height, 32 * scale)
            edit.destroy()
            var trigger = Qt.createQmlObject("import Controls 1.0; TriggerShortcutEdit {}", root, "trigger")
            var placeholder = null
            function find(item) {
                if (item.text === "Enter your Hotkey")
                    placeholder = item
                for (var i = 0; i < item.children.length; ++i)
                    find(item.children[i])
            }
            find(trigger)
            verify(placeholder !== null)
            compare(placeholder.font.weight, Font.Bold)
            compare(placeholder.font.pixelSize, 12 * scale)
            trigger.destroy()
        }

        // The close circle of an editor being edited has its own light colours; the delete
        // circle beside a set hotkey keeps the round buttons' own.
        function test_hotkeyEditorsCircles_data() {
            return [
                { tag: "close", name: "closeButton", active: true, colour: "#F4F6F7", hover: "#DCDDDE" },
                { tag: "delete", name: "deleteButton", active: false, colour: "#4C000000", hover: "#4CFFFFFF" },
            ]
        }
        function test_hotkeyEditorsCircles(data) {
            var editor = createTemporaryObject(setHotkeyComponent, root)
            if (data.active)
                editor.activate()
            var button = findChild(editor, data.name)
            verify(button.visible, data.name)
            var background = findChild(button, "buttonBackground")
            mouseMove(root, root.width - 1, root.height - 1)
            verify(Qt.colorEqual(background.color, data.colour), background.color)
            mouseMove(button, button.width / 2, button.height / 2)
            tryVerify(function() { return button.hovered })
            verify(Qt.colorEqual(background.color, data.hover), background.color)
            if (data.active)
                editor.deactivate()
        }

        // Over the real store, from a stored hotkey: editing starts from no keys, and how the
        // edit ends decides what is sent and what stays stored.
        function test_shortcutEditorRules_data() {
            return [
                { tag: "Return with no key caught removes the hotkey", key: 0, end: "return", sent: [""],
                  stored: "" },
                { tag: "Return after a combination", key: Qt.Key_J, end: "return", sent: ["Ctrl+Alt+J"],
                  stored: "Ctrl+Alt+J" },
                { tag: "Escape after a combination", key: Qt.Key_J, end: "escape", sent: [],
                  stored: "Ctrl+Shift+F9" },
                { tag: "the close circle after a combination", key: Qt.Key_J, end: "close", sent: [],
                  stored: "Ctrl+Shift+F9" },
                { tag: "clicking elsewhere after a combination", key: Qt.Key_J, end: "elsewhere",
                  sent: ["Ctrl+Alt+J"], stored: "Ctrl+Alt+J" },
                { tag: "clicking elsewhere with no key caught", key: 0, end: "elsewhere", sent: [],
                  stored: "Ctrl+Shift+F9" },
            ]
        }
        function test_shortcutEditorRules(data) {
            var role = VCam.ShortcutRole.ToggleLensShortcut
            actionProvider.setGlobalShortcut(role, "Ctrl+Shift+F9")
            var item = createTemporaryObject(storedHotkeyComponent, root)
            var editor = item.editor
            var storedText = function() { return keyHelper.toStringList(applicationStore.toggleLensShortcut).join("+") }
            tryCompare(editor, "empty", false)
            actionLog.clear()

            editor.activate()
            verify(editor.active)
            verify(editor.currentEmpty, "editing starts from no keys")
            var placeholder = findChild(editor, "keysPlaceholder")
            verify(placeholder.visible)
            compare(placeholder.text, "Enter your hotkey")
            if (data.key !== 0) {
                keyClick(data.key, Qt.ControlModifier | Qt.AltModifier)
                compare(editor.shortcutKeysList.join("+"), "Ctrl+Alt+J")
            }
            if (data.end === "return")
                keyClick(Qt.Key_Return)
            else if (data.end === "escape")
                keyClick(Qt.Key_Escape)
            else if (data.end === "close")
                mouseClick(findChild(editor, "closeButton"))
            else
                item.elsewhere.forceActiveFocus()
            verify(!editor.active)
            compare(item.entered, data.sent)
            wait(0)
            compare(actionLog.count("ShowPopupMessage"), 0)
            compare(storedText(), data.stored)
            compare(editor.shortcutKeysList.join("+"), data.stored, "the editor shows the stored hotkey")
            actionProvider.setGlobalShortcut(role, keyHelper.emptySequence)
        }

        // A combination the window has a shortcut for goes to the editor, not to the shortcut.
        function test_aCaughtCombinationPassesByTheWindowsShortcuts() {
            var item = createTemporaryObject(shortcutComponent, root)
            var editor = item.editor
            editor.activate()
            keyClick(Qt.Key_Q, Qt.ControlModifier)
            compare(editor.shortcutKeysList.join("+"), "Ctrl+Q")
            compare(item.quits, 0)
            keyClick(Qt.Key_Escape)
            compare(item.entered, [])
            keyClick(Qt.Key_Q, Qt.ControlModifier)
            compare(item.quits, 1, "the shortcut works once the editor is left")
        }

        // Escape and Return held with a modifier are combinations to catch like any other;
        // only the plain keys end the edit.
        function test_aCaughtEscapeOrReturnStaysInTheEdit_data() {
            return [
                { tag: "Ctrl+Escape, then Return", key: Qt.Key_Escape, modifiers: Qt.ControlModifier,
                  shown: "Ctrl+Esc", closing: Qt.Key_Return, entered: ["Ctrl+Esc"] },
                { tag: "Ctrl+Return, then Return", key: Qt.Key_Return, modifiers: Qt.ControlModifier,
                  shown: "Ctrl+Return", closing: Qt.Key_Return, entered: ["Ctrl+Return"] },
                { tag: "Alt+Shift+Return, then Escape", key: Qt.Key_Return,
                  modifiers: Qt.AltModifier | Qt.ShiftModifier, shown: "Alt+Shift+Return",
                  closing: Qt.Key_Escape, entered: [] },
                { tag: "Ctrl+Enter, then Escape", key: Qt.Key_Enter, modifiers: Qt.ControlModifier,
                  shown: "Ctrl+Enter", closing: Qt.Key_Escape, entered: [] },
            ]
        }
        function test_aCaughtEscapeOrReturnStaysInTheEdit(data) {
            var item = createTemporaryObject(shortcutComponent, root)
            var editor = item.editor
            var stored = keyHelper.toStringList(editor.shortcut).join("+")
            editor.activate()
            keyClick(data.key, data.modifiers)
            compare(editor.shortcutKeysList.join("+"), data.shown)
            verify(editor.active, "the caught combination leaves the edit open")
            compare(item.entered, [])
            keyClick(data.closing)
            compare(item.entered, data.entered)
            verify(!editor.active)
            compare(editor.shortcutKeysList.join("+"), stored)
        }

        function test_wheelNotchMovesHalfItsDelta() {
            var list = createTemporaryObject(listComponent, root)
            mouseWheel(list, 100, 100, 0, -120)
            compare(list.contentY, 60)
            mouseWheel(list, 100, 100, 0, 120)
            compare(list.contentY, 0)
            mouseWheel(list, 100, 100, 0, 120)
            compare(list.contentY, 0, "at the top a further upward notch changes nothing")
            for (var i = 0; i < 20; ++i)
                mouseWheel(list, 100, 100, 0, -120)
            compare(list.contentY, 800, "the bottom bound holds")
        }

        // The shade follows the content offset itself: a top margin's negative offset shows none.
        function test_scrollShadowFollowsTheContentOffset_data() {
            return [
                { tag: "at the top of a top margin", offset: -18, opacity: 0 },
                { tag: "at the content's top", offset: 0, opacity: 0 },
                { tag: "half way", offset: 25, opacity: 0.05 },
                { tag: "full", offset: 50, opacity: 0.1 },
                { tag: "further down", offset: 300, opacity: 0.1 },
            ]
        }
        function test_scrollShadowFollowsTheContentOffset(data) {
            var item = createTemporaryObject(shadowedListComponent, root)
            item.list.contentY = data.offset
            fuzzyCompare(item.shadow.opacity, data.opacity, 1e-9)
        }

        function test_oneStyledToolTipAtATime() {
            var marks = createTemporaryObject(marksComponent, root)
            var firstMark = marks.first.children[1]
            var secondMark = marks.second.children[1]
            mouseMove(firstMark, firstMark.width / 2, firstMark.height / 2)
            tryCompare(marks.first.toolTip, "visible", true)
            mouseMove(secondMark, secondMark.width / 2, secondMark.height / 2)
            tryCompare(marks.second.toolTip, "visible", true)
            verify(!marks.first.toolTip.visible)
            compare(Style.currentTooltipId, marks.second.toolTip.tooltipId)
            mouseMove(root, 5, 5)
            tryCompare(Style, "currentTooltipId", -1)

            // A tooltip whose own condition still holds gives way to the newer one.
            marks.first.toolTip.showWhen = true
            tryCompare(marks.first.toolTip, "visible", true)
            marks.second.toolTip.showWhen = true
            tryCompare(marks.second.toolTip, "visible", true)
            verify(!marks.first.toolTip.visible)
        }

        function test_searchEscapeClearsThenStops() {
            var item = createTemporaryObject(searchComponent, root)
            var edit = item.edit
            mouseClick(edit)
            verify(edit.isSearching)
            tryCompare(edit, "width", item.width)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            compare(edit.text, "ab")
            keyClick(Qt.Key_Escape)
            compare(edit.text, "")
            verify(edit.isSearching)
            keyClick(Qt.Key_Escape)
            verify(!edit.isSearching)
        }

        function test_catalogueLinksOpenOnlyWebPages_data() {
            return [
                { tag: "https", url: "https://example.com/author", opened: ["https://example.com/author"] },
                { tag: "http", url: "http://example.com/a", opened: ["http://example.com/a"] },
                { tag: "file", url: "file:///etc/passwd", opened: [] },
                { tag: "ftp", url: "ftp://example.com/x", opened: [] },
                { tag: "smb", url: "smb://host/share", opened: [] },
            ]
        }
        function test_catalogueLinksOpenOnlyWebPages(data) {
            var link = createTemporaryObject(linkComponent, root, { url: data.url })
            mouseClick(link)
            wait(0)
            compare(testSupport.openedUrls, data.opened)
        }

        // Tab moves a focus the user can see from button to button, Return and Enter press the
        // focused one; a click does not take the focus from an editor; Escape closes a popup.
        function test_theKeyboardReachesButtonsAndPopups() {
            var column = createTemporaryObject(keyboardComponent, root)
            column.forceActiveFocus()
            column.input.forceActiveFocus()
            var ring = findChild(column.first, "focusRing")
            verify(!ring.visible, "no ring without the keyboard's focus")
            keyClick(Qt.Key_Tab)
            verify(column.first.activeFocus, "Tab reaches the first button")
            verify(ring.visible, "the focused button shows a ring")
            // Outside the button, so that a button of the ring's own blue shows it too.
            verify(ring.width > column.first.width && ring.height > column.first.height)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Tab)
            verify(column.second.activeFocus, "Tab moves on to the next button")
            verify(!ring.visible)
            keyClick(Qt.Key_Enter)
            compare(column.clicks, ["first", "second"])

            column.input.forceActiveFocus()
            mouseClick(column.second)
            compare(column.clicks, ["first", "second", "second"])
            verify(column.input.activeFocus, "a click leaves the focus in the editor")

            column.popup.open()
            tryVerify(function() { return column.popup.opened })
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !column.popup.visible }, 2000, "Escape closes the popup")
        }

        function test_progressFractionStaysOnItsTrack_data() {
            return [
                { tag: "half", received: 512, total: 1024, fraction: 0.5 },
                { tag: "more than announced", received: 3000, total: 1024, fraction: 1 },
                { tag: "no total", received: 10, total: 0, fraction: 0 },
            ]
        }
        function test_progressFractionStaysOnItsTrack(data) {
            var bar = createTemporaryObject(progressComponent, root, { bytesReceived: data.received, bytesTotal: data.total })
            compare(bar.fraction, data.fraction)
            var fill = findChild(bar, "fill")
            compare(fill.width, bar.width * data.fraction)
        }

        // While it runs, the fill's stripes alternate 4 of "#0DADFF" with 8 of "#3DBDFF".
        function test_progressStripesAreTheNarrowerInTheFillsBlue() {
            var bar = createTemporaryObject(progressComponent, root, { bytesReceived: 600, bytesTotal: 1000 })
            var fill = findChild(bar, "fill")
            waitForRendering(bar)
            var image = grabImage(fill)
            var y = Math.floor(fill.height / 2)
            var dark = 0, light = 0
            for (var x = 0; x < image.width; ++x) {
                var pixel = image.pixel(x, y)
                var toDark = Math.abs(pixel.r * 255 - 0x0D) + Math.abs(pixel.g * 255 - 0xAD)
                var toLight = Math.abs(pixel.r * 255 - 0x3D) + Math.abs(pixel.g * 255 - 0xBD)
                if (toDark < toLight) ++dark; else ++light
            }
            verify(dark > 0 && light > 0, dark + " dark, " + light + " light")
            verify(light > 1.6 * dark && light < 2.4 * dark, dark + " dark, " + light + " light")
        }
    }

    Component { id: signalSpy; SignalSpy {} }
}
