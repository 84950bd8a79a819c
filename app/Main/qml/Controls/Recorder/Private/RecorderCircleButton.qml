import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../Focus"

// The recorder's and previewer's round icon button.
Button {
    id: control

    property color backgroundColor: "#161716"
    property color hoverColor: "#4CFFFFFF"
    property url iconSource
    property real diameter: 32
    readonly property real scaleFactor: applicationStore.scaleFactor

    implicitWidth: diameter * scaleFactor
    implicitHeight: diameter * scaleFactor
    padding: 0
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    hoverEnabled: true
    scale: pressed ? 0.9 : 1

    Behavior on scale { NumberAnimation { duration: 25 } }

    background: Rectangle {
        radius: width / 2
        color: control.hovered && !control.pressed ? control.hoverColor : control.backgroundColor
        FocusRing { target: parent; shown: control.visualFocus; targetRadius: parent.radius }
    }

    contentItem: Item {
        Image {
            anchors.centerIn: parent
            source: control.iconSource
            width: sourceSize.width * control.scaleFactor
            height: sourceSize.height * control.scaleFactor
        }
    }
}
