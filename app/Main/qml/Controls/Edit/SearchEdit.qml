import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import "../Button"
import Style 1.0

// The lens search field: a click starts searching (the field then stretches
// over its parent), Escape clears the text and then stops, the clear button
// stops at once.
Item {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property bool isSearching: false
    property alias text: input.text
    readonly property alias input: input

    width: isSearching && parent ? parent.width : Style.searchControlSize.width * scale_
    height: Style.searchControlSize.height * scale_
    Behavior on width { NumberAnimation { duration: 100; easing.type: Easing.InOutQuad } }

    function startSearch() {
        isSearching = true
        input.forceActiveFocus()
    }
    function stopSearch() {
        isSearching = false
        input.text = ""
        input.focus = false
    }

    Rectangle {
        anchors.fill: parent
        radius: 16 * control.scale_
        color: backgroundArea.containsMouse && !control.isSearching ? "#DCDDDE" : "#F4F6F7"
    }
    MouseArea {
        id: backgroundArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.IBeamCursor
        onClicked: control.startSearch()
    }
    Image {
        id: searchIcon
        source: "qrc:/resources/search_icon.png"
        width: implicitWidth * control.scale_
        height: implicitHeight * control.scale_
        x: 12 * control.scale_
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: !(control.isSearching && input.text.length > 0)
        text: qsTr("Search Lenses")
        color: "#9A9FA7"
        font.pixelSize: 14 * control.scale_
        font.weight: Font.DemiBold
    }
    TextInput {
        id: input
        anchors.left: searchIcon.right
        anchors.leftMargin: 8 * control.scale_
        anchors.right: clearButton.visible ? clearButton.left : parent.right
        anchors.rightMargin: 8 * control.scale_
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        selectByMouse: true
        activeFocusOnTab: true
        font.pixelSize: 14 * control.scale_
        font.weight: Font.DemiBold
        onActiveFocusChanged: if (activeFocus && !control.isSearching) control.isSearching = true
        // Tab passing through an empty field leaves no search behind (nor its cover).
        Keys.onTabPressed: {
            if (text.length === 0)
                control.stopSearch()
            event.accepted = false
        }
        Keys.onBacktabPressed: {
            if (text.length === 0)
                control.stopSearch()
            event.accepted = false
        }
        Keys.onEscapePressed: {
            if (text.length > 0)
                text = ""
            else
                control.stopSearch()
            event.accepted = true
        }
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            cursorShape: Qt.IBeamCursor
            onClicked: {
                var start = input.selectionStart, end = input.selectionEnd, cursor = input.cursorPosition
                contextMenu.popup()
                input.select(start, end)
                if (start === end)
                    input.cursorPosition = cursor
            }
        }
    }
    IconButton {
        id: clearButton
        visible: control.isSearching
        source: "qrc:/resources/close_search.png"
        anchors.right: parent.right
        anchors.rightMargin: 8 * control.scale_
        anchors.verticalCenter: parent.verticalCenter
        onClicked: control.stopSearch()
    }
    QQC2.Menu {
        id: contextMenu
        readonly property bool hasSelection: input.selectedText.length > 0
        QQC2.MenuItem { text: qsTr("Cut"); enabled: contextMenu.hasSelection; onTriggered: input.cut() }
        QQC2.MenuItem { text: qsTr("Copy"); enabled: contextMenu.hasSelection; onTriggered: input.copy() }
        QQC2.MenuItem { text: qsTr("Paste"); onTriggered: input.paste() }
        QQC2.MenuItem { text: qsTr("Delete"); enabled: contextMenu.hasSelection; onTriggered: input.remove(input.selectionStart, input.selectionEnd) }
        QQC2.MenuItem {
            text: qsTr("Select All")
            enabled: input.selectedText.length < input.text.length
            onTriggered: input.selectAll()
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 16 * control.scale_
        color: "#1A000000"
        visible: !control.enabled
        MouseArea { anchors.fill: parent; hoverEnabled: true }
    }
}
