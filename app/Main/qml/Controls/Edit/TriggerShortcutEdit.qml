import QtQuick 2.15
import "Private/ShortcutEdit"
import "../Button"

// The custom-trigger bar under the preview: a trigger button and the hotkey
// of the lens's external event.
AbstractShortcutEdit {
    id: editor
    readonly property real scale_: applicationStore.scaleFactor
    signal triggered()

    implicitWidth: Math.max(324 * scale_, content.implicitWidth + 16 * scale_)
    implicitHeight: 36 * scale_

    Rectangle {
        objectName: "triggerBar"
        anchors.fill: parent
        radius: 10 * editor.scale_
        color: "#19FFFFFF"
        border.width: editor.active ? editor.scale_ : 0
        border.color: "#00AFFE"
        MouseArea {
            anchors.fill: parent
            onClicked: editor.activate()
        }
    }
    Row {
        id: content
        anchors.fill: parent
        spacing: 8 * editor.scale_
        IconButton {
            objectName: "triggerButton"
            visible: !editor.active
            source: "qrc:/resources/edit_trigger.png"
            width: 36 * editor.scale_
            height: 36 * editor.scale_
            anchors.verticalCenter: parent.verticalCenter
            onClicked: editor.triggered()
        }
        Text {
            visible: !editor.active
            text: qsTr("Custom Trigger:")
            color: "white"
            font.pixelSize: 12 * editor.scale_
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
        KeysRow {
            width: Math.max(60 * editor.scale_, implicitWidth)
            implicitWidth: 120 * editor.scale_
            height: 20 * editor.scale_
            anchors.verticalCenter: parent.verticalCenter
            keys: editor.shortcutKeysList
            showPlaceholder: editor.currentEmpty
            editorActive: editor.active
            placeholderText: qsTr("Enter your Hotkey")
            placeholderColor: "#4CFFFFFF"
            placeholderOpacity: 1
            placeholderPixelSize: 12
            placeholderWeight: Font.Bold
            plusColor: "white"
        }
        Rectangle { width: 1 * editor.scale_; height: parent.height; color: "#19000000" }
        IconButton {
            objectName: "editButton"
            visible: !editor.active
            source: "qrc:/resources/edit_gray_26x26.png"
            width: 26 * editor.scale_
            height: 26 * editor.scale_
            anchors.verticalCenter: parent.verticalCenter
            onClicked: editor.activate()
        }
        Button {
            objectName: "saveButton"
            visible: editor.active
            text: qsTr("Save")
            width: 56 * editor.scale_
            height: 28 * editor.scale_
            radius: 7 * editor.scale_
            padding: 0
            backgroundColor: "#00affd"
            hoverColor: "#3DBDFF"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: editor.save()
        }
        IconButton {
            objectName: "deleteButton"
            visible: !editor.active && !editor.empty
            source: "qrc:/resources/delete_gray_26x26.png"
            width: 26 * editor.scale_
            height: 26 * editor.scale_
            anchors.verticalCenter: parent.verticalCenter
            onClicked: { editor.reset(); editor.deactivate() }
        }
        CircleButton {
            objectName: "cancelButton"
            visible: editor.active
            source: "qrc:/resources/dismiss_trigger_editor.png"
            width: 26 * editor.scale_
            backgroundColor: "#33FFFFFF"
            opacity: 0.5
            anchors.verticalCenter: parent.verticalCenter
            onClicked: editor.deactivate()
        }
    }
}
