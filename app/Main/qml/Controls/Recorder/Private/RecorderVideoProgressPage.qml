import QtQuick 2.15
import Optrell 1.0

// While a video is prepared or recorded: the elapsed time and Stop.
RecorderPage {
    id: page

    readonly property bool recording: coreStore.recorderState === RecorderState.RecordingVideo
    property string elapsedText: elapsedTime()

    function elapsedTime() {
        return displayHelper.timeToString(coreStore.getLastVideoCaptureDurationDisplay(), "hh:mm:ss")
    }

    pageHolderSize: Qt.size(116, 125)

    Timer {
        objectName: "elapsedTimer"
        interval: 100
        repeat: true
        triggeredOnStart: true
        running: page.recording
        onTriggered: page.elapsedText = page.elapsedTime()
    }

    extendedContent: [
        Text {
            objectName: "elapsedText"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 30 * page.scaleFactor
            text: page.elapsedText
            font.pixelSize: 26 * page.scaleFactor
            color: page.recording ? "white" : "grey"
            textFormat: Text.PlainText
        },
        RecorderButton {
            objectName: "stopButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16 * page.scaleFactor
            text: qsTr("Stop")
            iconSource: "qrc:/resources/stop_record.png"
            onClicked: actionProvider.stopVideoCapture(VCam.RecordingSaveMode.CustomRecordingSave)
        },
        RecordingDot {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 7 * page.scaleFactor
            blinking: true
        }
    ]

    minimizedContent: [
        Row {
            id: minimizedRow
            objectName: "minimizedRow"
            anchors.left: parent.left
            anchors.leftMargin: 8 * page.scaleFactor
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4 * page.scaleFactor

            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/resources/record_video.png"
                width: sourceSize.width * page.scaleFactor
                height: sourceSize.height * page.scaleFactor
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: page.elapsedText
                font.pixelSize: 14 * page.scaleFactor
                font.bold: true
                color: "#CCFFFFFF"
                textFormat: Text.PlainText

                MouseArea {
                    anchors.fill: parent
                    onClicked: page.toggleRequested()
                }
            }
        },
        RecordingDot {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 3 * page.scaleFactor
            blinking: true
        }
    ]
}
