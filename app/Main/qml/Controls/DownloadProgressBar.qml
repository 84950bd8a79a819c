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
                objectName: "stripes"
                visible: control.running
                property real shift: -3 * control.scale_
                // One cell more on the left: the slant moves each stripe's foot to the right.
                x: shift - 12 * control.scale_
                spacing: 0
                Repeater {
                    model: Math.ceil(fill.width / (12 * control.scale_)) + 3
                    Item {
                        width: 12 * control.scale_
                        height: fill.height
                        // Parallelograms 8 of the lighter blue wide in each 12, 4 of the
                        // fill's blue between: slanted by a shear, so every row keeps those widths.
                        Rectangle {
                            width: 8 * control.scale_
                            height: fill.height
                            color: "#3DBDFF"
                            antialiasing: true
                            transform: Matrix4x4 {
                                matrix: Qt.matrix4x4(1, -0.577, 0, 0.577 * fill.height,
                                                     0, 1, 0, 0,
                                                     0, 0, 1, 0,
                                                     0, 0, 0, 1)
                            }
                        }
                    }
                }
            }
            Timer {
                objectName: "stripeTimer"
                interval: 30
                repeat: true
                running: control.running && control.visible
                onTriggered: {
                    const step = control.scale_
                    stripes.shift = stripes.shift + step > -3 * step ? -14 * step : stripes.shift + step
                }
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
