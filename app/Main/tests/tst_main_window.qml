import QtQuick 2.15
import QtTest 1.15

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

    function test_1_firstStartShowsOnboardingAndFinishShowsTheMainPage() {
        var onboarding = window.pageStack.currentItem
        verify(onboarding.finishOnboardingRequested !== undefined, "a first start opens the onboarding")
        var previous = findByName(onboarding, "previousButton")
        var next = findByName(onboarding, "nextButton")
        verify(!previous.visible, "the first sub-page has no Previous")
        compare(next.text, "Next")
        clickButton(next)
        tryCompare(onboarding, "currentIndex", 1)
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
        var card = findByName(sheet, "card")
        var p = card.mapToItem(window.contentItem, card.width / 2, card.height / 2)
        mouseClick(window.contentItem, p.x, p.y)
        verify(!sheet.visible, "a click on the card hides it too")
        sheet.show()
        mouseClick(window.contentItem, 5, window.contentItem.height - 5)
        verify(!sheet.visible)
    }

    function test_4_menuBarCarriesTheMenusWithoutANativeOne() {
        var bar = window.menuBar
        verify(bar !== null)
        compare(bar.menuAt(0).title, appName)
        compare(bar.menuAt(1).title, "Help")
        compare(bar.count, window.trayIcon.available ? 2 : 3, "the status menu joins when no status icon shows")
    }
}
