import QtQuick 2.15
import QtGraphicalEffects 1.15
import Style 1.0
import "../Button"
import "../Links.js" as Links

// The authoring tool's banner at the bottom of the main page, with its looping
// clip (a still where no media backend plays it).
Item {
    id: banner
    readonly property real scale_: applicationStore.scaleFactor
    property url clipSource: "qrc:/resources/banner_video.avi"
    height: 170 * scale_
    visible: applicationStore.showVorncraftBanner
    enabled: visible

    RectangularGlow {
        visible: GraphicsInfo.api !== GraphicsInfo.Software
        anchors.fill: card
        glowRadius: 10 * banner.scale_
        spread: 0.1
        color: "#1F000000"
        cornerRadius: card.radius + glowRadius
    }
    Rectangle {
        id: card
        anchors.fill: parent
        radius: 14 * banner.scale_
        color: "white"

        Column {
            x: 24 * banner.scale_
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10 * banner.scale_
            Text {
                text: qsTr("Create your own Lenses!")
                font.bold: true
                font.pixelSize: 20 * banner.scale_
            }
            Text {
                objectName: "bannerText"
                // Wrapped by the page's width, which holds the banner and its margins.
                readonly property real pageWidth: banner.parent ? banner.parent.width : banner.width
                width: Math.max(0, Math.min(380 * banner.scale_, pageWidth - 400 * banner.scale_))
                wrapMode: Text.WordWrap
                text: qsTr("With Vorncraft, you can create your own Lenses that can be used in both Quor Camera and Velmo.")
                font.bold: true
                font.pixelSize: 13 * banner.scale_
            }
            Button {
                objectName: "startCreatingButton"
                text: qsTr("Start Creating")
                height: 36 * banner.scale_
                backgroundColor: "#0DADFF"
                hoverColor: "#3DBDFF"
                iconItem: Image {
                    objectName: "studioLogo"
                    source: "qrc:/resources/studio_logo_26x26.png"
                    width: sourceSize.width * banner.scale_
                    height: sourceSize.height * banner.scale_
                }
                onClicked: {
                    Links.openUrl(vorncraftBannerUrl)
                    actionProvider.notifyVorncraftBannerDownloded()
                }
            }
        }
        Item {
            id: clipArea
            anchors.right: parent.right
            anchors.rightMargin: 10 * banner.scale_
            anchors.verticalCenter: parent.verticalCenter
            height: parent.height - 20 * banner.scale_
            width: height * 320 / 212
            Rectangle { id: clipMask; anchors.fill: parent; radius: 10 * banner.scale_; visible: false }
            Rectangle { anchors.fill: parent; radius: 10 * banner.scale_; color: "#2B313B" }
            // The clip's player exists only while the banner shows: the window need not load
            // the media module to start.
            Loader {
                anchors.fill: parent
                active: banner.enabled
                source: "Private/BannerClip.qml"
                onLoaded: {
                    item.mask = clipMask
                    item.source = Qt.binding(function() { return banner.clipSource })
                }
            }
        }
        Image {
            objectName: "closeBanner"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8 * banner.scale_
            source: "qrc:/resources/close_shortcut.png"
            width: sourceSize.width * banner.scale_
            height: sourceSize.height * banner.scale_
            opacity: closeArea.containsMouse ? 1 : 0.3
            MouseArea {
                id: closeArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: applicationStore.showVorncraftBanner = false
            }
        }
    }
}
