import QtQuick 2.15
import Controls 1.0 as Controls
import "Private"

// A taken photo shown large over the whole window, with export and delete.
Rectangle {
    id: previewer

    readonly property real scaleFactor: applicationStore.scaleFactor
    property alias source: picture.source

    function show(path) {
        picture.source = path
        visible = true
        forceActiveFocus()
    }

    function close() {
        visible = false
        picture.source = ""
        focus = false
    }

    function exportPicture() {
        var dialog = exportDialogComponent.createObject(previewer)
        if (dialog)
            dialog.show()
    }

    color: "#E5000000"
    visible: false

    Keys.onEscapePressed: close()

    Connections {
        target: applicationStore
        function onImagePreviewRequested(path) { previewer.show(path) }
    }

    // Clicks elsewhere close; wheel and hover stop here.
    MouseArea {
        objectName: "closeArea"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onClicked: previewer.close()
        onWheel: wheel.accepted = true
    }

    Image {
        id: picture
        objectName: "previewedImage"
        anchors.fill: parent
        anchors.margins: 87 * previewer.scaleFactor
        fillMode: Image.PreserveAspectFit
        asynchronous: true
    }

    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 18 * previewer.scaleFactor
        anchors.rightMargin: 18 * previewer.scaleFactor
        anchors.topMargin: 8 * previewer.scaleFactor
        height: 32 * previewer.scaleFactor

        RecorderButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            implicitHeight: 32 * previewer.scaleFactor
            text: qsTr("Back")
            backgroundColor: "transparent"
            hoverColor: "#4CFFFFFF"
            iconSource: "qrc:/resources/back_from_previwer.png"
            onClicked: previewer.close()
        }

        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8 * previewer.scaleFactor

            RecorderCircleButton {
                objectName: "deleteButton"
                backgroundColor: "#161716"
                iconSource: "qrc:/resources/delete_preview.png"
                onClicked: {
                    actionProvider.discardScreenshot()
                    previewer.close()
                }
            }

            RecorderButton {
                objectName: "exportButton"
                implicitHeight: 32 * previewer.scaleFactor
                backgroundColor: "#0DADFF"
                hoverColor: "#3DBDFF"
                text: qsTr("Export")
                iconSource: "qrc:/resources/previewer_export.png"
                onClicked: previewer.exportPicture()
            }
        }
    }

    Component {
        id: exportDialogComponent
        Controls.SaveFileDialog {
            title: qsTr("Save Screenshot")
            nameFilters: [qsTr("Image files (*.jpg)")]
            proposedFile: applicationStore.getDefaultFileSavePath(defaultPicturesDir, "Quor Camera Photo", "jpg")
            onAccepted: {
                actionProvider.saveScreenshot(file)
                previewer.close()
                destroy()
            }
            onRejected: destroy()
        }
    }
}
