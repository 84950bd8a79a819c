import QtQuick 2.15

// A 186 x 46 pill whose hover icon slides in from 20 to 10 off one end.
Button {
    id: control
    property url hoverIconSource
    property bool hoverIconAtLeft: false
    width: 186 * scale_
    height: 46 * scale_
    radius: 23 * scale_
    backgroundColor: "transparent"
    hoverColor: backgroundColor
    borderColor: "#4CFFFFFF"

    Image {
        id: hoverIcon
        source: control.hoverIconSource
        width: sourceSize.width * control.scale_
        height: sourceSize.height * control.scale_
        anchors.verticalCenter: parent.verticalCenter
        property real edgeOffset: (control.hovered ? 10 : 20) * control.scale_
        x: control.hoverIconAtLeft ? edgeOffset : control.width - width - edgeOffset
        opacity: control.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: control.hovered ? 300 : 150 } }
        Behavior on edgeOffset { NumberAnimation { duration: 300 } }
    }
}
