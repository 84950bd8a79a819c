import QtQuick 2.15
import QtTest 1.15
import Optrell 1.0
import "support/InterfacePictures.js" as InterfacePictures

// The main window as a user sees it after the first start (the main page with
// the demonstration catalogue's lens grid, no camera) and its settings page,
// each against its stored picture in pictures/ (see StoredPictures.h for the
// tolerance). The suite runs with the fixed look, so any machine draws the same.
TestCase {
    id: testCase
    name: "StoredPictures"
    when: windowShown
    property var window: null
    property var shownPictures: []

    function initTestCase() {
        tryVerify(function() { return !lensStore.initing }, 60000, "the catalogue loaded")
        var component = Qt.createComponent("qrc:/qml/main.qml")
        verify(component.status === Component.Ready, component.errorString())
        window = component.createObject(null, { x: 0, y: 0 })
        verify(window !== null)
        // What the application tells the stores at a start that is not minimized.
        actionProvider.notifyMinimizedModeChanged(false)
        tryCompare(window, "visible", true)
        tryCompare(window.pageStack, "depth", 1)
        if (window.pageStack.currentItem.objectName !== "mainPage")
            window.finishOnboarding()
        tryCompare(window.pageStack.currentItem, "objectName", "mainPage")
        tryVerify(function() { return window.pageStack.currentItem.mainView.loaded }, 60000, "the lens grid loaded")
        // The first lens is active once downloaded (a spinner shows over its code until then).
        tryVerify(function() { return lensStore.currentLens.lensId !== invalidLensId }, 60000, "a lens is active")
        // The call hint comes due 10 s after the onboarding; without a camera it stays hidden,
        // but the list area keeps its room from then on.
        tryVerify(function() { return applicationStore.showMakeCallHint }, 30000, "the call hint is due")
    }
    function storesIdle() {
        return !lensStore.initing && !lensStore.fetching && !lensStore.acquiring
    }
    function cleanupTestCase() {
        if (!window)
            return
        InterfacePictures.drop(shownPictures)
        waitForRendering(window.contentItem, 5000)
        window.destroy()
        // The window and the textures it let go of are deleted from the event loop.
        wait(100)
    }

    // The whole window, menu bar included.
    function windowItem() {
        return window.contentItem.parent
    }
    // The tiles' colours are drawn at random in each run: every tile gets the palette's first, made
    // anew as the grid makes its tiles.
    function fixTileColours(item) {
        if (item.delegateMainColor !== undefined)
            item.delegateMainColor = "#68CBF8"
        for (var i = 0; i < item.children.length; ++i)
            fixTileColours(item.children[i])
    }
    function showInterfacePictures() {
        InterfacePictures.use(windowItem(), testSupport, shownPictures)
        tryVerify(function() { return !InterfacePictures.loading(windowItem()) }, 10000, "the pictures loaded")
        waitForRendering(window.contentItem, 5000)
    }
    // Waits (bounded) for the window to settle on its stored picture, then checks once more,
    // so that a mismatch names the written pictures.
    function compareWithStoredPicture(name) {
        tryVerify(storesIdle, 30000, "the stores are idle")
        fixTileColours(windowItem())
        waitForRendering(window.contentItem, 5000)
        for (var i = 0; i < 200 && !storedPictures.updating(); ++i) {
            fixTileColours(windowItem())
            if (storesIdle() && storedPictures.compare(windowItem(), name).matches)
                break
            wait(50)
        }
        compare(storedPictures.check(windowItem(), name), "")
    }

    function test_1_mainPage() {
        compare(Qt.size(window.width, window.height), Qt.size(950, 933))
        showInterfacePictures()
        compareWithStoredPicture("main_page")
    }

    // The comparison sees what a user would: a control a few pixels off its place, an icon
    // gone. Each change is undone before the next.
    function pictureByName(item, file) {
        if (item.status !== undefined && item.cache !== undefined && String(item.source).endsWith("/" + file))
            return item
        for (var i = 0; i < item.children.length; ++i) {
            var found = pictureByName(item.children[i], file)
            if (found)
                return found
        }
        return null
    }
    Component { id: shiftComponent; Translate {} }
    function test_2_aChangedPageDoesNotMatch_data() {
        return [
            { tag: "the history button 4 px to the right", control: "historyButton", dx: 4, dy: 0 },
            { tag: "the settings button 3 px lower", control: "settingsButton", dx: 0, dy: 3 },
            { tag: "no search icon", icon: "search_icon.png" },
            { tag: "no settings icon", icon: "settings.png" },
        ]
    }
    function test_2_aChangedPageDoesNotMatch(data) {
        var page = window.pageStack.currentItem
        tryVerify(storesIdle, 30000, "the stores are idle")
        fixTileColours(windowItem())
        waitForRendering(window.contentItem, 5000)
        compare(storedPictures.check(windowItem(), "main_page"), "", "the unchanged page matches")
        var undo
        if (data.control) {
            var control = findChild(page, data.control)
            verify(control && control.visible, data.control)
            var shift = createTemporaryObject(shiftComponent, testCase, { x: data.dx, y: data.dy })
            control.transform = [shift]
            undo = function() { control.transform = [] }
        } else {
            var icon = pictureByName(page, data.icon)
            verify(icon && icon.visible && icon.status === Image.Ready, data.icon)
            icon.visible = false
            undo = function() { icon.visible = true }
        }
        waitForRendering(window.contentItem, 5000)
        var changed = storedPictures.compare(windowItem(), "main_page")
        undo()
        waitForRendering(window.contentItem, 5000)
        verify(!changed.matches, JSON.stringify(changed))
        verify(storedPictures.compare(windowItem(), "main_page").matches, "the page matches again")
    }

    function test_3_settingsPage() {
        actionProvider.openSettingsPage()
        tryCompare(window.pageStack, "depth", 2)
        tryCompare(window.pageStack, "busy", false)
        var page = window.pageStack.currentItem
        // The version changes with every release; the picture keeps one.
        var version = findChild(page, "versionText")
        verify(version)
        version.text = "Made by the Quor Camera team. Version 1.0.0"
        showInterfacePictures()
        compareWithStoredPicture("settings_page")
    }
}
