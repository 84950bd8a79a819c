import QtQuick 2.15
import Optrell 1.0

// The recorder at rest: take a photo or start a video.
RecorderPage {
    id: page

    pageHolderSize: Qt.size(116, 125)

    extendedContent: Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16 * page.scaleFactor
        spacing: 12 * page.scaleFactor

        RecorderButton {
            objectName: "takePhotoButton"
            text: qsTr("Take Photo")
            iconSource: "qrc:/resources/record.png"
            onClicked: actionProvider.captureScreenshot(VCam.RecordingSaveMode.CustomRecordingSave)
        }

        RecorderButton {
            objectName: "takeVideoButton"
            text: qsTr("Take Video")
            iconSource: "qrc:/resources/record_video.png"
            onClicked: actionProvider.startVideoCapture()
        }
    }

    minimizedContent: Image {
        anchors.centerIn: parent
        source: "qrc:/resources/record.png"
        width: sourceSize.width * page.scaleFactor
        height: sourceSize.height * page.scaleFactor
    }
}
