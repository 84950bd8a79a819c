import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import "../Focus"

// The base of the button family: a coloured background that lightens while
// hovered, an optional icon item before the text, a small press scale. Tab
// reaches it (a click does not take the focus from an editor): a ring just
// outside it shows the keyboard's focus, and Space, Return or Enter press it.
QQC2.Button {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property color backgroundColor: "#4C000000"
    property color hoverColor: Qt.lighter(backgroundColor, 1.2)
    property color borderColor: "transparent"
    property int borderWidth: 2
    property color textColor: "white"
    property real radius: height / 2
    property Item iconItem: null
    property bool centered: true
    property int fontWeight: Font.DemiBold
    property real fontPixelSize: 14

    implicitHeight: 46 * scale_
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    padding: 11 * scale_
    spacing: 11 * scale_
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    font.pixelSize: fontPixelSize * scale_
    font.weight: fontWeight
    scale: down ? 0.9 : 1
    Behavior on scale { NumberAnimation { duration: 25 } }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            spacing: control.text.length > 0 && control.iconItem ? control.spacing : 0
            anchors.verticalCenter: parent.verticalCenter
            x: control.centered ? (parent.width - width) / 2 : 0
            Item {
                id: iconHolder
                visible: control.iconItem !== null
                width: control.iconItem ? control.iconItem.width : 0
                height: control.iconItem ? control.iconItem.height : 0
                anchors.verticalCenter: parent.verticalCenter
                Component.onCompleted: control.placeIcon()
            }
            Text {
                id: label
                visible: control.text.length > 0
                text: control.text
                textFormat: Text.PlainText
                font: control.font
                color: control.textColor
                opacity: control.enabled ? 1 : 0.3
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        objectName: "buttonBackground"
        radius: control.radius
        color: control.hovered && !control.pressed ? control.hoverColor : control.backgroundColor
        border.color: control.borderColor
        border.width: control.borderColor.a > 0 ? control.borderWidth * control.scale_ : 0
        FocusRing {
            target: parent
            shown: control.visualFocus
            targetRadius: control.radius
        }
    }

    function placeIcon() {
        if (iconItem)
            iconItem.parent = iconHolder
    }
    onIconItemChanged: placeIcon()
}
