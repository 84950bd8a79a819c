import QtQuick 2.15
import QtTest 1.15
import Optrell 1.0
import Popups 1.0

Item {
    id: root
    width: 800
    height: 600

    Component { id: bannerComponent; MessagePopup {} }
    Component { id: shareComponent; ShareLensPopup {} }
    Component { id: updateComponent; UpdateWindow {} }
    Component { id: downloadComponent; DownloadingUpdateWindow {} }
    Component { id: reportComponent; ReportWindow {} }

    TestCase {
        name: "Popups"
        when: windowShown

        function sent() {
            wait(0)
            return actionLog.types()
        }

        function init() {
            coreStore.reset()
            applicationStore.reset()
            lensStore.reset()
            wait(0)
            actionLog.clear()
            testSupport.clearOpenedUrls()
        }

        function child(parent, name) {
            var found = findChild(parent, name)
            verify(found, name)
            return found
        }

        // Message banner

        function test_bannerStaysFor900MsPlus45AChar() {
            var banner = createTemporaryObject(bannerComponent, root)
            var timer = child(banner, "hideTimer")
            banner.showMessage("Twenty characters!!", MessageType.Info)
            compare(banner.text.length, 19)
            banner.close()
            banner.showMessage("Twenty characters!!!", MessageType.Info)
            verify(banner.visible)
            verify(timer.running)
            compare(timer.interval, 1800)
            timer.triggered()
            verify(!banner.visible)
        }

        function test_aNewMessageKeepsTheRunningTime() {
            var banner = createTemporaryObject(bannerComponent, root)
            var timer = child(banner, "hideTimer")
            banner.showMessage("Ten chars!", MessageType.Info)
            compare(timer.interval, 1350)
            banner.showMessage("A much longer message than the first", MessageType.Warning)
            compare(banner.text, "A much longer message than the first")
            compare(banner.messageType, MessageType.Warning)
            compare(timer.interval, 1350)
            verify(banner.visible)
        }

        function test_aClickHidesTheBanner() {
            var banner = createTemporaryObject(bannerComponent, root)
            banner.showMessage("Saved", MessageType.Success)
            tryCompare(banner, "opened", true)
            mouseClick(child(banner, "messageText"))
            verify(!banner.visible)
        }

        function test_bannerLooks_data() {
            return [
                { tag: "warning", type: MessageType.Warning, color: "#EC3A54", icon: true, base: 74 },
                { tag: "info", type: MessageType.Info, color: "#0DADFF", icon: false, base: 38 },
                { tag: "success", type: MessageType.Success, color: "#7BD321", icon: true, base: 74 },
                { tag: "hint", type: MessageType.Hint, color: "#FF8A01", icon: true, base: 74 },
            ]
        }

        function test_bannerLooks(data) {
            var banner = createTemporaryObject(bannerComponent, root)
            banner.showMessage("<b>Plain</b> text", data.type)
            tryCompare(banner, "opened", true)
            verify(Qt.colorEqual(banner.background.color, data.color))
            compare(child(banner, "messageIcon").visible, data.icon)
            var text = child(banner, "messageText")
            compare(banner.width, text.implicitWidth + data.base)
            compare(text.textFormat, Text.PlainText)
        }

        // Share menu

        function test_shareMenuReportsTheContextItWasOpenedWith_data() {
            return [
                { tag: "copy link", button: "copyLinkButton", signalName: "copyLinkRequested",
                  context: LensActionContext.Featured },
                { tag: "download", button: "downloadQuorcodeButton", signalName: "downloadQuorcodeRequested",
                  context: LensActionContext.Search },
                { tag: "report", button: "reportButton", signalName: "reportRequested",
                  context: LensActionContext.Category },
            ]
        }

        function test_shareMenuReportsTheContextItWasOpenedWith(data) {
            var popup = createTemporaryObject(shareComponent, root)
            var requests = []
            popup[data.signalName].connect(function (id, context) { requests.push([id, context]) })
            popup.openAt("lens-3", data.context, 40, 40)
            tryCompare(popup, "opened", true)
            mouseClick(child(popup, data.button))
            compare(requests, [["lens-3", data.context]])
            verify(!popup.visible)
            compare(popup.lensId, invalidLensId)
        }

        function test_aResizeClosesTheShareMenu() {
            var popup = createTemporaryObject(shareComponent, root)
            popup.openAt("lens-3", LensActionContext.Featured, 40, 40)
            tryCompare(popup, "opened", true)
            resizeHelper.resized()
            verify(!popup.visible)
            compare(popup.lensId, invalidLensId)
        }

        // Update offer

        function test_anOfferForTheInstalledVersionIsUpToDate() {
            var window = createTemporaryObject(updateComponent, root, { currentVersion: "1.2.0", latestVersion: "1.2.0" })
            window.showAtMinimumSize()
            compare(child(window.contentItem, "heading").text, appName + " is up to date")
            verify(child(window.contentItem, "closeButton").visible)
            verify(!child(window.contentItem, "installButton").visible)
            verify(!child(window.contentItem, "skipButton").visible)
            verify(!child(window.contentItem, "remindButton").visible)
        }

        function test_anOfferOfANewVersion_data() {
            return [
                { tag: "install", button: "installButton", sent: ["DownloadUpdate"] },
                { tag: "skip", button: "skipButton", sent: ["SkipUpdate"] },
                { tag: "remind later", button: "remindButton", sent: [] },
            ]
        }

        function test_anOfferOfANewVersion(data) {
            var window = createTemporaryObject(updateComponent, root,
                                               { currentVersion: "1.2.0", latestVersion: "1.3.0",
                                                 releaseNotes: "<img src='file:///etc/passwd'>Faster" })
            window.showAtMinimumSize()
            compare(child(window.contentItem, "heading").text, "A new version of " + appName + " is available!")
            compare(child(window.contentItem, "releaseNotes").textFormat, TextEdit.PlainText)
            mouseClick(child(window.contentItem, data.button))
            compare(sent(), data.sent)
            verify(!window.visible)
        }

        // Escape leaves an offer for later; Return takes the main answer (install, or close the note).
        function test_theOfferAnswersTheKeyboard_data() {
            return [
                { tag: "escape on an offer", latest: "1.3.0", key: Qt.Key_Escape, sent: [] },
                { tag: "return on an offer", latest: "1.3.0", key: Qt.Key_Return, sent: ["DownloadUpdate"] },
                { tag: "return on the note", latest: "1.2.0", key: Qt.Key_Return, sent: [] },
            ]
        }
        function test_theOfferAnswersTheKeyboard(data) {
            var window = createTemporaryObject(updateComponent, root, { currentVersion: "1.2.0", latestVersion: data.latest })
            window.showAtMinimumSize()
            tryVerify(function() { return window.active }, 5000, "the update window takes the keyboard")
            keyClick(data.key)
            tryVerify(function() { return !window.visible }, 2000, "the key closes the window")
            compare(sent(), data.sent)
        }

        // Update download

        function test_downloadProgress_data() {
            return [
                { tag: "nothing announced", received: 0, total: 0, downloaded: false, state: "Downloading",
                  heading: "Downloading update" },
                { tag: "half", received: 5242880, total: 10485760, downloaded: false, state: "Downloading",
                  heading: "Downloading update" },
                { tag: "complete", received: 10485760, total: 10485760, downloaded: true, state: "Downloaded",
                  heading: "Download successful" },
            ]
        }

        function downloadWindow() {
            var window = createTemporaryObject(downloadComponent, root)
            window.showAtMinimumSize()
            tryCompare(window.contentItem, "width", window.width)  // laid out once shown
            return window
        }

        function test_downloadProgress(data) {
            var window = downloadWindow()
            applicationStore.downloadProgressChanged(data.received, data.total)
            compare(window.state_, data.state)
            compare(child(window.contentItem, "heading").text, data.heading)
            compare(child(window.contentItem, "installButton").enabled, data.downloaded)
            compare(child(window.contentItem, "progressBar").bytesReceived, data.received)
        }

        function test_cancellingAndClosingTheDownloadEachCancel() {
            var window = downloadWindow()
            // Cancel sends it and closes the window, whose closing sends it again.
            mouseClick(child(window.contentItem, "cancelButton"))
            compare(sent(), ["CancelUpdate", "CancelUpdate"])
            verify(!window.visible)
            window.showAtMinimumSize()
            window.close()
            compare(sent(), ["CancelUpdate", "CancelUpdate", "CancelUpdate"])
        }

        function test_closeAndInstall() {
            var window = downloadWindow()
            applicationStore.downloadProgressChanged(100, 100)
            mouseClick(child(window.contentItem, "installButton"))
            compare(sent(), ["InstallUpdate"])
        }

        // The Quorcode file a save dialog suggests

        function test_quorcodeFileNameStaysOneFileInTheFolder_data() {
            return [
                { tag: "title", title: "Sunglasses", name: "quorcode-Sunglasses" },
                { tag: "no active lens", title: "", name: "quorcode-" },
                { tag: "path separators", title: "../../.config/autostart/x", name: "quorcode-.._.._.config_autostart_x" },
                { tag: "backslash and control characters", title: "a\\b\nc\u0007", name: "quorcode-a_b_c_" },
                { tag: "address characters", title: "Cat #1 ?100%", name: "quorcode-Cat #1 ?100%" },
            ]
        }

        function test_quorcodeFileNameStaysOneFileInTheFolder(data) {
            var folder = "file:///home/me/Pictures"
            var url = QuorcodeFileName.suggestedUrl(folder, data.title)
            compare(url.indexOf(folder + "/"), 0)
            var escapedName = url.substring(folder.length + 1)
            verify(!/[\/#?]/.test(escapedName), escapedName)
            compare(decodeURIComponent(escapedName), data.name)
            compare(QuorcodeFileName.suggestedUrl("/home/me/Pictures/", data.title), url)
        }

        // Lens report

        function reportWindow() {
            var window = createTemporaryObject(reportComponent, root)
            window.handleRequest("lens-9", LensActionContext.Featured)
            compare(window.reportState, "Default")
            tryCompare(window.contentItem, "width", window.width)  // laid out once shown
            return window
        }

        function test_theReportWindowOpensOverTheMainWindow() {
            var window = reportWindow()
            var main = window.transientParent
            verify(main, "the report window belongs to the window it was opened from")
            fuzzyCompare(window.x + window.width / 2, main.x + main.width / 2, 1)
            fuzzyCompare(window.y + window.height / 2, main.y + main.height / 2, 1)
        }

        function test_escapeCancelsTheReport() {
            var window = reportWindow()
            window.requestActivate()
            tryVerify(function() { return window.active }, 5000, "the report window takes the keyboard")
            keyClick(Qt.Key_Escape)
            tryVerify(function() { return !window.visible }, 2000, "Escape closes the report window")
            compare(window.lensId, invalidLensId)
        }

        function test_reportingAsInappropriate() {
            var window = reportWindow()
            var content = window.contentItem
            mouseClick(child(content, "inappropriateButton"))
            compare(window.reportState, "LensInappropriateReport")
            verify(child(content, "backButton").visible)
            verify(child(content, "sendButton").visible)
            child(content, "descriptionArea").text = "Scary"
            mouseClick(child(content, "sendButton"))
            compare(window.reportState, "WaitResponse")
            verify(!child(content, "cancelButton").enabled)
            verify(!child(content, "backButton").visible)
            wait(0)
            compare(actionLog.payloads("ReportLens"), [{ lensId: "lens-9", type: VCam.LensReportType.InappropriateLens,
                                                         description: "Scary", context: LensActionContext.Featured }])

            lensStore.reportLensSuccess("another-lens")  // any answer moves the window on
            compare(window.reportState, "ReportSuccess")
            compare(child(content, "cancelButton").text, "Close")
            compare(child(content, "resultText").text, "Your report has been sent.")
            mouseClick(child(content, "cancelButton"))
            verify(!window.visible)
            compare(window.lensId, invalidLensId)

            window.handleRequest("lens-10", LensActionContext.Search)
            compare(window.reportState, "Default")
            compare(child(content, "cancelButton").text, "Cancel")
            compare(child(content, "reportBody").depth, 1)
        }

        function test_returnInTheDescriptionPage_data() {
            return [
                { tag: "Ctrl+Return in the box sends", focus: "descriptionArea", key: Qt.Key_Return,
                  modifiers: Qt.ControlModifier, state: "WaitResponse" },
                { tag: "Ctrl+Enter in the box sends", focus: "descriptionArea", key: Qt.Key_Enter,
                  modifiers: Qt.ControlModifier, state: "WaitResponse" },
                { tag: "Return in the box is a new line", focus: "descriptionArea", key: Qt.Key_Return,
                  modifiers: Qt.NoModifier, state: "LensInappropriateReport", text: "Scary\n" },
                { tag: "Return outside the box sends", focus: "", key: Qt.Key_Return, modifiers: Qt.NoModifier,
                  state: "WaitResponse" },
                { tag: "Enter outside the box sends", focus: "", key: Qt.Key_Enter, modifiers: Qt.NoModifier,
                  state: "WaitResponse" },
                { tag: "Return on Back goes back", focus: "backButton", key: Qt.Key_Return, modifiers: Qt.NoModifier,
                  state: "Default", text: "" },
            ]
        }

        function test_returnInTheDescriptionPage(data) {
            var window = reportWindow()
            var content = window.contentItem
            window.requestActivate()
            tryVerify(function() { return window.active }, 5000, "the report window takes the keyboard")
            mouseClick(child(content, "inappropriateButton"))
            var area = child(content, "descriptionArea")
            area.text = "Scary"
            area.cursorPosition = area.length
            if (data.focus)
                child(content, data.focus).forceActiveFocus()
            else
                content.forceActiveFocus()
            keyClick(data.key, data.modifiers)
            wait(0)
            compare(window.reportState, data.state)
            if (data.state !== "WaitResponse") {
                compare(area.text, data.text)
                compare(actionLog.payloads("ReportLens"), [])
                return
            }
            compare(actionLog.payloads("ReportLens"), [{ lensId: "lens-9", type: VCam.LensReportType.InappropriateLens,
                                                         description: "Scary", context: LensActionContext.Featured }])
            lensStore.reportLensSuccess("lens-9")
            content.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryVerify(function() { return !window.visible }, 2000, "Return closes the window after the answer")
        }

        function test_aReportErrorOffersBackToTheMenu() {
            var window = reportWindow()
            var content = window.contentItem
            mouseClick(child(content, "inappropriateButton"))
            child(content, "descriptionArea").text = "Scary"
            mouseClick(child(content, "sendButton"))
            lensStore.reportLensError("lens-9", "offline")
            compare(window.reportState, "ReportError")
            verify(child(content, "backButton").visible)
            mouseClick(child(content, "backButton"))
            compare(window.reportState, "Default")
            compare(child(content, "descriptionArea").text, "")
            compare(child(content, "reportBody").depth, 1)
        }

        function test_answersAreIgnoredUnlessWaiting() {
            var window = reportWindow()
            lensStore.reportLensSuccess("lens-9")
            compare(window.reportState, "Default")
        }

        function test_reportingACopyrightInfringement() {
            var window = reportWindow()
            mouseClick(child(window.contentItem, "copyrightButton"))
            wait(0)
            compare(actionLog.payloads("ReportLens"), [{ lensId: "lens-9",
                                                         type: VCam.LensReportType.CopyrightInfringement,
                                                         description: "", context: LensActionContext.Featured }])
            compare(testSupport.openedUrls, [reportLensCopyrightUrl])
            verify(!window.visible)
        }
    }
}
