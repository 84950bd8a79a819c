import QtQuick 2.15
import QtQuick.Controls 2.15
import Optrell 1.0
import "Private"
import "../Focus"

// Takes photos and videos of the processed picture and offers the result
// for review. The core store's recorder state decides which page shows; the
// recorder only follows it and sends actions.
Item {
    id: recorder

    property bool extended: false
    // A page change is running or waits for the photo flash.
    readonly property bool busy: waitingForFlash || pages.busy
    property bool transitioning: false
    property bool waitingForFlash: false
    // The photo flash, played on CapturingScreenshot; the review page waits for its end.
    property var screenshotAnimation: null
    readonly property real scaleFactor: applicationStore.scaleFactor
    readonly property var currentPage: pages.currentItem
    readonly property size extendedSize: currentPage ? currentPage.pageHolderSize : Qt.size(116, 125)
    readonly property size minimizedSize: currentPage ? currentPage.minimizedSize : Qt.size(32, 32)

    function registerScreenshotAnimation(animation) {
        screenshotAnimation = animation
    }

    function pageComponent(name) {
        if (name === "progressPage")
            return progressPageComponent
        if (name === "reviewPage")
            return reviewPageComponent
        return defaultPageComponent
    }

    function showPage(name) {
        var existing = pages.find(function (item) { return item.objectName === name })
        if (existing) {
            if (existing !== pages.currentItem)
                pages.pop(existing)
            return
        }
        var page = pages.push(pageComponent(name), { objectName: name })
        page.extended = Qt.binding(function () { return recorder.extended })
        page.toggleRequested.connect(function () { recorder.extended = !recorder.extended })
        if (name === "reviewPage")
            page.screenshotAnimation = Qt.binding(function () { return recorder.screenshotAnimation })
    }

    function onFlashFinished() {
        screenshotAnimation.finished.disconnect(onFlashFinished)
        waitingForFlash = false
        followState()
    }

    function followState() {
        if (waitingForFlash)
            return  // the flash's end follows whatever state is current then
        switch (coreStore.recorderState) {
        case RecorderState.Default:
            showPage("defaultPage")
            break
        case RecorderState.PreparingToRecordVideo:
        case RecorderState.RecordingVideo:
            showPage("progressPage")
            break
        case RecorderState.ReadyToSaveScreenshot:
            // A flash that has already ended sends no finished signal: switch now.
            if (screenshotAnimation && screenshotAnimation.running) {
                waitingForFlash = true
                screenshotAnimation.finished.connect(onFlashFinished)
            } else {
                showPage("reviewPage")
            }
            break
        case RecorderState.ReadyToSaveVideo:
            showPage("reviewPage")
            break
        case RecorderState.CapturingScreenshot:
            if (screenshotAnimation)
                screenshotAnimation.restart()
            break
        }
    }

    visible: coreStore.isStreamRunning
    // The size follows `extended` once its movement is armed (onExtendedChanged): opening and
    // closing spring `springWidth` and `springHeight`, which the shown size follows; any other
    // change (a page of another size while open) eases the shown size.
    property bool sizeExtended: false
    readonly property real targetWidth: (sizeExtended ? extendedSize.width : minimizedSize.width) * scaleFactor
    readonly property real targetHeight: (sizeExtended ? extendedSize.height : minimizedSize.height) * scaleFactor
    property real springWidth: targetWidth
    property real springHeight: targetHeight
    width: springWidth
    height: springHeight
    opacity: waitingForFlash ? 0.2 : 1
    scale: !extended && clickArea.pressed ? 0.9 : 1

    onExtendedChanged: {
        transitioning = true
        transitionTimer.restart()
        sizeExtended = extended
        actionProvider.notifyRecorderOpen(extended)
    }

    Component.onCompleted: showPage("defaultPage")

    Connections {
        target: coreStore
        function onRecorderStateChanged() { recorder.followState() }
    }

    // The open and close movements: the size springs, and the movement lasts until the spring
    // has come to rest; then other size changes ease.
    Timer {
        id: transitionTimer
        interval: 400
        onTriggered: {
            if (Math.abs(recorder.springWidth - recorder.targetWidth) > 0.5
                    || Math.abs(recorder.springHeight - recorder.targetHeight) > 0.5)
                restart()
            else
                recorder.transitioning = false
        }
    }
    Behavior on springWidth {
        enabled: recorder.transitioning
        SequentialAnimation {
            PauseAnimation { duration: recorder.sizeExtended ? 0 : 100 }
            SpringAnimation { spring: 4; damping: 0.3; epsilon: 0.25; duration: 300 }
        }
    }
    Behavior on springHeight {
        enabled: recorder.transitioning
        SequentialAnimation {
            PauseAnimation { duration: recorder.sizeExtended ? 0 : 100 }
            SpringAnimation { spring: 4; damping: 0.3; epsilon: 0.25; duration: 300 }
        }
    }
    Behavior on width {
        enabled: !recorder.transitioning
        NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
    }
    Behavior on height {
        enabled: !recorder.transitioning
        NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
    }
    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
    Behavior on scale { NumberAnimation { duration: 25 } }

    Rectangle {
        id: background
        objectName: "recorderBackground"
        anchors.fill: parent
        radius: (recorder.extended ? 20 : 18) * recorder.scaleFactor
        color: !recorder.extended && clickArea.containsMouse && !clickArea.pressed && !recorder.busy
               && !recorder.transitioning ? "white" : "black"
        opacity: recorder.extended ? 0.75 : 0.2
        // Closing, it fades with the size, after the same 100 ms.
        Behavior on opacity {
            SequentialAnimation {
                PauseAnimation { duration: recorder.sizeExtended ? 0 : 100 }
                NumberAnimation { duration: 300 }
            }
        }
    }

    // A click anywhere the pages leave free opens or closes the recorder.
    MouseArea {
        id: clickArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: recorder.extended = !recorder.extended
    }

    Image {
        id: extendArrow
        objectName: "extendArrow"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 4 * recorder.scaleFactor
        source: "qrc:/resources/extend_arrow.png"
        width: sourceSize.width * recorder.scaleFactor
        height: sourceSize.height * recorder.scaleFactor
        rotation: 180
        // Comes with the extended content: after the minimized content has gone it slides up
        // 20 as it fades in, and slides down again as it fades on closing.
        readonly property bool shown: recorder.extended && !recorder.waitingForFlash
        opacity: shown ? 1 : 0
        visible: opacity > 0
        transform: Translate {
            y: extendArrow.shown ? 0 : 20 * recorder.scaleFactor
            Behavior on y {
                SequentialAnimation {
                    PauseAnimation { duration: extendArrow.shown ? 70 : 0 }
                    NumberAnimation { duration: extendArrow.shown ? 300 : 200 }
                }
            }
        }
        Behavior on opacity {
            SequentialAnimation {
                PauseAnimation { duration: extendArrow.shown ? 70 : 0 }
                NumberAnimation { duration: extendArrow.shown ? 300 : 200 }
            }
        }
    }

    StackView {
        id: pages
        objectName: "recorderPages"
        anchors.fill: parent
        // The recorder's own area tracks the hover: the pages' stack takes none from it.
        hoverEnabled: false

        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 400; easing.type: Easing.InOutQuad }
                NumberAnimation { property: "y"; from: 20 * recorder.scaleFactor; to: 0; duration: 400
                                  easing.type: Easing.InOutQuad }
            }
        }
        pushExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
                NumberAnimation { property: "y"; from: 0; to: -20 * recorder.scaleFactor; duration: 300 }
            }
        }
        popEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 }
                NumberAnimation { property: "y"; from: -20 * recorder.scaleFactor; to: 0; duration: 300 }
            }
        }
        popExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 }
                NumberAnimation { property: "y"; from: 0; to: 15 * recorder.scaleFactor; duration: 300 }
            }
        }
    }

    // While busy nothing below receives the mouse.
    MouseArea {
        objectName: "busyShield"
        anchors.fill: parent
        enabled: recorder.busy
        visible: enabled
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    // Tab reaches the recorder itself (then its buttons when open); Space, Return or
    // Enter open or close it as a click does.
    activeFocusOnTab: true
    Keys.onSpacePressed: extended = !extended
    Keys.onReturnPressed: extended = !extended
    Keys.onEnterPressed: extended = !extended
    FocusRing { targetRadius: background.radius }

    Component { id: defaultPageComponent; RecorderDefaultPage {} }
    Component { id: progressPageComponent; RecorderVideoProgressPage {} }
    Component { id: reviewPageComponent; RecorderReviewPage {} }
}
