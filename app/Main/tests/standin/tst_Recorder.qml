import QtQuick 2.15
import QtTest 1.15
import Optrell 1.0
import "qrc:/qml/Controls/Recorder"
import "../support/InterfacePictures.js" as InterfacePictures
import "../support/Overlaps.js" as Overlaps

Rectangle {
    id: root
    width: 500
    height: 500
    color: "#336699"

    // The photo flash stand-in: it runs until the test completes it.
    SequentialAnimation {
        id: flash
        PauseAnimation { duration: 3600000 }
    }

    Component {
        id: previewerComponent
        Previewer {
            anchors.fill: parent
        }
    }

    Component {
        id: recorderComponent
        Recorder {
            x: 20
            y: 20
        }
    }

    TestCase {
        id: testCase
        name: "Recorder"
        when: windowShown

        property var recorder: null

        function init() {
            coreStore.reset()
            applicationStore.reset()
            flash.stop()
            recorder = createTemporaryObject(recorderComponent, root)
            recorder.registerScreenshotAnimation(flash)
            actionLog.clear()
        }

        function sent() {
            wait(0)
            return actionLog.types()
        }

        function openRecorder() {
            recorder.extended = true
            wait(0)
            actionLog.clear()
        }

        function pageName() {
            return recorder.currentPage ? recorder.currentPage.objectName : ""
        }

        function settle() {
            tryVerify(function () { return !recorder.busy })
        }

        function button(name) {
            var found = findChild(recorder.currentPage, name)
            verify(found, name)
            return found
        }

        function test_pagesFollowTheStoreState_data() {
            return [
                { tag: "preparing", states: [RecorderState.PreparingToRecordVideo], page: "progressPage", depth: 2 },
                { tag: "recording", states: [RecorderState.PreparingToRecordVideo, RecorderState.RecordingVideo],
                  page: "progressPage", depth: 2 },
                { tag: "video ready", states: [RecorderState.RecordingVideo, RecorderState.ReadyToSaveVideo],
                  page: "reviewPage", depth: 3 },
                { tag: "stopped before recording", states: [RecorderState.PreparingToRecordVideo, RecorderState.Default],
                  page: "defaultPage", depth: 1 },
                { tag: "video discarded", states: [RecorderState.RecordingVideo, RecorderState.ReadyToSaveVideo,
                                                   RecorderState.Default], page: "defaultPage", depth: 1 },
            ]
        }

        function test_pagesFollowTheStoreState(data) {
            compare(pageName(), "defaultPage")
            for (var i = 0; i < data.states.length; ++i) {
                coreStore.recorderState = data.states[i]
                settle()
            }
            compare(pageName(), data.page)
            compare(findChild(recorder, "recorderPages").depth, data.depth)
        }

        function test_reviewWaitsForTheFlash() {
            coreStore.recorderState = RecorderState.CapturingScreenshot
            verify(flash.running)
            compare(pageName(), "defaultPage")
            coreStore.recorderState = RecorderState.ReadyToSaveScreenshot
            compare(pageName(), "defaultPage")
            verify(recorder.busy)
            compare(recorder.opacity < 1 || recorder.waitingForFlash, true)

            // Clicks go nowhere while the flash plays.
            mouseClick(recorder, 16, 16)
            compare(recorder.extended, false)
            compare(sent(), [])

            flash.complete()
            settle()
            compare(pageName(), "reviewPage")
            compare(recorder.waitingForFlash, false)
        }

        function test_reviewAfterAFlashThatHasAlreadyEnded() {
            coreStore.recorderState = RecorderState.CapturingScreenshot
            flash.complete()
            verify(!flash.running)
            coreStore.recorderState = RecorderState.ReadyToSaveScreenshot
            settle()
            compare(pageName(), "reviewPage")
        }

        function test_flashEndFollowsTheStateOfThatMoment() {
            coreStore.recorderState = RecorderState.CapturingScreenshot
            coreStore.recorderState = RecorderState.ReadyToSaveScreenshot
            coreStore.recorderState = RecorderState.Default  // discarded while the flash played
            flash.complete()
            settle()
            compare(pageName(), "defaultPage")
            compare(findChild(recorder, "recorderPages").depth, 1)
        }

        function test_hiddenWithoutAStreamAndBackWithItsLastPage() {
            coreStore.recorderState = RecorderState.ReadyToSaveVideo
            settle()
            var drawn = grabImage(root)
            verify(!Qt.colorEqual(drawn.pixel(36, 36), root.color), "the recorder is drawn")

            coreStore.isStreamRunning = false
            verify(!recorder.visible)
            var hidden = grabImage(root)
            verify(Qt.colorEqual(hidden.pixel(36, 36), root.color), "nothing drawn where the recorder was")

            coreStore.isStreamRunning = true
            verify(recorder.visible)
            compare(pageName(), "reviewPage")
        }

        function test_theReviewPagesTextsAndButtonsLieApart_data() {
            return [
                { tag: "photo", states: [RecorderState.CapturingScreenshot, RecorderState.ReadyToSaveScreenshot] },
                { tag: "video", states: [RecorderState.RecordingVideo, RecorderState.ReadyToSaveVideo] },
            ]
        }
        function test_theReviewPagesTextsAndButtonsLieApart(data) {
            coreStore.capturedScreenshotUrl = "qrc:/resources/connect_camera_art.png"
            openRecorder()
            for (var i = 0; i < data.states.length; ++i)
                coreStore.recorderState = data.states[i]
            flash.complete()
            settle()
            compare(pageName(), "reviewPage")
            var box = button("previewBox")
            tryVerify(function () { return box.scale === 1 && box.opacity === 1 })
            var page = recorder.currentPage
            var shown = InterfacePictures.use(page, testSupport)
            // Pictures load on their own thread, and rows place them at their next polish.
            tryVerify(function () { return !InterfacePictures.loading(page) })
            waitForRendering(page)
            var found = Overlaps.overlaps([page], Qt.size(root.width, root.height))
            InterfacePictures.drop(shown)
            waitForRendering(root)
            compare(found, [])
        }

        // Minimized, each page's icon, time and dot lie apart and inside the recorder.
        // Minimized while recording the recorder stays 32 across.
        function test_theMinimizedRecorderStays32AcrossWhileRecording() {
            coreStore.recorderState = RecorderState.RecordingVideo
            settle()
            compare(pageName(), "progressPage")
            tryCompare(recorder, "width", 32 * applicationStore.scaleFactor)
            compare(recorder.height, 32 * applicationStore.scaleFactor)
        }

        function test_theMinimizedPagesFitTheRecorder_data() {
            return [
                { tag: "default", states: [], page: "defaultPage" },
                { tag: "review", states: [RecorderState.RecordingVideo, RecorderState.ReadyToSaveVideo],
                  page: "reviewPage" },
            ]
        }
        function test_theMinimizedPagesFitTheRecorder(data) {
            coreStore.lastVideoCaptureDuration = 3723000
            for (var i = 0; i < data.states.length; ++i)
                coreStore.recorderState = data.states[i]
            settle()
            compare(pageName(), data.page)
            var page = recorder.currentPage
            var shown = InterfacePictures.use(page, testSupport)
            tryVerify(function () { return !InterfacePictures.loading(page) })
            tryVerify(function () { return !recorder.busy })
            waitForRendering(page)
            // The page's row is laid out with its pictures, and the size they give eases.
            tryVerify(function () { return recorder.width === recorder.targetWidth })
            var found = Overlaps.overlaps([page], Qt.size(root.width, root.height))
            var outside = []
            var images = []
            ;(function walk(item) {
                if (!item.visible || item.opacity === 0)
                    return
                if (item.sourceSize !== undefined || item.text !== undefined) {
                    var corner = item.mapToItem(recorder, 0, 0)
                    if (corner.x < 0 || corner.y < 0 || corner.x + item.width > recorder.width + 0.5
                            || corner.y + item.height > recorder.height + 0.5)
                        outside.push((item.objectName || String(item)) + " at " + corner.x + "," + corner.y
                                     + " " + item.width + "x" + item.height)
                    if (item.sourceSize !== undefined)
                        images.push(item)
                }
                for (var c = 0; c < item.children.length; ++c)
                    walk(item.children[c])
            })(page)
            InterfacePictures.drop(shown)
            waitForRendering(root)
            compare(found, [])
            compare(outside, [], "inside the " + recorder.width + "x" + recorder.height + " recorder")
            verify(images.length > 0)
        }

        function test_aClickTogglesAndReportsTheOpenState() {
            mouseClick(recorder, 16, 16)
            verify(recorder.extended)
            tryCompare(recorder, "width", 116)
            tryCompare(recorder, "height", 125)
            recorder.extended = false
            compare(sent(), ["RecorderOpened", "RecorderClosed"])
        }

        // The arrow comes and goes with the extended content: it slides up 20 as it fades in,
        // and down 20 as it fades out.
        function test_theExtendArrowSlidesWithTheExtendedContent() {
            var arrow = findChild(recorder, "extendArrow")
            var slide = arrow.transform[0]
            compare(arrow.opacity, 0)
            compare(slide.y, 20)
            recorder.extended = true
            compare(slide.y, 20, "it moves, it does not jump")
            compare(arrow.opacity, 0)
            tryCompare(slide, "y", 0)
            tryCompare(arrow, "opacity", 1)
            recorder.extended = false
            compare(slide.y, 0)
            tryCompare(slide, "y", 20)
            tryCompare(arrow, "opacity", 0)
            verify(!arrow.visible)
        }

        // White under the pointer while minimized; closed under the pointer, black until the
        // spring back has come to rest.
        function test_whiteOnlyMinimizedUnderThePointerAndAtRest() {
            var background = findChild(recorder, "recorderBackground")
            mouseMove(recorder, 8, 8)
            compare(String(background.color), "#ffffff", "the minimized recorder under the pointer")
            mouseMove(root, 300, 300)
            recorder.extended = true
            tryVerify(function () { return !recorder.transitioning })
            compare(background.opacity, 0.75)
            mouseMove(recorder, 10, 10)
            recorder.extended = false
            verify(recorder.transitioning)
            mouseMove(recorder, 12, 12)
            compare(String(background.color), "#000000", "black while it springs back")
            tryVerify(function () { return !recorder.transitioning })
            tryCompare(background, "opacity", 0.2)
            mouseMove(recorder, 14, 14)
            compare(String(background.color), "#ffffff", "white at rest under the pointer")
        }

        // Open, a page of another size eases the recorder to its size: no jump, no overshoot.
        function test_aPageOfAnotherSizeWhileOpenEasesTheSize() {
            recorder.extended = true
            tryCompare(recorder, "width", 116)
            tryCompare(recorder, "height", 125)
            tryVerify(function () { return !recorder.transitioning })
            var widest = 0
            var tallest = 0
            var watch = function () {
                widest = Math.max(widest, recorder.width)
                tallest = Math.max(tallest, recorder.height)
            }
            recorder.widthChanged.connect(watch)
            recorder.heightChanged.connect(watch)
            coreStore.recorderState = RecorderState.RecordingVideo
            coreStore.recorderState = RecorderState.ReadyToSaveVideo
            compare(pageName(), "reviewPage")
            verify(recorder.width < 218 && recorder.height < 265, recorder.width + "x" + recorder.height)
            tryCompare(recorder, "width", 218)
            tryCompare(recorder, "height", 265)
            recorder.widthChanged.disconnect(watch)
            recorder.heightChanged.disconnect(watch)
            verify(widest <= 218 && tallest <= 265, "at most " + widest + "x" + tallest)
        }

        function test_defaultPageButtons() {
            openRecorder()
            button("takePhotoButton").clicked()
            button("takeVideoButton").clicked()
            compare(sent(), ["CaptureScreenshot", "StartVideoCapture"])
            compare(actionLog.last("CaptureScreenshot"), VCam.RecordingSaveMode.CustomRecordingSave)
        }

        function test_progressPageClockAndStop() {
            coreStore.lastVideoCaptureDuration = 3723000
            coreStore.recorderState = RecorderState.PreparingToRecordVideo
            settle()
            var clock = findChild(recorder.currentPage, "elapsedTimer")
            verify(!clock.running, "no clock before the recording starts")
            coreStore.recorderState = RecorderState.RecordingVideo
            verify(clock.running)
            compare(clock.interval, 100)
            compare(findChild(recorder.currentPage, "elapsedText").text, "01:02:03")

            coreStore.lastVideoCaptureDuration = 3724000
            clock.triggered()
            compare(findChild(recorder.currentPage, "elapsedText").text, "01:02:04")

            button("stopButton").clicked()
            wait(0)
            compare(actionLog.payloads("StopVideoCapture"), [VCam.RecordingSaveMode.CustomRecordingSave])
        }

        function test_deletingAVideoSendsOnlyTheDiscardVideoAction() {
            coreStore.recorderState = RecorderState.ReadyToSaveVideo
            settle()
            openRecorder()
            button("deleteButton").clicked()
            compare(sent(), [], "sent once the discard animation stops")
            tryVerify(function () { return sent().length > 0 })
            compare(sent(), ["DiscardVideoCapture"])
        }

        // The save dialog a user sees opens in the Pictures or Videos folder on a free name.
        function test_saveOpensTheDialogInTheUsersFolderWithAName_data() {
            return [
                { tag: "photo", state: RecorderState.ReadyToSaveScreenshot, title: "Save Screenshot",
                  folder: defaultPicturesDir, file: "Quor Camera Photo.jpg" },
                { tag: "video", state: RecorderState.ReadyToSaveVideo, title: "Save Video Capture",
                  folder: defaultMoviesDir, file: "Quor Camera Video.mp4" },
            ]
        }
        function test_saveOpensTheDialogInTheUsersFolderWithAName(data) {
            coreStore.recorderState = data.state
            settle()
            openRecorder()
            button("saveButton").clicked()
            tryVerify(function () { return testSupport.shownFileDialog().title !== undefined }, 5000, "no dialog")
            var dialog = testSupport.shownFileDialog()
            testSupport.closeFileDialogs()
            compare(dialog.title, data.title)
            compare(dialog.folder, data.folder)
            compare(dialog.file, data.file)
        }

        function test_reviewPreviewOpensThePhoto() {
            coreStore.capturedScreenshotUrl = "file:///home/user/Pictures/photo.jpg"
            coreStore.recorderState = RecorderState.ReadyToSaveScreenshot
            settle()
            openRecorder()
            button("expandButton").clicked()
            wait(0)
            compare(actionLog.payloads("PreviewImage"), ["file:///home/user/Pictures/photo.jpg"])
        }

        function test_retakePhotoDiscardsByTakingAnew() {
            coreStore.recorderState = RecorderState.ReadyToSaveScreenshot
            settle()
            openRecorder()
            button("retakePhotoButton").clicked()
            tryVerify(function () { return sent().length > 0 })
            compare(sent(), ["CaptureScreenshot"])
        }
    }

    TestCase {
        name: "Previewer"
        when: windowShown

        property var previewer: null

        function init() {
            applicationStore.reset()
            previewer = createTemporaryObject(previewerComponent, root)
            wait(0)
            actionLog.clear()
        }

        function sent() {
            wait(0)
            return actionLog.types()
        }

        function showPhoto() {
            applicationStore.imagePreviewRequested("file:///home/user/Pictures/photo.jpg")
            verify(previewer.visible)
            compare(findChild(previewer, "previewedImage").source.toString(), "file:///home/user/Pictures/photo.jpg")
            verify(previewer.activeFocus)
        }

        function verifyClosed() {
            verify(!previewer.visible)
            compare(findChild(previewer, "previewedImage").source.toString(), "")
            verify(!previewer.activeFocus)
        }

        function test_closesByEscapeBackOrAClickElsewhere_data() {
            return [{ tag: "escape" }, { tag: "back" }, { tag: "elsewhere" }]
        }

        function test_closesByEscapeBackOrAClickElsewhere(data) {
            showPhoto()
            if (data.tag === "escape")
                keyClick(Qt.Key_Escape)
            else if (data.tag === "back")
                mouseClick(findChild(previewer, "backButton"))
            else
                mouseClick(previewer, 40, previewer.height - 40)
            verifyClosed()
            compare(sent(), [], "the photo stays for the recorder's review")
        }

        function test_exportOpensTheDialogInThePicturesFolderWithAName() {
            showPhoto()
            mouseClick(findChild(previewer, "exportButton"))
            tryVerify(function () { return testSupport.shownFileDialog().title !== undefined }, 5000, "no dialog")
            var dialog = testSupport.shownFileDialog()
            testSupport.closeFileDialogs()
            compare(dialog.title, "Save Screenshot")
            compare(dialog.folder, defaultPicturesDir)
            compare(dialog.file, "Quor Camera Photo.jpg")
        }

        function test_deleteDiscardsThePhoto() {
            showPhoto()
            mouseClick(findChild(previewer, "deleteButton"))
            compare(sent(), ["DiscardScreenshot"])
            verifyClosed()
        }
    }
}
