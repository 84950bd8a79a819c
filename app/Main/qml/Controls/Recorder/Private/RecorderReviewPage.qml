import QtQuick 2.15
import QtQuick.Controls 2.15
import Controls 1.0 as Controls
import Optrell 1.0

// A taken photo or video waiting for the user: preview it, save it, delete
// it, or take a new one in its place.
RecorderPage {
    id: page

    // The recorder's photo flash; a retaken photo replays the activation after it.
    property var screenshotAnimation: null
    readonly property bool isVideo: coreStore.recorderState === RecorderState.ReadyToSaveVideo
    property string durationText: ""
    property real frameWidth: 5
    property bool retakeHovered: retakePhotoButton.hovered || retakeVideoButton.hovered
    // What runs once the discard animation stops (one run only).
    property var afterDiscard: null

    function updateDuration() {
        durationText = displayHelper.timeToString(coreStore.getLastVideoCaptureDurationDisplay(), "hh:mm:ss")
    }

    function preview() {
        if (isVideo)
            actionProvider.previewVideo(coreStore.capturedVideoUrl)
        else
            actionProvider.previewImage(coreStore.capturedScreenshotUrl)
    }

    function discardThen(callback) {
        afterDiscard = callback
        activationAnimation.stop()
        discardAnimation.restart()
    }

    function deleteCurrent() {
        var video = isVideo
        discardThen(function () {
            if (video)
                actionProvider.discardVideoCapture()
            else
                actionProvider.discardScreenshot()
        })
    }

    // The new photo's flash, once it ends, brings the box back.
    property var flashWatched: null
    function replayAfterFlash() {
        stopWatchingFlash()
        activationAnimation.restart()
    }
    function stopWatchingFlash() {
        if (flashWatched)
            flashWatched.finished.disconnect(replayAfterFlash)
        flashWatched = null
    }

    function retakePhoto() {
        discardThen(function () {
            actionProvider.captureScreenshot(VCam.RecordingSaveMode.CustomRecordingSave)
            stopWatchingFlash()
            if (page.screenshotAnimation) {
                flashWatched = page.screenshotAnimation
                flashWatched.finished.connect(replayAfterFlash)
            } else {
                activationAnimation.restart()
            }
        })
    }

    function retakeVideo() {
        discardThen(function () { actionProvider.startVideoCapture() })
    }

    function save() {
        var dialog = isVideo
            ? saveDialogComponent.createObject(page, {
                  title: qsTr("Save Video Capture"), nameFilters: [qsTr("Video files (*.mp4)")], video: true,
                  proposedFile: applicationStore.getDefaultFileSavePath(defaultMoviesDir, "Quor Camera Video", "mp4") })
            : saveDialogComponent.createObject(page, {
                  title: qsTr("Save Screenshot"), nameFilters: [qsTr("Image files (*.jpg)")], video: false,
                  proposedFile: applicationStore.getDefaultFileSavePath(defaultPicturesDir, "Quor Camera Photo", "jpg") })
        if (dialog)
            dialog.show()
    }

    pageHolderSize: Qt.size(218, 265)

    Component.onCompleted: updateDuration()
    Component.onDestruction: stopWatchingFlash()
    StackView.onActivated: activationAnimation.restart()

    Connections {
        target: coreStore
        function onCapturedVideoUrlChanged() {
            if (coreStore.capturedVideoUrl.toString() !== "")
                page.updateDuration()
        }
    }

    Component {
        id: saveDialogComponent
        Controls.SaveFileDialog {
            property bool video: false
            onAccepted: {
                if (video)
                    actionProvider.saveVideoCapture(file)
                else
                    actionProvider.saveScreenshot(file)
                destroy()
            }
            onRejected: destroy()
        }
    }

    ParallelAnimation {
        id: activationAnimation
        NumberAnimation { target: previewBox; property: "scale"; from: 0; to: 1; duration: 300 }
        NumberAnimation { target: previewBox; property: "opacity"; from: 0; to: 1; duration: 200 }
        NumberAnimation { target: boxSlide; property: "y"; from: 20 * page.scaleFactor; to: 0; duration: 300 }
        SequentialAnimation {
            PropertyAction { target: page; property: "frameWidth"; value: 0 }
            PauseAnimation { duration: 200 }
            NumberAnimation { target: page; property: "frameWidth"; from: 0; to: 5; duration: 300 }
        }
    }

    ParallelAnimation {
        id: discardAnimation
        NumberAnimation { target: previewBox; property: "scale"; to: 0.2; duration: 200 }
        NumberAnimation { target: previewBox; property: "opacity"; to: 0; duration: 200 }
        NumberAnimation { target: boxSlide; property: "y"; to: 20 * page.scaleFactor; duration: 200 }
        onStarted: frameShrinkAnimation.restart()
        onStopped: {
            var callback = page.afterDiscard
            page.afterDiscard = null
            if (callback)
                callback()
        }
    }

    NumberAnimation { id: frameShrinkAnimation; target: page; property: "frameWidth"; to: 0; duration: 300 }

    extendedContent: [
        Item {
            id: previewBox
            objectName: "previewBox"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 24 * page.scaleFactor
            width: 192 * page.scaleFactor
            height: 98 * page.scaleFactor
            transform: Translate { id: boxSlide }
            // Pressed, the box scales, its frame with it.
            scale: boxMouse.pressed ? 0.9 : 1

            Rectangle {
                anchors.centerIn: picture
                width: picture.paintedWidth + 2 * page.frameWidth * page.scaleFactor
                height: picture.paintedHeight + 2 * page.frameWidth * page.scaleFactor
                radius: 4 * page.scaleFactor
                color: "white"
                opacity: page.frameWidth / 5
            }

            Image {
                id: picture
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                source: coreStore.capturedScreenshotUrl
                asynchronous: true

                Rectangle {
                    anchors.centerIn: parent
                    width: picture.paintedWidth
                    height: picture.paintedHeight
                    color: "#99000000"
                    visible: page.isVideo

                    Image {
                        anchors.centerIn: parent
                        source: "qrc:/resources/play_video.png"
                        width: sourceSize.width * page.scaleFactor
                        height: sourceSize.height * page.scaleFactor
                    }

                    Text {
                        objectName: "durationText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 4 * page.scaleFactor
                        text: page.durationText
                        font.pixelSize: 14 * page.scaleFactor
                        font.bold: true
                        color: "#CCFFFFFF"
                        textFormat: Text.PlainText
                    }
                }
            }

            MouseArea {
                id: boxMouse
                anchors.fill: parent
                onClicked: page.preview()
            }
        },
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 137 * page.scaleFactor
            spacing: 6 * page.scaleFactor

            RecorderCircleButton {
                objectName: "expandButton"
                iconSource: "qrc:/resources/expand_preview.png"
                onClicked: page.preview()
            }
            RecorderCircleButton {
                objectName: "saveButton"
                iconSource: "qrc:/resources/download_white.png"
                onClicked: page.save()
            }
            RecorderCircleButton {
                objectName: "deleteButton"
                iconSource: "qrc:/resources/delete_preview.png"
                onClicked: page.deleteCurrent()
            }
        },
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12 * page.scaleFactor
            spacing: 6 * page.scaleFactor

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Take a new one and delete current")
                font.pixelSize: 10 * page.scaleFactor
                font.weight: Font.DemiBold
                color: page.retakeHovered ? "white" : "#B2D8D8D8"
                textFormat: Text.PlainText
                Behavior on color { ColorAnimation { duration: 300 } }
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6 * page.scaleFactor

                RecorderButton {
                    id: retakePhotoButton
                    objectName: "retakePhotoButton"
                    text: qsTr("Take Photo")
                    iconSource: "qrc:/resources/record.png"
                    onClicked: page.retakePhoto()
                }
                RecorderButton {
                    id: retakeVideoButton
                    objectName: "retakeVideoButton"
                    text: qsTr("Take Video")
                    iconSource: "qrc:/resources/record_video.png"
                    onClicked: page.retakeVideo()
                }
            }
        }
    ]

    minimizedContent: Item {
        anchors.fill: parent

        Image {
            id: minimizedIcon
            anchors.centerIn: parent
            source: page.isVideo ? "qrc:/resources/record_video.png" : "qrc:/resources/record.png"
            width: sourceSize.width * page.scaleFactor
            height: sourceSize.height * page.scaleFactor
        }

        RecordingDot {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 3 * page.scaleFactor
            dotColor: "#0DADFF"
        }
    }
}
