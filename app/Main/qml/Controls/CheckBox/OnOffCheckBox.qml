import QtQuick 2.15
import "../Focus"

// An on/off switch: a track with a sliding knob and the word On or Off.
Item {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property bool checked: false
    property bool toggleOnClick: true
    signal clicked()

    implicitWidth: track.width + 10 * scale_ + word.implicitWidth
    implicitHeight: Math.max(track.height, word.implicitHeight)

    Rectangle {
        id: track
        width: 44 * control.scale_
        height: 20 * control.scale_
        radius: height / 2
        anchors.verticalCenter: parent.verticalCenter
        color: control.checked ? "#0DADFF" : "#CCCCCC"
        opacity: control.enabled ? 1 : 0.7
        Rectangle {
            id: knob
            width: 10 * control.scale_
            height: width
            radius: width / 2
            color: "white"
            anchors.verticalCenter: parent.verticalCenter
            x: control.checked ? track.width - width - 5 * control.scale_ : 5 * control.scale_
            Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.OutBack } }
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "#80808080"
            visible: !control.enabled
        }
    }
    Text {
        id: word
        anchors.left: track.right
        anchors.leftMargin: 10 * control.scale_
        anchors.verticalCenter: parent.verticalCenter
        text: control.checked ? qsTr("On") : qsTr("Off")
        color: control.checked ? "#0DADFF" : "black"
        font.pixelSize: 15 * control.scale_
        font.weight: Font.Medium
    }
    MouseArea {
        anchors.fill: parent
        enabled: control.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: control.press()
    }
    // Tab reaches it; Space, Return or Enter press it as a click does.
    activeFocusOnTab: enabled
    Keys.onSpacePressed: press()
    Keys.onReturnPressed: press()
    Keys.onEnterPressed: press()
    function press() {
        if (toggleOnClick)
            checked = !checked
        clicked()
    }
    FocusRing {}
}
