import QtQuick 2.15
import "../Focus"

// A check box with its caption. With `toggleOnClick` false a click only emits
// clicked(), so `checked` can mirror a store value that changes once the store
// has applied the action.
Item {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property bool checked: true
    property bool toggleOnClick: true
    property alias text: label.text
    readonly property alias hovered: mouseArea.containsMouse
    signal clicked()

    implicitWidth: image.width + (label.text.length > 0 ? 16 * scale_ + label.implicitWidth : 0)
    implicitHeight: Math.max(image.height, label.implicitHeight)

    Image {
        id: image
        anchors.verticalCenter: parent.verticalCenter
        source: control.checked ? "qrc:/resources/checkbox_on.png"
                                : control.hovered ? "qrc:/resources/checkbox_hover.png"
                                                  : "qrc:/resources/checkbox_off.png"
        width: sourceSize.width > 0 ? sourceSize.width * control.scale_ : 20 * control.scale_
        height: sourceSize.height > 0 ? sourceSize.height * control.scale_ : 20 * control.scale_
    }
    Text {
        id: label
        anchors.left: image.right
        anchors.leftMargin: 16 * control.scale_
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        font.pixelSize: 15 * control.scale_
        font.weight: Font.DemiBold
        color: "#000100"
    }
    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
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
