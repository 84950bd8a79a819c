import QtQuick 2.15
import QtTest 1.15
import Optrell 1.0
import "qrc:/qml/Pages"

Item {
    id: root
    width: 950
    height: 1700

    // The main window's navigation, as the page finds it.
    QtObject {
        id: rootWindow
        function goToMainPage() { actionProvider.openMainPage() }
    }

    Component {
        id: pageComponent
        SettingsPage {
            width: root.width
            height: root.height
        }
    }

    TestCase {
        name: "SettingsPage"
        when: windowShown

        property var page: null

        function init() {
            coreStore.reset()
            applicationStore.reset()
            lensStore.reset()
            page = createTemporaryObject(pageComponent, root)
            wait(0)
            actionLog.clear()
        }

        function item(name) {
            var found = findChild(page, name)
            verify(found, name)
            return found
        }

        function sent() {
            wait(0)
            return actionLog.types()
        }

        function expandCache() {
            mouseClick(item("cacheToggleButton"))
            verify(item("cacheBlock").visible)
        }

        function test_clearSelectedSendsTheCheckedOnesInOrder_data() {
            return [
                { tag: "all four", unchecked: [],
                  sent: ["ClearFavorites", "ClearRecents", "ClearCache", "ClearAppIntegrations"] },
                { tag: "only the cache", unchecked: ["historyCheck", "favoritesCheck", "integrationsCheck"],
                  sent: ["ClearCache"] },
                { tag: "history and integrations", unchecked: ["favoritesCheck", "cacheCheck"],
                  sent: ["ClearRecents", "ClearAppIntegrations"] },
                { tag: "none", unchecked: ["historyCheck", "favoritesCheck", "integrationsCheck", "cacheCheck"],
                  sent: [] },
            ]
        }

        function test_clearSelectedSendsTheCheckedOnesInOrder(data) {
            expandCache()
            for (var i = 0; i < data.unchecked.length; ++i) {
                mouseClick(item(data.unchecked[i]))
                verify(!item(data.unchecked[i]).checked)
            }
            mouseClick(item("clearSelectedButton"))
            compare(sent(), data.sent)
        }

        function test_aReopenedPageStartsFresh() {
            expandCache()
            mouseClick(item("cacheCheck"))
            page.destroy()
            page = createTemporaryObject(pageComponent, root)
            verify(!item("cacheBlock").visible)
            var boxes = ["historyCheck", "favoritesCheck", "integrationsCheck", "cacheCheck"]
            for (var i = 0; i < boxes.length; ++i)
                verify(item(boxes[i]).checked, boxes[i])
        }

        function test_cacheSizesInMegabytesAndGigabytes_data() {
            return [
                { tag: "256", limit: 256, shown: "256 MB" },
                { tag: "1023", limit: 1023, shown: "1023 MB" },
                { tag: "1024", limit: 1024, shown: "1 GB" },
                { tag: "1536", limit: 1536, shown: "1.5 GB" },
                { tag: "2048", limit: 2048, shown: "2 GB" },
            ]
        }

        function test_cacheSizesInMegabytesAndGigabytes(data) {
            applicationStore.cacheOptions = ["256", "1023", "1024", "1536", "2048"]
            lensStore.cacheLimit = data.limit
            page.destroy()
            page = createTemporaryObject(pageComponent, root)
            expandCache()
            compare(item("cacheChooser").displayText, data.shown)
        }

        function test_choosingACacheSizeSendsTheNumber() {
            expandCache()
            var chooser = item("cacheChooser")
            compare(chooser.displayText, "512 MB")
            chooser.activated(chooser.find("256"))
            wait(0)
            compare(actionLog.payloads("SetCacheLimit"), [256])
            compare(chooser.displayText, "512 MB", "the chooser follows the store, not the click")
            lensStore.cacheLimit = 256
            compare(chooser.displayText, "256 MB")
        }

        function test_switchesShowTheStoreValue() {
            applicationStore.mirrorPreview = true
            var toggle = item("mirrorSwitch").toggle
            verify(toggle.checked)
            mouseClick(toggle)
            wait(0)
            compare(actionLog.payloads("SetMirrorPreview"), [false])
            verify(toggle.checked, "stays on until the store changes")
            applicationStore.mirrorPreview = false
            verify(!toggle.checked)
        }

        function test_eachSwitchSendsItsAction_data() {
            return [
                { tag: "launch", name: "launchOnStartupSwitch", action: "SetLaunchOnStartupEnabled" },
                { tag: "mirror", name: "mirrorSwitch", action: "SetMirrorPreview" },
                { tag: "retouch", name: "retouchSwitch", action: "SetApplyRetouchLens" },
                { tag: "quorcode", name: "quorcodeSwitch", action: "SetAlwaysShowQuorcode" },
                { tag: "green screen", name: "greenScreenSwitch", action: "SetDisableColorCorrection" },
            ]
        }

        function test_eachSwitchSendsItsAction(data) {
            var toggle = item(data.name).toggle
            var shown = toggle.checked
            mouseClick(toggle)
            compare(sent(), [data.action])
            compare(actionLog.last(data.action), !shown)
        }

        function test_eachHotkeyEditorSetsItsRole_data() {
            return [
                { tag: "toggle lens", name: "toggleLensHotkey", role: VCam.ShortcutRole.ToggleLensShortcut },
                { tag: "trigger", name: "triggerHotkey", role: VCam.ShortcutRole.ExternalEventShortcut },
                { tag: "photo", name: "photoHotkey", role: VCam.ShortcutRole.CaptureScreenshotShortcut },
                { tag: "video", name: "videoHotkey", role: VCam.ShortcutRole.CaptureVideoShortcut },
            ]
        }

        function test_eachHotkeyEditorSetsItsRole(data) {
            var editor = item(data.name).editor
            editor.shortcutEntered(keyHelper.emptySequence)
            wait(0)
            var shortcuts = actionLog.payloads("SetGlobalShortcut")
            compare(shortcuts.length, 1)
            compare(shortcuts[0].role, data.role)
            compare(shortcuts[0].sequence, "")
        }

        function test_cameraChooserFollowsTheStore() {
            coreStore.webcamNames = ["Front camera", "Desk camera"]
            coreStore.currentWebcamName = "Desk camera"
            var chooser = item("cameraChooser")
            compare(chooser.currentText, "Desk camera")
            chooser.activated(0)
            wait(0)
            compare(actionLog.payloads("SetInputCamera"), ["Front camera"])
        }

        function test_hiddenChoosersLeaveNoGap() {
            verify(!isResolutionChoosingEnabled && !isMicrophoneChoosingEnabled)
            var chooser = item("cameraChooser")
            var launch = item("launchOnStartupSwitch")
            // The camera chooser, then 32 to the next caption.
            compare(launch.mapToItem(page, 0, 0).y - chooser.mapToItem(page, 0, chooser.height).y, 32)
        }

        function test_backOpensTheMainPage() {
            mouseClick(item("backButton"))
            compare(sent(), ["OpenMainPage"])
        }
    }
}
