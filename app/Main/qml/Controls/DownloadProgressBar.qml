import QtQuick 2.15

// A download's progress: a track with a blue fill of received / total (kept
// within the track when more bytes arrive than announced), moving stripes while
// it runs, the percentage and the megabytes below.
Item {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property real bytesReceived: 0
    property real bytesTotal: 0
    readonly property real fraction: bytesTotal > 0 ? Math.min(Math.max(bytesReceived / bytesTotal, 0), 1) : 0
    readonly property bool running: fraction > 0 && fraction < 1
    readonly property string percentText: bytesTotal > 0 ? Math.round(fraction * 100) + " %" : ""
    readonly property string sizeText: bytesTotal > 0
        ? Math.round(bytesReceived / 1048576) + " MB / " + Math.round(bytesTotal / 1048576) + " MB" : ""

    implicitHeight: 30 * scale_

    Rectangle {
        id: track
        width: parent.width
        height: 8 * control.scale_
        radius: 8 * control.scale_
        color: "#EAEDEF"
        Rectangle {
            id: fill
            objectName: "fill"
            width: track.width * control.fraction
            height: parent.height
            radius: parent.radius
            color: "#0DADFF"
            clip: true
            Row {
                id: stripes
                visible: control.running
                property real shift: -3
                x: shift
                spacing: 0
                Repeater {
                    model: Math.ceil(fill.width / (12 * control.scale_)) + 2
                    Item {
                        width: 12 * control.scale_
                        height: fill.height
                        Rectangle {
                            width: 4 * control.scale_
                            height: fill.height * 1.5
                            color: "#3DBDFF"
                            rotation: 30
                            anchors.centerIn: parent
                        }
                    }
                }
            }
            Timer {
                interval: 30
                repeat: true
                running: control.running && control.visible
                onTriggered: stripes.shift = stripes.shift + 1 > -3 ? -14 : stripes.shift + 1
            }
        }
    }
    Text {
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        text: control.percentText
        color: "#898C91"
        font.pixelSize: 14 * control.scale_
        font.bold: true
    }
    Text {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        text: control.sizeText
        color: "#898C91"
        font.pixelSize: 14 * control.scale_
        font.bold: true
    }
}
