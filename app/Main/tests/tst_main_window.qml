import QtQuick 2.15
import QtTest 1.15
import QtQuick.Controls 2.15 as QQC2
import Optrell 1.0
import "support/Overlaps.js" as Overlaps

// The main window over the real stores at a first start: onboarding, then the
// main page; pages follow the application store.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown
    property var window: null

    function initTestCase() {
        var component = Qt.createComponent("qrc:/qml/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        window = component.createObject(null)
        verify(window !== null)
        tryCompare(window.pageStack, "depth", 1)
    }
    function cleanupTestCase() {
        if (window)
            window.destroy()
    }
    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        var children = item.children
        for (var i = 0; i < children.length; ++i) {
            var found = findByName(children[i], name)
            if (found)
                return found
        }
        return null
    }
    function clickButton(button) {
        verify(button && button.visible)
        var p = button.mapToItem(window.contentItem, button.width / 2, button.height / 2)
        mouseClick(window.contentItem, p.x, p.y)
    }

    // A command box shows its command whole (lines broken only between words, "--plugin"
    // and every path on one line), a drag selects its text and its button copies it.
    function checkCommand(box) {
        var edit = findByName(box, "commandEdit")
        var shown = edit.text
        compare(shown.replace(/ \\\n  /g, " "), box.command, "the lines join to the command")
        var words = box.command.split(" ")
        var at = 0
        for (var i = 0; i < words.length; ++i) {
            at = shown.indexOf(words[i], at)
            verify(at >= 0, words[i])
            var first = edit.positionToRectangle(at)
            var last = edit.positionToRectangle(at + words[i].length - 1)
            compare(last.y, first.y, "\"" + words[i] + "\" breaks across lines")
            at += words[i].length
        }
        verify(edit.contentHeight <= edit.height + 1 && edit.contentWidth <= edit.width + 1, "the text overflows")
        var start = edit.mapToItem(window.contentItem, 2, edit.positionToRectangle(0).height / 2)
        mouseDrag(window.contentItem, start.x, start.y, edit.width / 2, 0)
        tryVerify(function() { return edit.selectedText.length > 10 }, 2000, "a drag selects nothing")
        var paste = Qt.createQmlObject("import QtQuick 2.15; TextEdit {}", testCase, "paste")
        clickButton(findByName(box, "copyCommandButton"))
        paste.paste()
        compare(paste.text, box.command, "the button copies the command on one line")
        paste.destroy()
    }

    function test_1_firstStartShowsOnboardingAndFinishShowsTheMainPage() {
        var onboarding = window.pageStack.currentItem
        verify(onboarding.finishOnboardingRequested !== undefined, "a first start opens the onboarding")
        var previous = findByName(onboarding, "previousButton")
        var next = findByName(onboarding, "nextButton")
        verify(!previous.visible, "the first sub-page has no Previous")
        compare(next.text, "Next")
        clickButton(next)
        tryCompare(onboarding, "currentIndex", 1)
        var swipe = findByName(onboarding, "onboardingSwipe")
        tryVerify(function() { return swipe.currentItem.mapToItem(null, 0, 0).x === 0 })
        // The connection picture, drawn as shipped: fitted into 0.956 of the width and at most
        // 0.576 of the height, 0.045 of the height from the top, centred, and ending 0.02 of the
        // height above the title (the full box would reach over the title and, where the
        // title moves up for the steps below it, over their text).
        var picture = findByName(onboarding, "connectCameraPicture")
        picture.source = testSupport.interfacePicture("connect_camera_art.png")
        tryCompare(picture, "status", Image.Ready)
        fuzzyCompare(picture.width, 0.956 * onboarding.width, 0.5)
        fuzzyCompare(picture.x, (picture.parent.width - picture.width) / 2, 0.5)
        fuzzyCompare(picture.y, 0.045 * onboarding.height, 0.5)
        verify(picture.height > 0 && picture.height <= 0.576 * onboarding.height, "height " + picture.height)
        verify(picture.paintedHeight > 0)
        // Once the buttons' row has settled, nothing on the sub-page lies over anything else.
        var overlapping = []
        tryVerify(function() {
            next.parent.forceLayout()  // rows and columns are laid out when the window is drawn
            var steps = findByName(onboarding, "cameraSubPage").detailsItem
            if (steps)
                steps.forceLayout()
            overlapping = Overlaps.overlaps([swipe.currentItem, next.parent], Qt.size(window.width, window.height))
            return overlapping.length === 0
        }, 5000, "the second onboarding page's items overlap")
        compare(overlapping, [])
        // The picture takes all the room the settled title leaves it, up to its box.
        var titleTop = findByName(onboarding, "cameraSubPage").titleY
        var room = titleTop - 0.02 * onboarding.height - picture.y
        fuzzyCompare(picture.height, Math.min(0.576 * onboarding.height, room), 0.5)
        verify(picture.y + (picture.height + picture.paintedHeight) / 2 <= titleTop - 0.02 * onboarding.height + 0.5,
               "the picture reaches the title")
        if (Qt.platform.os === "linux") {
            var sub = findByName(onboarding, "cameraSubPage")
            var dots = findByName(onboarding, "pageIndicator")
            var install = findByName(sub, "installCommand")
            var load = findByName(sub, "loadCommand")
            var feed = findByName(sub, "feedCommand")
            compare(install.command, applicationStore.loopbackInstallCommand)
            compare(load.command, applicationStore.loopbackLoadCommand)
            compare(feed.command, applicationStore.loopbackFeedCommand)
            var stepsBottom = sub.detailsItem.mapToItem(null, 0, sub.detailsItem.height).y
            verify(stepsBottom <= dots.mapToItem(null, 0, 0).y, "the page dots are drawn over the steps")
            checkCommand(install)
            checkCommand(load)
            checkCommand(feed)
        }
        compare(next.text, "Finish")
        verify(previous.visible)
        actionLog.clear()
        clickButton(next)
        tryCompare(window.pageStack.currentItem, "objectName", "mainPage")
        compare(window.pageStack.depth, 1)
        tryVerify(function() { return actionLog.count("NotifyOnboardingFinished") === 1 })
        wait(50)
        compare(actionLog.count("NotifyOnboardingFinished"), 1, "sent once")
    }

    function test_2_pagesFollowTheStore() {
        compare(applicationStore.currentPage, 0)
        actionProvider.openSettingsPage()
        tryCompare(applicationStore, "currentPage", 1)
        // the settings page is pushed from its resource path
        tryVerify(function() { return window.pageStack.depth === 2 || window.pageStack.busy === false })
        actionProvider.openMainPage()
        tryCompare(applicationStore, "currentPage", 0)
        tryCompare(window.pageStack, "depth", 1)
        compare(window.pageStack.currentItem.objectName, "mainPage")
        // Going to the main page while it is the only page changes nothing.
        actionProvider.openMainPage()
        wait(50)
        compare(window.pageStack.depth, 1)
    }

    function test_3_howToUseOverlayHidesOnAnyClick() {
        var sheet = window.howToUse
        window.pageStack.currentItem.showHowToUseRequested()
        verify(sheet.visible)
        if (sheet.onLinux) {
            // Its two steps name the same device, and their commands are there to copy;
            // a click or a drag on one of them does not hide the sheet.
            var load = findByName(findByName(sheet, "loadStep"), "paragraphCommand")
            var feed = findByName(findByName(sheet, "feedStep"), "paragraphCommand")
            compare(load.command, applicationStore.loopbackLoadCommand)
            compare(feed.command, applicationStore.loopbackFeedCommand)
            var number = /video_nr=([0-9]+)/.exec(load.command)
            verify(number, load.command)
            verify(feed.command.indexOf("--v4l2 /dev/video" + number[1] + " ") > 0, feed.command)
            var install = findByName(findByName(sheet, "loadStep"), "paragraphOnceCommand")
            compare(install.command, applicationStore.loopbackInstallCommand)
            var flick = findByName(sheet, "cardFlickable")
            for (var box of [install, load, feed]) {
                flick.showItem(box)
                wait(50)
                checkCommand(box)
                verify(sheet.visible, "a click on a command hid the sheet")
            }
        }
        var card = findByName(sheet, "card")
        // Its title, clear of the commands.
        findByName(sheet, "cardFlickable").contentY = 0
        var p = card.mapToItem(window.contentItem, card.width / 2, 40 * window.scale_)
        mouseClick(window.contentItem, p.x, p.y)
        verify(!sheet.visible, "a click on the card hides it too")
        sheet.show()
        mouseClick(window.contentItem, 5, window.contentItem.height - 5)
        verify(!sheet.visible)
    }

    function test_4_menuBarCarriesTheMenusWithoutANativeOne() {
        var bar = window.menuBar
        verify(bar !== null)
        verify(!findByName(window.contentItem, "nativeMenuBarLoader").active)
        compare(bar.menuAt(0).title, "&" + appName)
        compare(bar.menuAt(1).title, "&Help")
        compare(bar.count, window.trayIcon.available ? 2 : 3, "the status menu joins when no status icon shows")
    }

    // Where the desktop has a menu bar of its own, the window's menus go there and the window
    // carries none.
    function test_4b_aNativeMenuBarTakesTheMenusWhereTheDesktopHasOne() {
        var other = Qt.createComponent("qrc:/qml/main.qml").createObject(null, { nativeMenuBar: true })
        verify(other !== null)
        verify(other.menuBar === null, "an in-window bar beside the native one")
        var loader = findByName(other.contentItem, "nativeMenuBarLoader")
        verify(loader.active)
        tryCompare(loader, "status", Loader.Ready, 5000)
        compare(loader.item.menus[0].title, appName)
        other.destroy()
    }

    // The platform's keyboard ways: F10 and Alt with a title's letter open the menus, and
    // Ctrl+Q quits as Quit does.
    function test_7h_theKeyboardOpensTheMenusAndQuits() {
        var bar = window.menuBar
        window.requestActivate()
        tryVerify(function() { return window.active }, 5000, "the window takes the keyboard")
        window.pageStack.forceActiveFocus()
        var openings = [[Qt.Key_F10, Qt.NoModifier, 0], [Qt.Key_H, Qt.AltModifier, 1],
                        [Qt.Key_Q, Qt.AltModifier, 0]]
        for (var opening of openings) {
            var menu = bar.menuAt(opening[2])
            keyClick(opening[0], opening[1])
            tryVerify(function() { return menu.visible }, 2000, menu.title + " by key " + opening[0])
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !menu.visible }, 2000, menu.title)
        }
        keyClick(Qt.Key_F10)
        keyClick(Qt.Key_Right)
        tryVerify(function() { return bar.menuAt(1).visible }, 2000, "the arrows move to the next menu")
        keyClick(Qt.Key_Escape)
        tryVerify(function() { return !bar.menuAt(1).visible })
        actionLog.clear()
        keyClick(Qt.Key_Q, Qt.ControlModifier)
        tryVerify(function() { return actionLog.count("CloseApp") === 1 })
    }

    function test_5_aShortcutFlashesTheStatusIcon() {
        var idle = String(window.trayIcon.icon.source)
        applicationStore.shortcutTriggered()
        compare(String(window.trayIcon.icon.source), "qrc:/resources/toolbar_logo_highlighted.png")
        verify(window.trayFlash.running)
        compare(window.trayFlash.interval, 200)
        applicationStore.shortcutTriggered()
        verify(window.trayFlash.running, "a second shortcut restarts the wait")
        window.trayFlash.stop()
        window.trayFlash.triggered()
        compare(String(window.trayIcon.icon.source), idle)
    }

    function test_6_statusMenuWithoutALens() {
        var component = Qt.createComponent("qrc:/qml/Controls/Panel/ApplicationMenuBar.qml")
        var bar = component.createObject(window.contentItem, { includeStatusMenu: true })
        actionProvider.setActiveLens(invalidLensId, LensActionContext.None)
        tryVerify(function() { return lensStore.currentLens.lensId === invalidLensId })
        var menu = bar.menuAt(2)
        compare(menu.itemAt(0).text, "Quor Camera effect is OFF")
        verify(!menu.itemAt(0).enabled)
        verify(!menu.itemAt(1).visible, "no Turn OFF without a lens")
        compare(menu.itemAt(3).text, "Quick Lens activation")
        // The demonstration catalogue answers asynchronously; under load it may not have yet.
        tryVerify(function() { return lensStore.trayLensesModel.count > 0 }, 30000,
                  "the demonstration catalogue fills the quick entries")
        var rows = lensStore.trayLensesModel.count
        for (var row = 0; row < rows; ++row)
            verify(menu.itemAt(row + 4).text.length > 0, "lens row " + row)
        compare(menu.itemAt(rows + 5).text, "Open Quor Camera")
        compare(menu.count, rows + 8)
        bar.destroy()
    }

    function test_7_settingsFromTheStatusMenuLeavesMinimizedMode() {
        actionLog.clear()
        window.trayActionOpenSettings()
        tryVerify(function() { return actionLog.count("OpenSettingsPage") === 1 })
        compare(actionLog.payloads("ChangeMinimizedMode"), [false])
        actionProvider.openMainPage()
        tryCompare(window.pageStack, "depth", 1)
    }

    // A second start announces "not minimized" while the window already shows: it comes
    // to the front over the window that took the focus.
    function test_7i_aRepeatedNotMinimizedBringsTheShownWindowForward() {
        var other = Qt.createQmlObject('import QtQuick.Window 2.15; Window { width: 200; height: 100 }', testCase)
        other.show()
        other.requestActivate()
        tryVerify(function() { return other.active && !window.active })
        verify(window.visible)
        actionProvider.notifyMinimizedModeChanged(false)
        tryVerify(function() { return window.active }, 5000, "the shown window stays behind")
        other.destroy()
    }

    // Last: the close is the window's own. It hides the window and asks for nothing (the
    // application enters minimized mode when its main window hides); the mode's end, as a
    // second start announces it, shows the window again.
    function test_9_closingTheWindowHidesItAndKeepsTheApplicationRunning() {
        actionLog.clear()
        window.close()
        tryCompare(window, "visible", false)
        wait(50)
        compare(actionLog.count("ChangeMinimizedMode"), 0, "the window asks for the mode itself")
        compare(actionLog.count("CloseApp"), 0)
        actionProvider.notifyMinimizedModeChanged(true)
        tryCompare(applicationStore, "isMinimizedMode", true)
        verify(!window.visible)
        actionProvider.notifyMinimizedModeChanged(false)
        tryCompare(window, "visible", true)
    }

    function test_7b_theFavoritesDrawerOpensBelowTheMenuBar() {
        var drawer = window.pageStack.currentItem.favoritesPanel
        verify(drawer)
        drawer.open()
        tryCompare(drawer, "position", 1)
        var top = drawer.contentItem.mapToItem(null, 0, 0).y
        verify(window.menuBar.height > 0)
        verify(top >= window.menuBar.height, "the drawer's top " + top + " covers the menu bar")
        fuzzyCompare(top + drawer.height, window.height, 1)
        drawer.close()
        tryCompare(drawer, "position", 0)
        tryCompare(drawer, "visible", false)
        wait(100)  // what the closing transition leaves for later is gone before the suite ends
    }

    // Shown to the eye: visible and not faded out anywhere up its parents.
    function seen(item) {
        for (var it = item; it; it = it.parent)
            if (!it.visible || it.opacity === 0)
                return false
        return true
    }
    // Inside the window and inside the view of every flickable it scrolls in.
    function inView(item) {
        var r = item.mapToItem(window.contentItem, 0, 0)
        if (r.x < -1 || r.y < -1 || r.x + item.width > window.width + 1 || r.y + item.height > window.height + 1)
            return false
        for (var it = item.parent; it; it = it.parent) {
            if (it.contentItem === undefined || it.contentY === undefined || it.flicking === undefined)
                continue
            var p = item.mapToItem(it, 0, 0)
            if (p.y < -1 || p.y + item.height > it.height + 1)
                return false
        }
        return true
    }
    // Its focus ring shows (a text field shows its cursor instead).
    function showsFocus(item) {
        if (item.cursorVisible !== undefined)
            return item.cursorVisible
        var ring = findByName(item, "focusRing")
        return ring !== null && ring.visible && ring.width > item.width
    }
    // Every stop Tab reaches from the stack's focus, once round.
    function tabStops() {
        window.requestActivate()
        window.pageStack.forceActiveFocus()
        var stops = []
        for (var i = 0; i < 300; ++i) {
            keyClick(Qt.Key_Tab)
            var item = window.activeFocusItem
            if (!item || stops.indexOf(item) >= 0)
                break
            stops.push(item)
        }
        return stops
    }
    function checkStops(stops) {
        for (var i = 0; i < stops.length; ++i) {
            var item = stops[i]
            keyClick(Qt.Key_Tab)  // round to it again: its focus is the keyboard's
            while (window.activeFocusItem !== item && stops.indexOf(window.activeFocusItem) >= 0)
                keyClick(Qt.Key_Tab)
            var name = item.objectName || String(item)
            verify(seen(item), "stop " + i + " (" + name + ") is not shown")
            verify(inView(item), "stop " + i + " (" + name + ") has the focus out of view")
            verify(showsFocus(item), "stop " + i + " (" + name + ") shows no focus")
        }
    }
    function stopNamed(stops, name) {
        for (var i = 0; i < stops.length; ++i)
            if (stops[i].objectName === name)
                return stops[i]
        return null
    }

    function test_7c_theKeyboardReachesEveryControlOfTheMainPage() {
        tryCompare(window.pageStack, "depth", 1)
        tryVerify(function() { return lensStore.featuredLensModel.count > 0 }, 30000)
        var stops = tabStops()
        var tiles = stops.filter(function(item) { return item.delegateLensId !== undefined })
        verify(tiles.length >= 3, "lens tiles among the " + stops.length + " stops")
        verify(stopNamed(stops, "settingsButton") && stopNamed(stops, "favoritesButton"))
        var categories = stops.filter(function(item) { return item.categoryViewRequested !== undefined })
        compare(categories.length, lensStore.countLimitedCategoriesModel.count, "every category tile is a stop")
        checkStops(stops)
        // Shift+Tab back to the first tile scrolls it into view again.
        while (window.activeFocusItem !== tiles[0])
            keyClick(Qt.Key_Backtab)
        verify(inView(tiles[0]), "the first tile is out of view after Shift+Tab")
        var header = findByName(window.pageStack.currentItem, "mainPageHeader")
        verify(stops.some(function(item) { return item.cursorVisible !== undefined }), "the search field is a stop")
        verify(!findByName(header, "searchEdit") || !findByName(header, "searchEdit").isSearching,
               "Tab through the empty search field leaves no search")
        // Return and Space press a tile as a click does.
        var tile = tiles[0]
        tile.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(function() { return lensStore.currentLens.lensId === tile.delegateLensId })
        // With a lens on, its code is a stop too; Return and Space open and close its card.
        var code = stopNamed(tabStops(), "quorcode")
        verify(code, "the lens code is a stop")
        code.forceActiveFocus()
        verify(showsFocus(code) && inView(code), "the lens code shows no focus")
        keyClick(Qt.Key_Return)
        tryCompare(code, "extended", true)
        keyClick(Qt.Key_Space)
        tryCompare(code, "extended", false)
        tile.forceActiveFocus()
        keyClick(Qt.Key_Space)
        tryVerify(function() { return lensStore.currentLens.lensId === invalidLensId })
    }

    function test_7d_theKeyboardWorksTheSettingsAndTheirBackButtonLeavesThem() {
        actionProvider.openSettingsPage()
        tryCompare(window.pageStack, "depth", 2)
        tryCompare(window.pageStack, "busy", false)
        var stops = tabStops()
        var page = window.pageStack.currentItem
        for (var name of ["backButton", "cameraChooser", "microphoneChooser", "cacheToggleButton",
                          "termsLink", "privacyLink", "licenseAgreementLink", "licensesLink"]) {
            var control = findByName(page, name)
            verify(control, name)
            if (name !== "microphoneChooser" || seen(control))  // shown only with a microphone
                verify(stopNamed(stops, name), name + " is among the stops")
        }
        // The hotkey editors' buttons take no focus: the editor keeps it.
        verify(!stopNamed(stops, "addButton"), "a hotkey editor's button is a stop")
        var switches = stops.filter(function(item) { return item.parent && item.parent.objectName === "mirrorSwitch" })
        compare(switches.length, 1, "the mirror switch is a stop")
        var marks = stops.filter(function(item) { return item.objectName === "helpMark" })
        verify(marks.length >= 1, "the help marks are stops")
        checkStops(stops)
        // A help mark shows its help while it has the focus.
        marks[0].forceActiveFocus()
        tryVerify(function() { return marks[0].parent.toolTip.visible }, 3000, "the focused help mark shows no help")
        // Return on a link follows it as a click does.
        var banner = findByName(window.QQC2.Overlay.overlay, "messagePopup").item
        banner.close()
        testSupport.setFileUrlsRefused(true)
        var licenses = stopNamed(stops, "licensesLink")
        licenses.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(function() { return banner.visible && banner.text.indexOf("Couldn't open") === 0 })
        testSupport.setFileUrlsRefused(false)
        banner.close()
        window.requestActivate()
        tryVerify(function() { return window.active })
        actionLog.clear()
        switches[0].forceActiveFocus()
        keyClick(Qt.Key_Space)
        tryVerify(function() { return actionLog.count("SetMirrorPreview") === 1 })
        actionProvider.setMirrorPreview(!applicationStore.mirrorPreview)
        // Escape leaves the page where it is; its Back button, reached by Tab, leaves it.
        actionLog.clear()
        keyClick(Qt.Key_Escape)
        wait(50)
        compare(actionLog.count("OpenMainPage"), 0, "Escape asks for the main page")
        compare(applicationStore.currentPage, 1)
        compare(window.pageStack.depth, 2)
        var back = stopNamed(stops, "backButton")
        back.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryCompare(applicationStore, "currentPage", 0)
        tryCompare(window.pageStack, "depth", 1)
        compare(actionLog.count("OpenMainPage"), 1)
    }

    // Where the desktop has no program for web pages or files, each footer link says why.
    function test_7f_footerLinksSayWhyTheyDoNotOpen() {
        actionProvider.openSettingsPage()
        tryCompare(window.pageStack, "depth", 2)
        tryCompare(window.pageStack, "busy", false)
        var page = window.pageStack.currentItem
        var banner = findByName(window.QQC2.Overlay.overlay, "messagePopup").item
        testSupport.setWebUrlsRefused(true)
        testSupport.setFileUrlsRefused(true)
        for (var name of ["termsLink", "privacyLink", "licenseAgreementLink"]) {
            var link = findByName(page, name)
            verify(link && seen(link), name)
            banner.close()
            tryVerify(function() { return !banner.visible })
            clickButton(link)
            tryVerify(function() { return banner.visible }, 2000, name + " says nothing")
            verify(banner.text.indexOf("Couldn't open " + link.url) === 0, banner.text)
            verify(banner.text.indexOf("no program for web pages") > 0, banner.text)
        }
        // The licences page is a file of the program's: its link says so when nothing opens files.
        var licensesLink = findByName(page, "licensesLink")
        verify(licensesLink && seen(licensesLink))
        compare(licensesLink.url, optrellLicensesUrl)
        banner.close()
        tryVerify(function() { return !banner.visible })
        clickButton(licensesLink)
        tryVerify(function() { return banner.visible }, 2000, "the licences link says nothing")
        verify(banner.text.indexOf("no program for such files") > 0, banner.text)
        testSupport.setWebUrlsRefused(false)
        testSupport.setFileUrlsRefused(false)
        banner.close()
        actionProvider.openMainPage()
        tryCompare(window.pageStack, "depth", 1)
    }

    function test_7e_escapeClosesTheHowToSheet() {
        var sheet = window.howToUse
        window.pageStack.currentItem.showHowToUseRequested()
        verify(sheet.visible)
        keyClick(Qt.Key_Escape)
        verify(!sheet.visible)
        compare(window.pageStack.depth, 1)
        // While it shows, Tab stays on it, and Return on its close button closes it.
        window.pageStack.currentItem.showHowToUseRequested()
        var close = findByName(sheet, "closeButton")
        var stops = sheet.tabStops
        verify(stops.length === (sheet.onLinux ? 5 : 2))
        for (var i = 0; i < 2 * stops.length; ++i) {
            keyClick(Qt.Key_Tab)
            var item = window.activeFocusItem
            verify(stops.indexOf(item) >= 0, "Tab " + i)
            if (item !== sheet)
                verify(showsFocus(item), "Tab " + i + " shows no focus")
            if (item !== sheet && item !== close) {
                var top = item.mapToItem(findByName(sheet, "card"), 0, 0).y
                verify(top >= 0 && top + item.height <= findByName(sheet, "card").height, "Tab " + i + " off the card")
            }
        }
        while (window.activeFocusItem !== close)
            keyClick(Qt.Key_Backtab)
        verify(showsFocus(close))
        keyClick(Qt.Key_Return)
        verify(!sheet.visible)
    }

    // Centred, four below the window's menu bar, clear of the page's corner buttons; a
    // message longer than the window is wrapped, every word of it inside the window.
    function test_8_theMessageBannerSitsCentredBelowTheMenuBar() {
        var banner = findByName(window.QQC2.Overlay.overlay, "messagePopup").item
        var longMessage = "Not in the models folder /home/someone/.local/share/QuorCamera/models (see the log): "
                   + "The person segmentation network: lenses that cut out the person without a network of "
                   + "their own show the camera unchanged. The hand detection network: hand lenses find no hands."
        for (var message of ["Saved to your pictures", longMessage]) {
            applicationStore.showMessagePopup(message, MessageType.Warning)
            tryVerify(function() { return banner.visible && banner.text === message })
            var text = findByName(banner.contentItem, "messageText")
            var corner = banner.contentItem.mapToItem(null, 0, 0)
            compare(corner.y, window.menuBar.height + 4 * window.scale_)
            fuzzyCompare(corner.x + banner.width / 2, window.width / 2, 1)
            verify(corner.x >= 0 && corner.x + banner.width <= window.width, message)
            verify(text.contentWidth <= text.width + 1, "the text runs out of its banner")
            verify(text.mapToItem(null, 0, 0).x >= 0 && text.mapToItem(null, text.width, 0).x <= window.width)
            compare(banner.height, text.contentHeight + 16 * window.scale_)
            banner.close()
            tryVerify(function() { return !banner.visible })
        }
        verify(text.lineCount > 1, "the long message is wrapped")
    }
}
