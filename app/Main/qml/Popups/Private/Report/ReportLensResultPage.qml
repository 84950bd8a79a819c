import QtQuick 2.15
import BusyIndicator 1.0

// The report on its way (a spinner), or how it went.
Item {
    id: page

    readonly property real scale_: applicationStore.scaleFactor
    property bool busy: false
    property string text: ""

    BusyIndicator {
        objectName: "busyIndicator"
        anchors.centerIn: parent
        width: 128 * page.scale_
        height: width
        visible: page.busy
    }

    Text {
        objectName: "resultText"
        anchors.fill: parent
        visible: !page.busy
        text: page.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 22 * page.scale_
    }
}
