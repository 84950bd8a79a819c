import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as QQC2
import Controls 1.0

// The first start's two sub-pages, swiped or stepped with Previous / Next;
// Finish on the last one asks the window for the main page.
Page {
    id: page
    readonly property real scale_: applicationStore.scaleFactor
    readonly property alias currentIndex: swipe.currentIndex
    readonly property bool onLastPage: swipe.currentIndex === swipe.count - 1
    signal finishOnboardingRequested()

    background: Rectangle { color: "#2B313B" }

    Image {
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        source: "qrc:/resources/welcome_page_art.png"
        width: sourceSize.width * page.scale_
        height: sourceSize.height * page.scale_
        opacity: swipe.currentIndex === 0 ? 1 : 0.2
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    QQC2.SwipeView {
        id: swipe
        objectName: "onboardingSwipe"
        anchors.fill: parent
        OnboardingSubPage {
            title: qsTr("Welcome to Quor Camera!")
            description: qsTr("Wear Velmo Lenses when you stream, record or video chat")
            picture: Image {
                source: "qrc:/resources/logo_shadow.png"
                width: sourceSize.width * page.scale_
                height: sourceSize.height * page.scale_
                anchors.horizontalCenter: parent.horizontalCenter
                y: 0.09 * (page.Window.window ? page.Window.window.height : page.height)
            }
        }
        OnboardingSubPage {
            id: cameraSubPage
            objectName: "cameraSubPage"
            title: qsTr("Using Quor Camera is easy")
            contentBottom: footer.y
            // On Linux other apps see the camera only through a v4l2loopback device: the
            // commands that install its module, make it and feed it, each to select or copy whole.
            description: Qt.platform.os === "linux"
                ? ""
                : qsTr("1. Close any active video or streaming apps \n2. Reopen the app and select \"Quor Camera\" in settings")
            details: Qt.platform.os === "linux" ? loopbackSteps : null
            picture: Image {
                objectName: "connectCameraPicture"
                source: "qrc:/resources/connect_camera_art.png"
                width: 0.956 * page.width
                // Fitted into 0.576 of the height, but ending above the sub-page's title (at most
                // 0.5628 of the height, higher when the steps below it need the room): the whole
                // box would reach 0.621 of the height, over the title's line.
                height: Math.min(0.576 * page.height, cameraSubPage.titleY - y - 0.02 * page.height)
                fillMode: Image.PreserveAspectFit
                anchors.horizontalCenter: parent.horizontalCenter
                y: 0.045 * page.height
            }
        }
    }
    Component {
        id: loopbackSteps
        Column {
            spacing: 8 * page.scale_
            StepText { text: qsTr("1. Install the v4l2loopback module once, then load a device named \"Quor Camera\":") }
            CommandText {
                objectName: "installCommand"
                width: parent.width
                onDark: true
                command: applicationStore.loopbackInstallCommand
            }
            CommandText {
                objectName: "loadCommand"
                width: parent.width
                onDark: true
                command: applicationStore.loopbackLoadCommand
            }
            StepText { text: qsTr("2. Feed it while Quor Camera runs:") }
            CommandText {
                objectName: "feedCommand"
                width: parent.width
                onDark: true
                command: applicationStore.loopbackFeedCommand
            }
            StepText { text: qsTr("3. Select \"Quor Camera\" in your app's camera settings") }
        }
    }
    component StepText: Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        lineHeight: 1.1
        color: "white"
        font.pixelSize: 20 * page.scale_
        font.weight: Font.Medium
    }

    Item {
        id: footer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 0.247 * page.height

        Row {
            id: indicator
            objectName: "pageIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            spacing: 6 * page.scale_
            Repeater {
                model: swipe.count
                Rectangle {
                    width: 6 * page.scale_
                    height: width
                    radius: width / 2
                    color: "white"
                    opacity: index === swipe.currentIndex ? 1 : 0.4
                    Behavior on opacity { NumberAnimation { duration: 100 } }
                }
            }
        }
        Row {
            id: buttons
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16 * page.scale_
            y: footer.height - height - (page.onLastPage ? 0.06 : 0.156) * page.height
            Behavior on y { NumberAnimation { duration: 150 } }
            OnboardingButton {
                id: previousButton
                objectName: "previousButton"
                visible: swipe.currentIndex > 0
                text: qsTr("Previous")
                hoverIconSource: "qrc:/resources/onboarding_prev.png"
                hoverIconAtLeft: true
                onClicked: swipe.decrementCurrentIndex()
            }
            OnboardingButton {
                id: nextButton
                objectName: "nextButton"
                text: page.onLastPage ? qsTr("Finish") : qsTr("Next")
                backgroundColor: page.onLastPage ? "transparent" : "white"
                borderColor: page.onLastPage ? "#4CFFFFFF" : "transparent"
                textColor: page.onLastPage ? "white" : "black"
                hoverIconSource: page.onLastPage ? "qrc:/resources/onboarding_finish.png" : "qrc:/resources/onboarding_next.png"
                onClicked: {
                    if (page.onLastPage)
                        page.finishOnboardingRequested()
                    else
                        swipe.incrementCurrentIndex()
                }
            }
        }
    }
}
