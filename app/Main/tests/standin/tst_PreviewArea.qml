import QtQuick 2.15
import QtTest 1.15
import QtQuick.Window 2.15
import Optrell 1.0
import "qrc:/qml/Pages/Private/MainPage"

Rectangle {
    id: root
    width: 900
    height: 500
    color: "white"

    PreviewMouseArea {
        id: touchArea
        x: 50
        y: 50
        width: 400
        height: 200
        property real now: 1000
    }

    PreviewMouseArea {
        id: emptyArea
        width: 0
        height: 0
    }

    Component {
        id: areaComponent
        PreviewArea {
            width: root.width
            height: root.height
        }
    }
    // An area that notes, as it announces itself, the preview item it finds in its window.
    Component {
        id: announcingAreaComponent
        PreviewArea {
            property var announcedItems: []
            width: root.width
            height: root.height
            function previewItem(item) {
                if (item.objectName === "PreviewTextureItem")
                    return item
                for (var i = 0; i < item.children.length; ++i) {
                    var found = previewItem(item.children[i])
                    if (found)
                        return found
                }
                return null
            }
            onPreviewOutputLoaded: {
                var item = previewItem(this)
                announcedItems.push(item !== null && item.Window.window !== null)
            }
        }
    }

    TestCase {
        name: "PreviewMouseArea"
        when: windowShown

        function initTestCase() {
            findChild(touchArea, "pressClock").now = function () { return touchArea.now }
        }

        function init() {
            applicationStore.reset()
            wait(0)
            actionLog.clear()
            touchArea.now = 1000
        }

        // A failed check must not leave the button down for the next test.
        function cleanup() {
            if (touchArea.pressed)
                mouseRelease(touchArea, 0, 0)
        }

        function gestures() {
            wait(0)
            return actionLog.payloads("GestureEvent")
        }

        function gestureTypes() {
            return gestures().map(function (gesture) { return gesture.type })
        }

        function test_mapping_data() {
            return [
                { tag: "left edge", mirrored: false, x: 0, y: 100, mappedX: 0, mappedY: 0.5 },
                { tag: "left edge mirrored", mirrored: true, x: 0, y: 100, mappedX: 1, mappedY: 0.5 },
                { tag: "quarter mirrored", mirrored: true, x: 100, y: 50, mappedX: 0.75, mappedY: 0.25 },
                { tag: "quarter", mirrored: false, x: 100, y: 150, mappedX: 0.25, mappedY: 0.75 },
            ]
        }

        function test_mapping(data) {
            applicationStore.mirrorPreview = data.mirrored
            mousePress(touchArea, data.x, data.y)
            var begin = gestures()[0]
            compare(begin.type, VCam.TouchBegin)
            fuzzyCompare(begin.x, data.mappedX, 1e-6)
            fuzzyCompare(begin.y, data.mappedY, 1e-6)
            mouseRelease(touchArea, data.x, data.y)
        }

        function test_zeroSizedItemMapsToOrigin() {
            var mapped = emptyArea.mapPosition(10, 20)
            compare(mapped.x, 0)
            compare(mapped.y, 0)
        }

        function test_tapRule_data() {
            return [
                { tag: "still and quick", travel: 0, heldMs: 0, tap: true },
                { tag: "5 pixels in 299 ms", travel: 5, heldMs: 299, tap: true },
                { tag: "6 pixels", travel: 6, heldMs: 10, tap: false },
                { tag: "held 300 ms", travel: 0, heldMs: 300, tap: false },
            ]
        }

        function test_tapRule(data) {
            mousePress(touchArea, 100, 100)
            // Across and down: the travel is the sum of both.
            mouseMove(touchArea, 100 + Math.ceil(data.travel / 2), 100 + Math.floor(data.travel / 2), -1, Qt.LeftButton)
            mouseMove(touchArea, 100, 100, -1, Qt.LeftButton)
            touchArea.now += data.heldMs
            mouseRelease(touchArea, 100, 100)
            var expected = [VCam.TouchBegin, VCam.TouchChange, VCam.TouchChange, VCam.TouchEnd]
            if (data.tap)
                expected.push(VCam.Tap)
            compare(gestureTypes(), expected)
            var last = gestures()[gestures().length - 1]
            fuzzyCompare(last.x, 0.25, 1e-6)
        }

        function test_onlyTheLeftButton() {
            mousePress(touchArea, 100, 100, Qt.RightButton)
            mouseRelease(touchArea, 100, 100, Qt.RightButton)
            compare(gestures().length, 0)
        }

        function test_cancelledPressEndsTheTouchWithoutTap() {
            mousePress(touchArea, 100, 100)
            touchArea.visible = false  // hiding takes the press away
            touchArea.visible = true
            compare(gestureTypes(), [VCam.TouchBegin, VCam.TouchEnd])
            compare(touchArea.pressActive, false)
        }
    }

    TestCase {
        name: "PreviewArea"
        when: windowShown

        property var area: null

        function init() {
            coreStore.reset()
            applicationStore.reset()
            lensStore.reset()
            area = createTemporaryObject(areaComponent, root)
            wait(0)
            actionLog.clear()
        }

        function probe(x, y) {
            return grabImage(root).pixel(x, y)
        }

        function test_announcesItsPreviewItemOnceInPlace() {
            var fresh = announcingAreaComponent.createObject(root)
            compare(fresh.announcedItems, [true], "at its creation, its preview item in the window")
            wait(0)
            compare(fresh.announcedItems, [true], "once")
            fresh.destroy()
        }

        function test_pictureKeepsTheFrameRatio() {
            var frame = area.pictureFrame
            // 16:9 in 900 x (500 - 50): height-bound, centred and moved up by half the overlap.
            compare(frame.width, 800)
            compare(frame.height, 450)
            compare(frame.x, 50)
            compare(frame.y, 15)
        }

        function test_blackPictureBeforeTheFirstFrame() {
            var frame = area.pictureFrame
            verify(Qt.colorEqual(probe(frame.x + frame.width / 2, frame.y + frame.height / 2), "black"))
            verify(Qt.colorEqual(probe(frame.x + 3, frame.y + 3), "black"))
        }

        function test_noCameraMessageWithoutAStream() {
            var title = findChild(area, "noCameraTitle")
            verify(!title.visible)
            coreStore.isStreamRunning = false
            verify(title.visible)
            compare(title.text, "No available camera input")
        }

        function test_theCamerasReasonShowsUnderTheMessage() {
            var reason = findChild(area, "cameraFailureReason")
            coreStore.isStreamRunning = false
            verify(!reason.visible, "no line without a reason")
            coreStore.cameraFailure = "Pictures of 12000x7000 are not shown (at most 8192 pixels a side)"
            verify(reason.visible)
            compare(reason.text, "Pictures of 12000x7000 are not shown (at most 8192 pixels a side)")
            var title = findChild(area, "noCameraTitle")
            // The column lays its lines out at its next polish.
            tryVerify(function() { return reason.y > title.y + 2 * title.height }, 1000,
                      "the reason is under the two lines")
            coreStore.isStreamRunning = true
            verify(!reason.visible)
        }

        function test_aStripOverThePictureSaysWhileNoRelayAnswers() {
            var notice = findChild(area, "relayNotice")
            verify(!notice.visible)
            coreStore.relayAnswers = false
            verify(notice.visible)
            var frame = area.pictureFrame
            verify(notice.width === frame.width && notice.height < frame.height / 3, "a strip, not a cover")
            verify(findChild(area, "relayNoticeText").text.indexOf("tools/start.sh") >= 0)
            coreStore.relayAnswers = true
            verify(!notice.visible)
        }

        function test_recordingFrame() {
            var frame = area.pictureFrame
            var lineX = frame.x - 7  // 6 outside the picture, 2 wide
            var lineY = frame.y + frame.height / 2
            verify(!Qt.colorEqual(probe(lineX, lineY), "#FF6666"))
            coreStore.recorderState = RecorderState.RecordingVideo
            verify(Qt.colorEqual(probe(lineX, lineY), "#FF6666"))
            verify(Qt.colorEqual(probe(frame.x - 4, lineY), "white"), "nothing between the frame and the picture")
            coreStore.recorderState = RecorderState.ReadyToSaveVideo
            verify(!Qt.colorEqual(probe(lineX, lineY), "#FF6666"))
        }

        function test_hintAutoHide() {
            lensStore.showHintRequested("Open your mouth", true)
            compare(area.hintText, "Open your mouth")
            verify(area.hintTimer.running)
            compare(area.hintTimer.interval, 2000)
            area.hintTimer.triggered()
            compare(area.hintText, "")
        }

        function test_hintWithoutAutoHideStaysUntilHidden() {
            lensStore.showHintRequested("Raise your eyebrows", true)
            lensStore.showHintRequested("Tap the screen", false)
            compare(area.hintText, "Tap the screen")
            verify(!area.hintTimer.running, "a lasting hint stops the running hide")
            lensStore.hideHintRequested()
            compare(area.hintText, "")
        }

        function test_hintIgnoredWithoutAStream() {
            coreStore.isStreamRunning = false
            lensStore.showHintRequested("Smile", true)
            compare(area.hintText, "")
            verify(!area.hintTimer.running)
        }

        function test_callHintTakesThePlaceOfTheTriggerEditor() {
            var editor = findChild(area, "triggerEditor")
            var hint = findChild(area, "callHint")
            coreStore.isTriggerAvailable = true
            tryCompare(editor, "opacity", 1)
            verify(editor.visible)
            compare(area.listAreaSpacing > -20, true)
            applicationStore.showMakeCallHint = true
            verify(hint.visible)
            verify(!editor.visible)
            coreStore.isTriggerAvailable = false
            applicationStore.showMakeCallHint = false
            tryCompare(editor, "visible", false)
            compare(area.listAreaSpacing, -20)
        }

        // The list area leaves room while a trigger is available or the call hint is on, also
        // while the hint waits for the network or the camera; it overlaps the picture otherwise.
        function test_roomUnderThePicture_data() {
            return [
                { tag: "nothing", trigger: false, hint: false, network: true, stream: true, room: "" },
                { tag: "trigger", trigger: true, hint: false, network: true, stream: true, room: "triggerEditor" },
                { tag: "hint shown", trigger: false, hint: true, network: true, stream: true, room: "callHint" },
                { tag: "hint over the trigger", trigger: true, hint: true, network: true, stream: true, room: "callHint" },
                { tag: "hint without network", trigger: false, hint: true, network: false, stream: true, room: "callHint" },
                { tag: "hint without camera", trigger: false, hint: true, network: true, stream: false, room: "callHint" },
                { tag: "trigger while the hint waits", trigger: true, hint: true, network: false, stream: true,
                  room: "triggerEditor" },
                { tag: "trigger off, network off", trigger: false, hint: false, network: false, stream: true, room: "" }
            ]
        }
        function test_roomUnderThePicture(data) {
            coreStore.isTriggerAvailable = data.trigger
            applicationStore.showMakeCallHint = data.hint
            applicationStore.isNetworkConnectionAvailable = data.network
            coreStore.isStreamRunning = data.stream
            if (data.room === "") {
                compare(area.listAreaSpacing, -20)
                return
            }
            var item = findChild(area, data.room)
            var gap = data.room === "callHint" ? 4 + 8 : 12
            compare(area.listAreaSpacing, item.y + item.height + gap - area.height)
            verify(area.listAreaSpacing > -20)
        }

        // Once the mark has appeared, "Remind me later" rests at 40 %.
        function test_remindMeLaterFadesInToItsRestingOpacity() {
            var remind = findChild(area, "remindLater")
            applicationStore.isNetworkConnectionAvailable = true
            coreStore.isStreamRunning = true
            applicationStore.showMakeCallHint = true
            tryVerify(function () { return remind.fadeIn < 1 }, 1000, "the line fades in")
            tryCompare(remind, "fadeIn", 1, 3000)
            compare(remind.opacity, 0.4)
        }

        // The keyboard reaches "Remind me later" and Return on it switches the hint off.
        function test_remindMeLaterTakesTheKeyboard() {
            var remind = findChild(area, "remindLater")
            applicationStore.showMakeCallHint = true
            verify(remind.activeFocusOnTab)
            remind.forceActiveFocus()
            verify(remind.activeFocus)
            compare(findChild(remind, "focusRing").visible, true)
            keyClick(Qt.Key_Return)
            compare(applicationStore.showMakeCallHint, false)
        }

        function test_quorcodeFollowsTheActiveLens() {
            var overlay = findChild(area, "quorcode")
            verify(!overlay.visible)
            lensStore.currentLens = { lensId: "lens-7", title: "Sunglasses", author: "Ann", authorUrl: "",
                                      iconUrl: "", path: "", quorcodeUrl: "", preview: "" }
            verify(overlay.visible)
            applicationStore.isNetworkConnectionAvailable = false
            verify(!overlay.visible)
            applicationStore.isNetworkConnectionAvailable = true

            var reports = []
            area.sendReportRequested.connect(function (id, context) { reports.push([id, context]) })
            overlay.reportRequested()
            compare(reports, [["lens-7", LensActionContext.None]])
        }

        // The closed code sits beside the picture, 16 from it, inside the area, at any size down to
        // the window's least (608 wide, its preview area about 290 high): the picture stays
        // centred where that leaves it room, and moves left, then narrows, where not.
        // The code sits right of the centred picture, 16 from it where there is room, and
        // reaches over the picture where there is not.
        function test_theCodeSitsBesideTheCentredPictureOrOverIt() {
            var overlay = findChild(area, "quorcode")
            var frame = area.pictureFrame
            lensStore.currentLens = { lensId: "lens-7", title: "Sunglasses", author: "Ann", authorUrl: "",
                                      iconUrl: "", path: "", quorcodeUrl: "", preview: "" }
            verify(overlay.visible)
            var sizes = [{ w: 1400, h: 500, over: false }, { w: 608, h: 290, over: true }, { w: 300, h: 290, over: true }]
            for (var size of sizes) {
                area.width = size.w
                area.height = size.h
                var name = size.w + "x" + size.h
                wait(0)
                compare(frame.x, (size.w - frame.width) / 2, name)
                fuzzyCompare(frame.width / frame.height, 16 / 9, 0.001)
                var right = frame.x + frame.width
                compare(overlay.x, right + Math.min(16, size.w - right - (overlay.width + 16)), name)
                compare(overlay.x < right, size.over, name + ": the code over the picture")
                compare(overlay.y + overlay.height, frame.y + frame.height, name)
            }
            lensStore.currentLens = lensStore.noLens
            verify(!overlay.visible)
        }

        function test_imagePickerShownOnRequest() {
            var button = findChild(area, "selectImageButton")
            verify(!button.visible)
            coreStore.showImagePicker = true
            verify(button.visible)
        }

        function test_fullScreenCopyFollowsTheStore() {
            var window = findChild(area, "fullScreenPreviewWindow")
            verify(!window.visible)
            applicationStore.isFullScreenPreview = true
            verify(window.visible)
            compare(findChild(window.contentItem, "FullscreenPreviewTextureItem").mirrorHorizontally, false)
            applicationStore.mirrorPreview = true
            var copy = findChild(window.contentItem, "FullscreenPreviewTextureItem")
            verify(copy.mirrorHorizontally)
            verify(copy.visible)
            // Without a stream the copy's last frame is not left showing.
            coreStore.isStreamRunning = false
            verify(!copy.visible)
            coreStore.isStreamRunning = true
            applicationStore.isFullScreenPreview = false
            verify(!window.visible)
        }

        function test_theRecorderPlaysThePhotoFlash() {
            coreStore.recorderState = RecorderState.CapturingScreenshot
            verify(area.photoFlash.running)
        }
    }
}
