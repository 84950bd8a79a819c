import QtQuick 2.15
import "../Button"
import "../Focus"

// The call coach mark under the preview: a blue pill pointing up with a "Show
// Me How" button, and a "Remind me later" line that switches it off.
Item {
    id: hint
    readonly property real scale_: applicationStore.scaleFactor
    property bool shown: false
    signal sendShowHowToUseRequested()

    visible: shown
    width: shape.width
    height: shape.height + 6 * scale_ + remind.height
    transformOrigin: Item.Top

    onVisibleChanged: if (visible) appearance.restart()

    SequentialAnimation {
        id: appearance
        PropertyAction { target: remind; property: "fadeIn"; value: 0 }
        SpringAnimation { target: hint; property: "scale"; from: 0; to: 1; spring: 4; damping: 0.3; epsilon: 0.25; duration: 300 }
        NumberAnimation { target: hint; property: "scale"; to: 1; duration: 300; easing.type: Easing.OutQuart }
        NumberAnimation { target: remind; property: "fadeIn"; to: 1; duration: 400 }
    }

    HintShape {
        id: shape
        pillWidth: 414 * hint.scale_
        pillHeight: 36 * hint.scale_
        color: "#0DADFF"
        pointOnTop: true
        Text {
            x: 18 * hint.scale_
            y: shape.pillTop + (shape.pillHeight - height) / 2
            text: qsTr("Go live or video chat with this Lens!")
            color: "white"
            font.bold: true
            font.pixelSize: 14 * hint.scale_
        }
        Button {
            objectName: "showMeHowButton"
            anchors.right: parent.right
            anchors.rightMargin: 4 * hint.scale_
            y: shape.pillTop + (shape.pillHeight - height) / 2
            height: 28 * hint.scale_
            text: qsTr("Show Me How")
            textColor: "#0DADFF"
            backgroundColor: "white"
            hoverColor: "#CEEEFF"
            onClicked: hint.sendShowHowToUseRequested()
        }
    }
    Item {
        id: remind
        objectName: "remindLater"
        anchors.top: shape.bottom
        anchors.topMargin: 6 * hint.scale_
        anchors.horizontalCenter: parent.horizontalCenter
        width: remindRow.width
        height: remindRow.height
        // The fade-in scales the line's own 40 % (100 % while hovered), which it keeps after.
        property real fadeIn: 1
        opacity: fadeIn * (remindArea.containsMouse ? 1 : 0.4)
        Row {
            id: remindRow
            spacing: 4 * hint.scale_
            Image {
                source: "qrc:/resources/remind_close_icon.png"
                width: implicitWidth * hint.scale_
                height: implicitHeight * hint.scale_
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: qsTr("Remind me later")
                color: "white"
                font.bold: true
                font.underline: true
                font.pixelSize: 10 * hint.scale_
            }
        }
        MouseArea {
            id: remindArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: applicationStore.showMakeCallHint = false
        }
        activeFocusOnTab: true
        Keys.onSpacePressed: applicationStore.showMakeCallHint = false
        Keys.onReturnPressed: applicationStore.showMakeCallHint = false
        Keys.onEnterPressed: applicationStore.showMakeCallHint = false
        FocusRing {}
    }
}
