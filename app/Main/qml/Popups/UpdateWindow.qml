import QtQuick 2.15
import QtQuick.Window 2.15
import Controls 1.0

// The offer of a newer version, or the note that this one is the newest.
Window {
    id: updateWindow

    readonly property real scale_: applicationStore.scaleFactor
    property string currentVersion: applicationStore.currentVersion
    property string latestVersion: applicationStore.latestVersion
    property string releaseNotes: applicationStore.releaseNotes
    readonly property string state_: currentVersion !== latestVersion ? "newVersionAvailable"
                                                                      : "currentVersionIsLatest"

    function showAtMinimumSize() {
        width = minimumWidth
        height = minimumHeight
        show()
        raise()
        requestActivate()
    }

    // Escape leaves the offer for later (or closes the note); Return or Enter takes the
    // window's main answer: install the update, or close the note.
    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: updateWindow.close()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: {
            if (updateWindow.state_ === "newVersionAvailable")
                actionProvider.downloadUpdate()
            updateWindow.close()
        }
    }

    // Where the desktop has a global menu bar, it keeps the application's menus
    // while this window is the active one.
    Loader {
        active: showMenuBar && hasNativeMenuBar
        asynchronous: true
        sourceComponent: NativeMenuBar { window: updateWindow }
    }

    title: qsTr("Software Update")
    color: "white"
    modality: Qt.ApplicationModal
    minimumWidth: 768 * scale_
    minimumHeight: 414 * scale_
    width: minimumWidth
    height: minimumHeight

    component DialogButton: Button {
        implicitHeight: 32 * applicationStore.scaleFactor
        radius: 4 * applicationStore.scaleFactor
        textColor: "black"
        backgroundColor: "#cccccc"
        hoverColor: "#DCDDDE"
    }

    Image {
        id: logo
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.leftMargin: 38 * updateWindow.scale_
        anchors.topMargin: 30 * updateWindow.scale_
        source: "qrc:/resources/update_logo.png"
        width: sourceSize.width * updateWindow.scale_
        height: sourceSize.height * updateWindow.scale_
    }

    Column {
        id: content
        anchors.left: logo.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.leftMargin: 38 * updateWindow.scale_
        anchors.rightMargin: 16 * updateWindow.scale_
        anchors.topMargin: 22 * updateWindow.scale_
        anchors.bottomMargin: 24 * updateWindow.scale_
        spacing: 16 * updateWindow.scale_

        Text {
            objectName: "heading"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 26 * updateWindow.scale_
            font.bold: true
            color: "#000100"
            text: updateWindow.state_ === "newVersionAvailable"
                  ? qsTr("A new version of %1 is available!").arg(appName)
                  : qsTr("%1 is up to date").arg(appName)
        }

        Text {
            objectName: "message"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 14 * updateWindow.scale_
            font.weight: Font.Medium
            opacity: 0.5
            text: updateWindow.state_ === "newVersionAvailable"
                  ? qsTr("%1 %2 is now available — you have %3. Would you like to download it now? ")
                        .arg(appName).arg(updateWindow.latestVersion).arg(updateWindow.currentVersion)
                  : qsTr("%1 %2 is currently the newest version available.").arg(appName)
                        .arg(updateWindow.currentVersion)
        }

        Text {
            text: qsTr("Release Notes")
            textFormat: Text.PlainText
            font.pixelSize: 15 * updateWindow.scale_
            font.weight: Font.DemiBold
        }

        FixedFlickable {
            width: parent.width
            height: content.height - y - buttons.height - content.spacing
            contentWidth: width
            contentHeight: releaseNotesArea.height

            TextArea {
                id: releaseNotesArea
                objectName: "releaseNotes"
                width: parent.width
                readOnly: true
                font.pixelSize: 15 * updateWindow.scale_
                text: updateWindow.releaseNotes
            }
        }

        Item {
            id: buttons
            width: parent.width
            height: 32 * updateWindow.scale_

            DialogButton {
                objectName: "skipButton"
                anchors.left: parent.left
                visible: updateWindow.state_ === "newVersionAvailable"
                text: qsTr("Skip This Version")
                onClicked: {
                    actionProvider.skipUpdate()
                    updateWindow.close()
                }
            }

            Row {
                anchors.right: parent.right
                spacing: 12 * updateWindow.scale_

                DialogButton {
                    objectName: "remindButton"
                    visible: updateWindow.state_ === "newVersionAvailable"
                    width: 151 * updateWindow.scale_
                    text: qsTr("Remind Me Later")
                    onClicked: updateWindow.close()
                }

                DialogButton {
                    objectName: "installButton"
                    visible: updateWindow.state_ === "newVersionAvailable"
                    width: 129 * updateWindow.scale_
                    text: qsTr("Install Update")
                    textColor: "white"
                    backgroundColor: "#00affd"
                    hoverColor: "#3DBDFF"
                    onClicked: {
                        actionProvider.downloadUpdate()
                        updateWindow.close()
                    }
                }

                DialogButton {
                    objectName: "closeButton"
                    visible: updateWindow.state_ === "currentVersionIsLatest"
                    width: 120 * updateWindow.scale_
                    text: qsTr("Close")
                    textColor: "white"
                    backgroundColor: "#00affd"
                    hoverColor: "#3DBDFF"
                    onClicked: updateWindow.close()
                }
            }
        }
    }
}
