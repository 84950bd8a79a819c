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
    Keys.onEscapePressed: hide()
    // While it covers the window, Tab stays on it: the sheet and its close button.
    Keys.onTabPressed: closeButton.forceActiveFocus(Qt.TabFocusReason)
    Keys.onBacktabPressed: closeButton.forceActiveFocus(Qt.BacktabFocusReason)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: wheel.accepted = true
        onClicked: sheet.hide()
    }
    CircleButton {
        id: closeButton
        objectName: "closeButton"
        Keys.onTabPressed: sheet.forceActiveFocus(Qt.TabFocusReason)
        Keys.onBacktabPressed: sheet.forceActiveFocus(Qt.BacktabFocusReason)
        x: 18 * sheet.scale_
        y: 8 * sheet.scale_
        source: "qrc:/resources/close_page.png"
        backgroundColor: "transparent"
        hoverColor: "#4CFFFFFF"
        onClicked: sheet.hide()
    }
    Rectangle {
        id: card
        objectName: "card"
        anchors.centerIn: parent
        width: 540 * sheet.scale_
        height: Math.min(0.8 * sheet.height, content.height)
        radius: 20 * sheet.scale_
        color: "white"
        clip: true
        FixedFlickable {
            id: flick
            objectName: "cardFlickable"
            anchors.fill: parent
            contentHeight: content.height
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
                        width: parent.width
                        number: "1"
                        header: sheet.onLinux ? qsTr("Load a loopback camera device")
                                              : qsTr("Reopen your favorite webcam app")
                        text: sheet.onLinux
                            ? qsTr("On Linux, other apps see Quor Camera through a v4l2loopback device. Load one once, named Quor Camera.")
                            : qsTr("You'll need to close and then re-open your webcam app of choice in order to see Quor Camera in the list of camera options.")
                        example: sheet.onLinux
                            ? qsTr("For example: sudo modprobe v4l2loopback card_label=\"Quor Camera\" exclusive_caps=1")
                            : qsTr("For example, close and reopen Skype or OBS to see Quor Camera as a selectable camera.")
                    }
                    HelpParagraphText {
                        width: parent.width
                        number: "2"
                        header: sheet.onLinux ? qsTr("Feed it with the camera host")
                                              : qsTr("Choose Quor Camera in the app settings")
                        text: sheet.onLinux
                            ? qsTr("While Quor Camera runs, the camera host writes its frames to the loopback device; then choose \"Quor Camera\" in your webcam app's camera settings.")
                            : qsTr("Open your webcam app's settings and choose Quor Camera as a web-camera.")
                        example: sheet.onLinux
                            ? qsTr("For example: %1\nthen in OBS add a Video Capture Device (V4L2) source and choose \"Quor Camera\".").arg(applicationStore.loopbackFeedCommand)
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
        // Clicks on the card hide the sheet too; presses still reach the scrolling.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            propagateComposedEvents: true
            onClicked: sheet.hide()
        }
    }
}
