import QtQuick 2.15
import QtQuick.Window 2.15
import Controls 1.0

// The download of an update: its progress, then the offer to install it.
// Closing it in any way cancels the download.
Window {
    id: downloadWindow

    readonly property real scale_: applicationStore.scaleFactor
    property real bytesReceived: 0
    property real bytesTotal: 0
    // "Downloading" until the whole installer is in (a total of 0 is still downloading), then "Downloaded".
    readonly property string state_: bytesTotal !== 0 && bytesTotal === bytesReceived ? "Downloaded" : "Downloading"
    readonly property bool downloaded: state_ === "Downloaded"

    function showAtMinimumSize() {
        width = minimumWidth
        height = minimumHeight
        show()
        raise()
        requestActivate()
    }

    title: qsTr("Software Update")
    color: "white"
    modality: Qt.ApplicationModal
    flags: Qt.Dialog | Qt.MSWindowsFixedSizeDialogHint
    minimumWidth: 592 * scale_
    maximumWidth: minimumWidth
    minimumHeight: 240 * scale_
    maximumHeight: minimumHeight
    width: minimumWidth
    height: minimumHeight

    onClosing: actionProvider.cancelUpdate()

    Connections {
        target: applicationStore
        function onDownloadProgressChanged(bytesReceived, bytesTotal) {
            downloadWindow.bytesReceived = bytesReceived
            downloadWindow.bytesTotal = bytesTotal
        }
    }

    component DialogButton: Button {
        implicitWidth: 140 * applicationStore.scaleFactor
        implicitHeight: 32 * applicationStore.scaleFactor
        radius: 4 * applicationStore.scaleFactor
    }

    Item {
        id: leftColumn
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 176 * downloadWindow.scale_

        Image {
            id: logo
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 30 * downloadWindow.scale_
            source: "qrc:/resources/update_logo.png"
            width: sourceSize.width * downloadWindow.scale_
            height: sourceSize.height * downloadWindow.scale_

            Image {
                objectName: "successMark"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: -8 * downloadWindow.scale_
                anchors.bottomMargin: -8 * downloadWindow.scale_
                source: "qrc:/resources/download_successful.png"
                width: sourceSize.width * downloadWindow.scale_
                height: sourceSize.height * downloadWindow.scale_
                scale: downloadWindow.downloaded ? 1 : 0
                rotation: downloadWindow.downloaded ? 0 : 90
                opacity: downloadWindow.downloaded ? 1 : 0
                Behavior on scale { NumberAnimation { duration: 300 } }
                Behavior on rotation { NumberAnimation { duration: 300 } }
                Behavior on opacity { NumberAnimation { duration: 300 } }
            }
        }
    }

    Column {
        anchors.left: leftColumn.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 24 * downloadWindow.scale_
        anchors.topMargin: 30 * downloadWindow.scale_
        spacing: 12 * downloadWindow.scale_

        Text {
            objectName: "heading"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 26 * downloadWindow.scale_
            font.bold: true
            color: "#000100"
            text: downloadWindow.downloaded ? qsTr("Download successful") : qsTr("Downloading update")
        }

        Text {
            objectName: "message"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 14 * downloadWindow.scale_
            font.weight: Font.Medium
            opacity: 0.5
            text: downloadWindow.downloaded
                  ? qsTr("By clicking «Close and Install» Quor Camera will close and the update will be installed.")
                  : qsTr("When download is complete you will need to restart Quor Camera and all programs that use your webcam.")
        }

        DownloadProgressBar {
            objectName: "progressBar"
            width: parent.width
            bytesReceived: downloadWindow.bytesReceived
            bytesTotal: downloadWindow.bytesTotal
        }

        // 24 between the progress bar and the buttons.
        Item { width: 1; height: 24 * downloadWindow.scale_ - 2 * parent.spacing }

        Row {
            anchors.right: parent.right
            spacing: 12 * downloadWindow.scale_

            DialogButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                textColor: "black"
                backgroundColor: "#cccccc"
                hoverColor: "#DCDDDE"
                onClicked: {
                    actionProvider.cancelUpdate()
                    downloadWindow.close()
                }
            }

            DialogButton {
                objectName: "installButton"
                text: qsTr("Close and Install")
                enabled: downloadWindow.downloaded
                textColor: enabled ? "white" : "black"
                backgroundColor: enabled ? "#00AFFD" : "#FAFAFA"
                hoverColor: enabled ? "#3DBDFF" : "#FAFAFA"
                onClicked: actionProvider.installUpdate()
            }
        }
    }
}
