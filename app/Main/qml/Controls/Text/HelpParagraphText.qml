import QtQuick 2.15

// A numbered paragraph of the how-to-use sheet: a blue number circle, a header,
// an optional text, an optional command to select or copy (with an optional one to run
// once before it, under its own line of text) and an optional example beside a blue bar.
Item {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property string number: ""
    property string header: ""
    property string text: ""
    property string example: ""
    property string command: ""
    property string onceCommand: ""
    property string onceText: ""
    // The line before the command, when a once-command comes first.
    property string commandLead: ""
    readonly property alias commandItem: commandText
    readonly property alias onceCommandItem: onceCommandText
    property alias commandTabHandler: commandText.tabHandler

    implicitHeight: Math.max(circle.height, column.y + column.height)

    Rectangle {
        id: circle
        width: 36 * control.scale_
        height: width
        radius: width / 2
        color: "#0DADFF"
        Text {
            anchors.centerIn: parent
            text: control.number
            color: "white"
            font.pixelSize: 22 * control.scale_
            font.bold: true
        }
    }
    Column {
        id: column
        anchors.left: circle.right
        anchors.leftMargin: 12 * control.scale_
        anchors.right: parent.right
        y: control.text.length === 0 ? (circle.height - headerText.height) / 2 : 4 * control.scale_
        spacing: 7 * control.scale_
        Text {
            id: headerText
            width: parent.width
            text: control.header
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14 * control.scale_
            font.bold: true
        }
        Text {
            width: parent.width
            visible: control.text.length > 0
            text: control.text
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14 * control.scale_
            lineHeightMode: Text.FixedHeight
            lineHeight: 22 * control.scale_
        }
        Text {
            width: parent.width
            visible: control.onceCommand.length > 0 && control.onceText.length > 0
            text: control.onceText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14 * control.scale_
        }
        CommandText {
            id: onceCommandText
            objectName: "paragraphOnceCommand"
            width: parent.width
            visible: control.onceCommand.length > 0
            copyBelow: true
            command: control.onceCommand
            tabHandler: commandText.tabHandler
        }
        Text {
            width: parent.width
            visible: control.onceCommand.length > 0 && control.commandLead.length > 0
            text: control.commandLead
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 14 * control.scale_
        }
        CommandText {
            id: commandText
            objectName: "paragraphCommand"
            width: parent.width
            visible: control.command.length > 0
            copyBelow: true
            command: control.command
        }
        Item {
            width: parent.width
            visible: control.example.length > 0
            height: exampleText.height
            Rectangle { width: 6 * control.scale_; height: parent.height; color: "#0DADFF" }
            Text {
                id: exampleText
                x: 18 * control.scale_
                width: parent.width - x
                text: control.example
                textFormat: Text.PlainText
                wrapMode: Text.Wrap  // long paths break anywhere
                font.italic: true
                color: "#0DADFF"
                font.pixelSize: 14 * control.scale_
                lineHeightMode: Text.FixedHeight
                lineHeight: 22 * control.scale_
            }
        }
    }
}
