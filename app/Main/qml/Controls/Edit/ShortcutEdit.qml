import QtQuick 2.15
import "Private/ShortcutEdit"
import "../Button"

// The hotkey editor of the settings page and the favourites' hotkey rows.
AbstractShortcutEdit {
    id: editor
    readonly property real scale_: applicationStore.scaleFactor
    readonly property string state_: active ? "active" : empty ? "inactiveEmpty" : "inactive"

    implicitWidth: box.width + 6 * scale_ + buttons.width
    implicitHeight: Math.max(box.height, 30 * scale_)

    Rectangle {
        id: box
        objectName: "hotkeyBox"
        width: Math.max(245 * editor.scale_, keysRow.implicitWidth + 20 * editor.scale_)
        height: 30 * editor.scale_
        radius: 2 * editor.scale_
        border.width: 2 * editor.scale_
        border.color: editor.state_ === "active" ? "#0DADFF" : editor.state_ === "inactive" ? "#979797" : "#e0e0e0"
        color: "white"
        KeysRow {
            id: keysRow
            anchors.fill: parent
            anchors.leftMargin: 10 * editor.scale_
            anchors.rightMargin: 10 * editor.scale_
            keys: editor.shortcutKeysList
            showPlaceholder: editor.currentEmpty
            editorActive: editor.active
            placeholderText: editor.active ? qsTr("Enter your hotkey") : qsTr("Hotkey not added")
            placeholderOpacity: editor.active ? 1 : 0.3
        }
        MouseArea {
            anchors.fill: parent
            onClicked: editor.activate()
        }
    }
    // The buttons take no focus: the editor keeps it.
    Row {
        id: buttons
        anchors.left: box.right
        anchors.leftMargin: 6 * editor.scale_
        anchors.verticalCenter: box.verticalCenter
        width: 110 * editor.scale_
        spacing: 6 * editor.scale_
        Button {
            objectName: "saveButton"
            focusPolicy: Qt.NoFocus
            visible: editor.state_ === "active"
            text: qsTr("Save")
            height: 30 * editor.scale_
            radius: 4 * editor.scale_
            backgroundColor: "#00affd"
            hoverColor: "#3DBDFF"
            onClicked: editor.save()
        }
        CircleButton {
            objectName: "closeButton"
            focusPolicy: Qt.NoFocus
            visible: editor.state_ === "active"
            source: "qrc:/resources/close_shortcut.png"
            backgroundColor: "#F4F6F7"
            hoverColor: "#DCDDDE"
            onClicked: editor.deactivate()
        }
        EditButton {
            objectName: "editButton"
            focusPolicy: Qt.NoFocus
            visible: editor.state_ === "inactive"
            onClicked: editor.activate()
        }
        CircleButton {
            objectName: "deleteButton"
            focusPolicy: Qt.NoFocus
            visible: editor.state_ === "inactive"
            source: "qrc:/resources/delete.png"
            onClicked: { editor.reset(); editor.deactivate() }
        }
        Button {
            objectName: "addButton"
            focusPolicy: Qt.NoFocus
            visible: editor.state_ === "inactiveEmpty"
            text: qsTr("Add Hotkey")
            height: 30 * editor.scale_
            radius: 4 * editor.scale_
            backgroundColor: "#00affd"
            hoverColor: "#3DBDFF"
            onClicked: editor.activate()
        }
    }
}
