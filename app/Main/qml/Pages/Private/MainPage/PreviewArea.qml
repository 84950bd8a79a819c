import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Dialogs 1.3
import QtGraphicalEffects 1.15
import Optrell 1.0
import Style 1.0
import PreviewTextureItem 1.0
import Controls 1.0

// The upper part of the main page: the processed picture exactly as the
// virtual camera sends it, and everything that belongs to it.
Item {
    id: previewArea
    objectName: "previewArea"

    readonly property real scale_: applicationStore.scaleFactor
    readonly property real ratio: preview.whRatio > 0 ? preview.whRatio : 16 / 9
    readonly property bool streamRunning: coreStore.isStreamRunning
    readonly property bool recordingVideo: coreStore.recorderState === RecorderState.RecordingVideo
    readonly property bool lensActive: lensStore.currentLens.lensId !== invalidLensId
    readonly property bool showCallHint: applicationStore.showMakeCallHint
                                         && applicationStore.isNetworkConnectionAvailable && streamRunning
    // The item the list area makes room for under the picture, and the gap it leaves below it:
    // while a trigger is available or the call hint is switched on, the room of whichever of
    // the two shows; the hint's also while it waits for the network or the camera.
    readonly property Item belowPictureItem: applicationStore.showMakeCallHint
                                             && (showCallHint || !coreStore.isTriggerAvailable)
                                             ? callHint : coreStore.isTriggerAvailable ? triggerEditor : null
    readonly property real belowPictureGap: belowPictureItem === callHint ? (recordingVideo ? 8 : 4) * scale_ + 8 * scale_
                                                                          : 12 * scale_
    // The main page's spacing under this area: the list area overlaps the
    // picture's surroundings unless an item under the picture needs room.
    readonly property real listAreaSpacing: belowPictureItem
        ? belowPictureItem.y + belowPictureItem.height + belowPictureGap - height
        : -Style.previewListOverlap * scale_
    property alias pictureFrame: pictureFrame
    property alias recorder: recorder
    property alias photoFlash: photoFlash
    property alias hintText: hintText.text
    property alias hintTimer: hintTimer

    // The preview item exists; the window passes this on so the application finds it.
    signal previewOutputLoaded()
    signal sendReportRequested(string id, int context)
    signal downloadQuorcodeRequested(string id, int context)
    signal sendShowHowToUseRequested()

    clip: false

    // The live picture, blurred, as the area's backdrop.
    Loader {
        anchors.fill: parent
        active: GraphicsInfo.api !== GraphicsInfo.Software
        sourceComponent: FastBlur {
            anchors.fill: parent
            opacity: 0.4
            scale: 1.6
            radius: 128 * scale_
            source: ShaderEffectSource {
                sourceItem: preview
                live: true
                hideSource: false
            }
        }
    }

    Image {
        anchors.centerIn: pictureFrame
        width: pictureFrame.width * 1.35
        height: pictureFrame.height * 1.25
        source: "qrc:/resources/square_shadow.png"
    }

    // The picture keeps the frame's width to height ratio, centred.
    Rectangle {
        id: pictureFrame
        objectName: "pictureFrame"
        width: Math.max(0, Math.min(previewArea.width, (previewArea.height - 50 * previewArea.scale_) * previewArea.ratio))
        height: Math.max(0, Math.min(previewArea.height - 50 * previewArea.scale_, previewArea.width / previewArea.ratio))
        x: (previewArea.width - width) / 2
        y: (previewArea.height - height) / 2 - Style.previewListOverlap / 2
        color: "black"

        PreviewTextureItem {
            id: preview
            anchors.fill: parent
            objectName: defaultObjectName
            mirrorHorizontally: applicationStore.mirrorPreview
            visible: previewArea.streamRunning

            Component.onCompleted: previewArea.previewOutputLoaded()

            PreviewMouseArea {
                anchors.fill: parent
            }

            // The photo flash over the picture.
            Item {
                id: flash
                objectName: "photoFlash"
                anchors.fill: parent
                opacity: 0
                visible: opacity > 0

                Rectangle {
                    id: flashFill
                    anchors.fill: parent
                    color: "white"
                    opacity: 0
                }

                Rectangle {
                    id: flashOutline
                    anchors.fill: parent
                    color: "transparent"
                    border.color: "white"
                    border.width: 160 * previewArea.scale_
                    opacity: 0
                }
            }
        }

        Column {
            anchors.centerIn: parent
            visible: !previewArea.streamRunning
            spacing: 8 * previewArea.scale_

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/resources/camera_error.png"
                width: sourceSize.width * previewArea.scale_
                height: sourceSize.height * previewArea.scale_
            }
            Text {
                objectName: "noCameraTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("No available camera input")
                textFormat: Text.PlainText
                color: "white"
                font.bold: true
                font.pixelSize: 18 * previewArea.scale_
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Device is unavailable or used by another application")
                textFormat: Text.PlainText
                color: "#999999"
                font.pixelSize: 16 * previewArea.scale_
            }
            // What the camera itself said went wrong (a file camera's picture
            // too large, unreadable, without a picture).
            Text {
                objectName: "cameraFailureReason"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, previewArea.width * 0.9)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: text !== ""
                text: coreStore.cameraFailure
                textFormat: Text.PlainText
                color: "#999999"
                font.pixelSize: 14 * previewArea.scale_
            }
        }

        // Other programs that open the camera get the picture through the frame relay: while
        // none answers, a strip over the picture's top says so.
        Rectangle {
            objectName: "relayNotice"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: relayNoticeText.implicitHeight + 12 * previewArea.scale_
            visible: !coreStore.relayAnswers
            color: "#CC2D3137"
            Text {
                id: relayNoticeText
                objectName: "relayNoticeText"
                anchors.centerIn: parent
                width: parent.width - 24 * previewArea.scale_
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13 * previewArea.scale_
                text: qsTr("Other programs get no picture: no frame relay answers (tools/start.sh starts one)")
            }
        }

        // A lens's hint, centred on the picture.
        Text {
            id: hintText
            objectName: "hintText"
            anchors.centerIn: parent
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            color: "white"
            font.bold: true
            font.pixelSize: 24 * previewArea.scale_
            text: ""
        }

        Button {
            objectName: "selectImageButton"
            visible: coreStore.showImagePicker
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 5 * previewArea.scale_
            width: 120 * previewArea.scale_
            implicitHeight: 30 * previewArea.scale_
            padding: 0
            radius: 4 * previewArea.scale_
            text: qsTr("Select Image")
            textColor: "black"
            backgroundColor: "#F4F6F7"
            hoverColor: "#DCDDDE"
            onClicked: {
                var dialog = imagePickerComponent.createObject(previewArea)
                if (dialog)
                    dialog.open()
            }
        }
    }

    // While a video records, a red frame 6 outside the picture.
    Rectangle {
        objectName: "recordingFrame"
        anchors.fill: pictureFrame
        anchors.margins: -(6 + 2) * previewArea.scale_
        visible: previewArea.recordingVideo
        color: "transparent"
        border.color: "#FF6666"
        border.width: 2 * previewArea.scale_
        radius: 4 * previewArea.scale_
    }

    SequentialAnimation {
        id: photoFlash
        PauseAnimation { duration: 100 }
        PropertyAction { target: flash; property: "opacity"; value: 1 }
        PropertyAction { target: flashFill; property: "opacity"; value: 0 }
        PropertyAction { target: flashOutline; property: "opacity"; value: 0 }
        ParallelAnimation {
            SequentialAnimation {
                NumberAnimation { target: flashOutline; property: "border.width"; from: 160 * previewArea.scale_
                                  to: 2 * previewArea.scale_; duration: 250 }
                NumberAnimation { target: flashOutline; property: "opacity"; from: 0; to: 1; duration: 250 }
            }
            SequentialAnimation {
                PauseAnimation { duration: 100 }
                NumberAnimation { target: flashFill; property: "opacity"; from: 0; to: 1; duration: 400 }
            }
            SequentialAnimation {
                PauseAnimation { duration: 300 }
                NumberAnimation { target: flash; property: "opacity"; from: 1; to: 0; duration: 200 }
            }
        }
    }

    // Lens hints: shown while the stream runs, some hide after 2 s.
    Timer {
        id: hintTimer
        objectName: "hintTimer"
        interval: 2000
        onTriggered: hintText.text = ""
    }

    Connections {
        target: lensStore
        function onShowHintRequested(hint, autoHide) {
            if (!previewArea.streamRunning)
                return
            hintText.text = hint
            if (autoHide)
                hintTimer.restart()
            else
                hintTimer.stop()
        }
        function onHideHintRequested() {
            hintTimer.stop()
            hintText.text = ""
        }
    }

    Component {
        id: imagePickerComponent
        FileDialog {
            title: qsTr("Select Image")
            folder: shortcuts.pictures
            selectExisting: true
            selectMultiple: false
            nameFilters: [qsTr("Image files (*.jpg *.png)")]
            onAccepted: {
                actionProvider.setExternalImage(fileUrl)
                destroy()
            }
            onRejected: destroy()
        }
    }

    // Under the picture: the custom-trigger editor or the call coach mark.
    TriggerShortcutEdit {
        id: triggerEditor
        objectName: "triggerEditor"
        anchors.horizontalCenter: pictureFrame.horizontalCenter
        anchors.top: pictureFrame.bottom
        anchors.topMargin: 12 * previewArea.scale_
        shortcut: applicationStore.externalTriggerShortcut
        opacity: coreStore.isTriggerAvailable ? 1 : 0
        visible: opacity > 0 && !previewArea.showCallHint
        Behavior on opacity { NumberAnimation { duration: 50; easing.type: Easing.OutQuart } }
        onShortcutEntered: actionProvider.setGlobalShortcut(VCam.ShortcutRole.ExternalEventShortcut, newSequence)
        onTriggered: actionProvider.emulateExternalEvent()
    }

    MakeVideoCallHint {
        id: callHint
        objectName: "callHint"
        anchors.horizontalCenter: pictureFrame.horizontalCenter
        anchors.top: pictureFrame.bottom
        anchors.topMargin: (previewArea.recordingVideo ? 8 : 4) * previewArea.scale_
        shown: previewArea.showCallHint
        onSendShowHowToUseRequested: previewArea.sendShowHowToUseRequested()
    }

    // Beside the picture: the active lens's code, over the picture where the room is short.
    Quorcode {
        id: quorcodeOverlay
        objectName: "quorcode"
        readonly property real roomRight: previewArea.width - (pictureFrame.x + pictureFrame.width)
        x: pictureFrame.x + pictureFrame.width + Math.min(16 * previewArea.scale_,
                                                          roomRight - (width + 16 * previewArea.scale_))
        y: pictureFrame.y + pictureFrame.height - height
        previewHeight: pictureFrame.height
        visible: previewArea.lensActive && applicationStore.isNetworkConnectionAvailable
        onReportRequested: previewArea.sendReportRequested(lensStore.currentLens.lensId, LensActionContext.None)
        onDownloadQuorcodeRequested: previewArea.downloadQuorcodeRequested(lensStore.currentLens.lensId,
                                                                           LensActionContext.None)
    }

    Recorder {
        id: recorder
        objectName: "recorder"
        x: pictureFrame.x + Style.panelButtonLeftTopMargin.x * previewArea.scale_
        y: pictureFrame.y + pictureFrame.height - height
        Component.onCompleted: registerScreenshotAnimation(photoFlash)
    }

    TakePhotoHint {
        id: photoHint
        objectName: "takePhotoHint"
        x: pictureFrame.x + 6 * previewArea.scale_
        y: recorder.y - height - 4 * previewArea.scale_
        shown: applicationStore.recorderUnused && applicationStore.currentPage === 0
               && !applicationStore.showMakeCallHint && applicationStore.isNetworkConnectionAvailable
               && previewArea.streamRunning
    }

    // The second, full-screen copy of the picture.
    Window {
        id: fullScreenWindow
        objectName: "fullScreenPreviewWindow"
        color: "black"
        visible: applicationStore.isFullScreenPreview
        onVisibleChanged: if (visible) showFullScreen()

        PreviewTextureItem {
            id: fullScreenPreview
            anchors.fill: parent
            objectName: defaultFullscreenObjectName
            mirrorHorizontally: applicationStore.mirrorPreview
            visible: previewArea.streamRunning

            PreviewMouseArea {
                anchors.fill: parent
            }
        }
    }
}
