import QtQuick 2.15

// The caught keys as caps joined by "+", scrolled to the end; the placeholder
// while there are none.
Flickable {
    id: row
    readonly property real scale_: applicationStore.scaleFactor
    property var keys: []
    property bool showPlaceholder: keys.length === 0
    property string placeholderText: ""
    property real placeholderOpacity: 0.3
    property color placeholderColor: "black"
    property real placeholderPixelSize: 15
    property int placeholderWeight: Font.DemiBold
    property bool editorActive: false
    property color plusColor: "#99000100"

    interactive: false
    clip: true
    contentWidth: caps.width
    contentHeight: height
    contentX: Math.max(0, contentWidth - width)
    implicitHeight: 20 * scale_

    Text {
        objectName: "keysPlaceholder"
        visible: row.showPlaceholder
        anchors.verticalCenter: parent.verticalCenter
        text: row.placeholderText
        color: row.placeholderColor
        opacity: row.placeholderOpacity
        font.pixelSize: row.placeholderPixelSize * row.scale_
        font.weight: row.placeholderWeight
    }
    Row {
        id: caps
        visible: !row.showPlaceholder
        spacing: 4 * row.scale_
        anchors.verticalCenter: parent.verticalCenter
        Repeater {
            model: row.showPlaceholder ? [] : row.keys
            Row {
                spacing: 4 * row.scale_
                Text {
                    visible: index > 0
                    text: "+"
                    color: row.plusColor
                    font.pixelSize: 15 * row.scale_
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    height: 20 * row.scale_
                    width: capText.implicitWidth + 10 * row.scale_
                    radius: 3 * row.scale_
                    opacity: 0.9
                    color: row.editorActive ? "#0DADFF" : "#434A54"
                    Text {
                        id: capText
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 15 * row.scale_
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
}
