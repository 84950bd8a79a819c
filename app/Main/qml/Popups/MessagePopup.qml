import QtQuick 2.15
import QtQuick.Controls 2.15
import Optrell 1.0

// The transient message banner at the top of the window, below its menu bar
// (`topClearance`) and no wider than `maxWidth` (the window's width), its text wrapped
// to be read whole. It stays for 900 ms plus 45 ms a
// character of its text, or until clicked.
Popup {
    id: banner

    property int messageType: MessageType.Info
    property string text: ""
    readonly property real scaleFactor: applicationStore.scaleFactor
    readonly property bool hasIcon: messageType !== MessageType.Info
    readonly property int baseDurationMs: 900
    readonly property int durationPerCharacterMs: 45
    property real topClearance: 0
    property real maxWidth: 1e6
    readonly property real baseWidth: (hasIcon ? 74 : 38) * scaleFactor

    function showMessage(message, type) {
        text = message
        messageType = type
        open()
    }

    function displayDuration() {
        return baseDurationMs + durationPerCharacterMs * text.length
    }

    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: topClearance + 4 * scaleFactor
    padding: 0
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    width: Math.min(textMetrics.advanceWidth, maxWidth - baseWidth) + baseWidth
    height: messageText.implicitHeight + 16 * scaleFactor

    // A new message while shown keeps the running time.
    onVisibleChanged: {
        hideTimer.interval = displayDuration()
        hideTimer.restart()
    }

    Timer {
        id: hideTimer
        objectName: "hideTimer"
        onTriggered: banner.close()
    }

    background: Rectangle {
        radius: 16 * banner.scaleFactor
        color: {
            switch (banner.messageType) {
            case MessageType.Warning: return "#EC3A54"
            case MessageType.Success: return "#7BD321"
            case MessageType.Hint: return "#FF8A01"
            default: return "#0DADFF"
            }
        }
    }

    contentItem: Item {
        Image {
            objectName: "messageIcon"
            anchors.left: parent.left
            anchors.leftMargin: 19 * banner.scaleFactor
            anchors.verticalCenter: parent.verticalCenter
            visible: banner.hasIcon
            source: banner.messageType === MessageType.Success ? "qrc:/resources/success_icon.png"
                                                               : "qrc:/resources/warning.png"
            width: sourceSize.width * banner.scaleFactor
            height: sourceSize.height * banner.scaleFactor
        }

        // The text's width on one line; longer lines wrap (a long path anywhere).
        TextMetrics {
            id: textMetrics
            font: messageText.font
            text: banner.text
        }
        Text {
            id: messageText
            objectName: "messageText"
            anchors.left: parent.left
            anchors.leftMargin: (banner.hasIcon ? 60 : 19) * banner.scaleFactor
            anchors.verticalCenter: parent.verticalCenter
            width: Math.ceil(banner.width - banner.baseWidth)
            wrapMode: Text.Wrap
            text: banner.text
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 15 * banner.scaleFactor
            font.weight: Font.DemiBold
        }

        MouseArea {
            anchors.fill: parent
            onClicked: banner.close()
        }
    }
}
