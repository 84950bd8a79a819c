import QtQuick 2.15

// The keyboard's focus on a control: a dark blue ring just outside it with a
// white line inside, seen on light and dark grounds and on blue buttons alike.
Rectangle {
    id: ring
    objectName: "focusRing"
    property Item target: parent
    property bool shown: target ? target.activeFocus : false
    readonly property real scale_: applicationStore.scaleFactor
    property real gap: 3 * scale_
    property real targetRadius: 0

    x: -gap
    y: -gap
    width: target ? target.width + 2 * gap : 0
    height: target ? target.height + 2 * gap : 0
    radius: targetRadius > 0 ? targetRadius + gap : 0
    color: "transparent"
    border.color: "#1451C8"
    border.width: 2 * scale_
    visible: shown
    z: 1000
    Rectangle {
        anchors.fill: parent
        anchors.margins: ring.border.width
        radius: Math.max(0, ring.radius - ring.border.width)
        color: "transparent"
        border.color: "white"
        border.width: Math.max(1, ring.scale_)
    }
}
