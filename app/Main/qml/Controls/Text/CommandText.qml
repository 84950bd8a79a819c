import QtQuick 2.15
import "../Button"

// A shell command the user runs by hand: laid out whole in a box (lines break only
// between its words, an option stays with its value, each broken line ends in the
// shell's continuation), selectable with the mouse and the keyboard, and a button
// that copies it as one line.
Rectangle {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property string command: ""
    // Light text on a dark page, dark text on a light card.
    property bool onDark: false
    readonly property alias commandEdit: edit
    readonly property alias copyButton: copyButton
    readonly property string shownText: layOut(command, edit.width)
    property real padding: 10 * scale_
    // The button beside the text, or under it where the lines need the whole width.
    property bool copyBelow: false
    // Where Tab and Shift+Tab go from the button, for a sheet that keeps them on itself:
    // a function (item, step); none: the window's order.
    property var tabHandler: null

    implicitWidth: 400 * scale_
    implicitHeight: (copyBelow ? edit.implicitHeight + padding / 2 + copyButton.height
                               : Math.max(edit.implicitHeight, copyButton.height)) + 2 * padding
    radius: 8 * scale_
    color: onDark ? "#26FFFFFF" : "#EDF8FE"

    // The command's words; quoted parts ('...' or "...") stay in their word.
    function words(text) {
        var result = []
        var word = ""
        var quote = ""
        for (var i = 0; i < text.length; ++i) {
            var c = text.charAt(i)
            if (quote.length > 0) {
                if (c === quote)
                    quote = ""
            } else if (c === "'" || c === "\"") {
                quote = c
            } else if (c === " ") {
                if (word.length > 0)
                    result.push(word)
                word = ""
                continue
            }
            word += c
        }
        if (word.length > 0)
            result.push(word)
        return result
    }
    // Words joined into lines no wider than `width`; "--option value" is never split.
    function layOut(text, width) {
        var list = words(text)
        var groups = []
        for (var i = 0; i < list.length; ++i) {
            if (list[i].indexOf("--") === 0 && i + 1 < list.length && list[i + 1].indexOf("-") !== 0) {
                groups.push(list[i] + " " + list[i + 1])
                ++i
            } else {
                groups.push(list[i])
            }
        }
        if (groups.length === 0 || width <= 0)
            return text
        var lines = []
        var line = groups[0]
        for (var g = 1; g < groups.length; ++g) {
            var longer = line + " " + groups[g]
            if (metrics.advanceWidth(longer + " \\") <= width) {
                line = longer
            } else {
                lines.push(line + " \\")
                line = "  " + groups[g]
            }
        }
        lines.push(line)
        return lines.join("\n")
    }

    FontMetrics {
        id: metrics
        font: edit.font
    }
    TextEdit {
        id: edit
        objectName: "commandEdit"
        x: control.padding
        y: control.copyBelow ? control.padding : (control.height - height) / 2
        width: (control.copyBelow ? control.width - control.padding : copyButton.x) - x - control.padding
        text: control.shownText
        textFormat: TextEdit.PlainText
        // Only a word longer than a whole line (a long path) breaks, at its slashes.
        wrapMode: TextEdit.Wrap
        readOnly: true
        selectByMouse: true
        selectByKeyboard: true
        persistentSelection: true
        activeFocusOnTab: false
        color: control.onDark ? "white" : "#0A5C87"
        selectionColor: "#0DADFF"
        selectedTextColor: "white"
        font.family: "DejaVu Sans Mono"
        font.pixelSize: 13 * control.scale_
        // A click elsewhere in the window does not leave a half-seen selection behind.
        onActiveFocusChanged: if (!activeFocus) deselect()
    }
    // The one-line command for the clipboard (the visible text has continuations).
    TextEdit {
        id: clipboardText
        visible: false
        text: control.command
        textFormat: TextEdit.PlainText
    }
    Button {
        id: copyButton
        objectName: "copyCommandButton"
        property bool justCopied: false
        x: control.width - width - control.padding
        y: control.copyBelow ? control.height - height - control.padding : (control.height - height) / 2
        implicitHeight: 30 * control.scale_
        // As wide for "Copied" as for "Copy": the command's lines do not move.
        width: Math.max(implicitWidth, 84 * control.scale_)
        padding: 6 * control.scale_
        leftPadding: 12 * control.scale_
        rightPadding: 12 * control.scale_
        fontPixelSize: 13
        backgroundColor: "#0DADFF"
        text: justCopied ? qsTr("Copied") : qsTr("Copy")
        Keys.onTabPressed: {
            if (control.tabHandler)
                control.tabHandler(copyButton, 1)
            else
                event.accepted = false
        }
        Keys.onBacktabPressed: {
            if (control.tabHandler)
                control.tabHandler(copyButton, -1)
            else
                event.accepted = false
        }
        onClicked: {
            clipboardText.selectAll()
            clipboardText.copy()
            clipboardText.deselect()
            justCopied = true
            copiedTimer.restart()
        }
        Timer {
            id: copiedTimer
            interval: 2000
            onTriggered: copyButton.justCopied = false
        }
    }
}
