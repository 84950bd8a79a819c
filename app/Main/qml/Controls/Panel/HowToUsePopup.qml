import QtQuick 2.15
import "../Button"
import "../Text"
import ".."

// The sheet that explains picking the virtual camera in another application.
// It covers the window, swallows the wheel and hover, and any click hides it.
Rectangle {
    id: sheet
    readonly property real scale_: applicationStore.scaleFactor
    // Other apps reach the camera differently on Linux (see the paragraphs).
    readonly property bool onLinux: Qt.platform.os === "linux"
    color: "#E6000000"
    visible: false

    function show() {
        visible = true
        forceActiveFocus()
    }
    function hide() {
        visible = false
        focus = false
    }
    // Whether (x, y) of `item` lies on one of the commands shown.
    function onCommand(item, x, y) {
        var commands = [loadStep.onceCommandItem, loadStep.commandItem, feedStep.commandItem]
        for (var i = 0; i < commands.length; ++i) {
            var command = commands[i]
            if (!command.visible)
                continue
            var p = item.mapToItem(command, x, y)
            if (p.x >= 0 && p.y >= 0 && p.x < command.width && p.y < command.height)
                return true
        }
        return false
    }
    // The stops of Tab while it covers the window, in order; Tab stays on it.
    readonly property var tabStops: onLinux ? [sheet, closeButton, loadStep.onceCommandItem.copyButton,
                                               loadStep.commandItem.copyButton, feedStep.commandItem.copyButton]
                                            : [sheet, closeButton]
    function moveFocus(from, step) {
        var index = tabStops.indexOf(from)
        var next = tabStops[(index + step + tabStops.length) % tabStops.length]
        next.forceActiveFocus(step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        if (next !== sheet && next !== closeButton)
            flick.showItem(next)
    }
    Keys.onEscapePressed: hide()
    Keys.onTabPressed: moveFocus(sheet, 1)
    Keys.onBacktabPressed: moveFocus(sheet, -1)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: wheel.accepted = true
        onClicked: sheet.hide()
    }
    Button {
        id: closeButton
        objectName: "closeButton"
        Keys.onTabPressed: sheet.moveFocus(closeButton, 1)
        Keys.onBacktabPressed: sheet.moveFocus(closeButton, -1)
        x: 18 * sheet.scale_
        y: 8 * sheet.scale_
        height: 32 * sheet.scale_
        implicitHeight: height
        padding: 6 * sheet.scale_
        radius: 4 * sheet.scale_
        text: qsTr("Close")
        backgroundColor: "transparent"
        hoverColor: "#4CFFFFFF"
        iconItem: Image {
            source: "qrc:/resources/close_page.png"
            width: sourceSize.width * sheet.scale_
            height: sourceSize.height * sheet.scale_
        }
        onClicked: sheet.hide()
    }
    Rectangle {
        id: card
        objectName: "card"
        anchors.centerIn: parent
        // On Linux it holds the commands to copy, each line whole: wider where the window allows.
        width: sheet.onLinux ? Math.max(540 * sheet.scale_, Math.min(800 * sheet.scale_, sheet.width - 80 * sheet.scale_))
                             : 540 * sheet.scale_
        height: Math.min(0.8 * sheet.height, content.height)
        radius: 20 * sheet.scale_
        color: "white"
        clip: true
        FixedFlickable {
            id: flick
            objectName: "cardFlickable"
            anchors.fill: parent
            contentHeight: content.height
            // Scrolls the least that shows `item` whole.
            function showItem(item) {
                var top = item.mapToItem(content, 0, 0).y
                if (top < contentY)
                    contentY = top
                else if (top + item.height > contentY + height)
                    contentY = Math.min(top + item.height - height, contentHeight - height)
            }
            Column {
                id: content
                x: 18 * sheet.scale_
                width: card.width - 36 * sheet.scale_
                Item { width: 1; height: 24 * sheet.scale_ }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: qsTr("How to use Lenses with other apps")
                    font.bold: true
                    font.pixelSize: 20 * sheet.scale_
                }
                Item { width: 1; height: 24 * sheet.scale_ }
                AnimatedImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 504 * sheet.scale_
                    height: 258 * sheet.scale_
                    fillMode: Image.PreserveAspectFit
                    source: sheet.visible ? "qrc:/resources/how_to_use.gif" : ""
                }
                Item { width: 1; height: 16 * sheet.scale_ }
                Column {
                    width: parent.width
                    spacing: 32 * sheet.scale_
                    // On Linux other apps see the camera only through a v4l2loopback
                    // device that the camera host feeds.
                    HelpParagraphText {
                        id: loadStep
                        objectName: "loadStep"
                        width: parent.width
                        number: "1"
                        header: sheet.onLinux ? qsTr("Load a loopback camera device")
                                              : qsTr("Reopen your favorite webcam app")
                        text: sheet.onLinux
                            ? qsTr("On Linux, other apps see Quor Camera through a v4l2loopback device.")
                            : qsTr("You'll need to close and then re-open your webcam app of choice in order to see Quor Camera in the list of camera options.")
                        onceText: qsTr("Install its kernel module once:")
                        onceCommand: sheet.onLinux ? applicationStore.loopbackInstallCommand : ""
                        commandLead: qsTr("Then load one named Quor Camera, as root, with:")
                        command: sheet.onLinux ? applicationStore.loopbackLoadCommand : ""
                        commandTabHandler: sheet.moveFocus
                        example: sheet.onLinux
                            ? ""
                            : qsTr("For example, close and reopen Skype or OBS to see Quor Camera as a selectable camera.")
                    }
                    HelpParagraphText {
                        id: feedStep
                        objectName: "feedStep"
                        width: parent.width
                        number: "2"
                        header: sheet.onLinux ? qsTr("Feed it with the camera host")
                                              : qsTr("Choose Quor Camera in the app settings")
                        text: sheet.onLinux
                            ? qsTr("While Quor Camera runs, the camera host writes its frames to that device:")
                            : qsTr("Open your webcam app's settings and choose Quor Camera as a web-camera.")
                        command: sheet.onLinux ? applicationStore.loopbackFeedCommand : ""
                        commandTabHandler: sheet.moveFocus
                        example: sheet.onLinux
                            ? qsTr("Then choose \"Quor Camera\" in your webcam app's camera settings: in OBS, add a Video Capture Device (V4L2) source and choose \"Quor Camera\".")
                            : qsTr("For example, if you are using Skype, go to \"Audio & Video Settings\" or if you are using OBS, go to Video Capture Device settings and choose \"Quor Camera\" under the Camera field.")
                    }
                    HelpParagraphText {
                        width: parent.width
                        number: "3"
                        header: qsTr("Now go live, video chat, or just have fun with Lenses!")
                    }
                }
                Item { width: 1; height: 24 * sheet.scale_ }
            }
        }
        // Clicks on the card hide the sheet too; presses still reach the scrolling, and
        // those on a command select its text or copy it instead.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            propagateComposedEvents: true
            onPressed: mouse.accepted = !sheet.onCommand(this, mouse.x, mouse.y)
            onClicked: sheet.hide()
        }
    }
}
