import QtQuick 2.15
import "../Focus"

// A caption with an optional help mark whose styled tooltip shows its help
// text while hovered.
Item {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property alias text: caption.text
    property string helpText: ""
    readonly property alias helpHovered: helpArea.containsMouse
    readonly property alias toolTip: toolTip

    implicitWidth: caption.implicitWidth + (helpMark.visible ? 16 * scale_ + helpMark.width : 0)
    implicitHeight: Math.max(caption.implicitHeight, helpMark.visible ? helpMark.height : 0)

    Text {
        id: caption
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        font.pixelSize: 15 * control.scale_
        font.weight: Font.DemiBold
        color: "black"
    }
    Rectangle {
        id: helpMark
        objectName: "helpMark"
        visible: control.helpText.length > 0
        anchors.left: caption.right
        anchors.leftMargin: 16 * control.scale_
        anchors.verticalCenter: parent.verticalCenter
        width: 22 * control.scale_
        height: width
        radius: width / 2
        color: "#D8D8D8"
        Image {
            anchors.centerIn: parent
            source: "qrc:/resources/question_mark.png"
            width: implicitWidth * control.scale_
            height: implicitHeight * control.scale_
        }
        MouseArea {
            id: helpArea
            anchors.fill: parent
            hoverEnabled: true
        }
        // Tab reaches the mark, which shows its help while it has the focus.
        activeFocusOnTab: visible
        FocusRing { targetRadius: helpMark.radius }
        StyledToolTip {
            id: toolTip
            text: control.helpText
            showWhen: helpArea.containsMouse || helpMark.activeFocus
        }
    }
}
