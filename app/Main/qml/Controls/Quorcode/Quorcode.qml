import QtQuick 2.15
import Optrell 1.0
import BusyIndicator 1.0
import "../Button"
import "../Text"
import "../Focus"

// The active lens's scannable code beside the live picture. A click opens it
// into a card with the lens's title, author and actions.
Item {
    id: quorcode

    readonly property real scale_: applicationStore.scaleFactor
    property bool extended: false
    // The height of the live picture, which the open card never exceeds.
    property real previewHeight: 284 * scale_
    readonly property var lens: lensStore.currentLens
    readonly property string lensId: lens ? lens.lensId : invalidLensId
    property bool isFavorite: false
    readonly property bool hovered: hoverArea.containsMouse
    readonly property real fullHeight: 284 * scale_
    readonly property real titleSize: ((fullHeight - height > 50 * scale_) ? 18 : 22) * scale_ * height / fullHeight
    readonly property real contentMargin: Math.min(16 * scale_, 0.056338 * height)
    // 0 before the extended content shows, 1 once title, author and all four buttons are in.
    property real revealStep: 0
    // The size springs open in 300 ms and back in 200 ms (the default epsilon on the way back).
    readonly property real springStrength: extended ? 4 : 5
    readonly property real springEpsilon: extended ? 0.25 : 0.01
    readonly property int springDuration: extended ? 300 : 200

    signal downloadQuorcodeRequested()
    signal reportRequested()

    function readFavorite() {
        isFavorite = lensId !== invalidLensId && lensStore.isLensFavorite(lensId)
    }

    width: (extended ? 218 : 116) * scale_
    height: extended ? Math.min(284 * scale_, previewHeight) : 125 * scale_
    opacity: hovered || extended ? 1 : 0.75

    Behavior on opacity { NumberAnimation { duration: 300 } }
    Behavior on width {
        SpringAnimation {
            spring: quorcode.springStrength; damping: 0.3; epsilon: quorcode.springEpsilon
            duration: quorcode.springDuration
        }
    }
    Behavior on height {
        SpringAnimation {
            spring: quorcode.springStrength; damping: 0.3; epsilon: quorcode.springEpsilon
            duration: quorcode.springDuration
        }
    }

    Component.onCompleted: readFavorite()
    onLensIdChanged: readFavorite()
    onExtendedChanged: {
        if (extended) {
            revealStep = 0
            revealAnimation.restart()
        } else {
            revealAnimation.stop()
            revealStep = 0
        }
    }

    Connections {
        target: lensStore
        function onCurrentLensChanged() { quorcode.readFavorite() }
        function onIsFavoriteChanged(lensId, value) {
            if (lensId === quorcode.lensId)
                quorcode.isFavorite = value
        }
    }

    // After 100 ms title and author fade in, then the buttons one by one (70 ms each).
    SequentialAnimation {
        id: revealAnimation
        PauseAnimation { duration: 100 }
        NumberAnimation { target: quorcode; property: "revealStep"; from: 0; to: 5; duration: 350 }
    }

    Rectangle {
        anchors.fill: parent
        radius: 20 * quorcode.scale_
        color: "#BF15181D"
    }

    MouseArea {
        id: hoverArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: quorcode.extended = !quorcode.extended
    }
    // Tab reaches the code; Space, Return or Enter open or close its card as a click does.
    activeFocusOnTab: true
    Keys.onSpacePressed: extended = !extended
    Keys.onReturnPressed: extended = !extended
    Keys.onEnterPressed: extended = !extended
    FocusRing { targetRadius: 20 * quorcode.scale_ }

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 4 * quorcode.scale_
        source: "qrc:/resources/extend_arrow.png"
        width: sourceSize.width * quorcode.scale_
        height: sourceSize.height * quorcode.scale_
        rotation: quorcode.extended ? 180 : 0
    }

    Item {
        id: codeHolder
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 17 * quorcode.scale_
        width: quorcode.extended ? 0.514084507 * quorcode.height : 100 * quorcode.scale_
        height: width
        scale: !quorcode.extended && quorcode.hovered ? 1.1 : 1
        Behavior on scale { NumberAnimation { duration: 300 } }

        Image {
            anchors.fill: parent
            source: "qrc:/resources/dummy_quorcode.png"
            visible: code.status !== Image.Ready
        }

        Image {
            id: code
            objectName: "quorcodeImage"
            anchors.fill: parent
            source: quorcode.lens ? quorcode.lens.quorcodeUrl : ""
            asynchronous: true
            mipmap: true
            fillMode: Image.PreserveAspectFit
        }

        BusyIndicator {
            anchors.centerIn: parent
            width: 22 * quorcode.scale_
            height: width
            color: "black"
            visible: lensStore.acquiring
        }
    }

    Column {
        id: details
        objectName: "details"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: quorcode.contentMargin
        spacing: 6 * quorcode.scale_
        visible: quorcode.extended
        enabled: quorcode.extended

        Text {
            objectName: "lensTitle"
            width: parent.width
            text: quorcode.lens ? quorcode.lens.title : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.bold: true
            font.pixelSize: Math.max(1, quorcode.titleSize)
            opacity: Math.min(Math.max(quorcode.revealStep, 0), 1)
        }

        AuthorText {
            objectName: "lensAuthor"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            author: quorcode.lens ? quorcode.lens.author : ""
            url: quorcode.lens ? quorcode.lens.authorUrl : ""
            color: "#99D8D8D8"
            opacity: Math.min(Math.max(quorcode.revealStep, 0), 1)
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6 * quorcode.scale_

            Repeater {
                model: [
                    { name: "favoriteButton", toolTip: qsTr("Favorite") },
                    { name: "copyLinkButton", toolTip: qsTr("Copy Lens link") },
                    { name: "downloadButton", toolTip: qsTr("Download Quorcode") },
                    { name: "reportButton", toolTip: qsTr("Report") },
                ]

                delegate: CircleButton {
                    objectName: modelData.name
                    opacity: Math.min(Math.max(quorcode.revealStep - 1 - index, 0), 1)
                    source: {
                        switch (index) {
                        case 0: return quorcode.isFavorite ? "qrc:/resources/favorites_full.png"
                                                           : "qrc:/resources/favorites_empty.png"
                        case 1: return "qrc:/resources/copy_white.png"
                        case 2: return "qrc:/resources/download_white.png"
                        default: return "qrc:/resources/report_white.png"
                        }
                    }
                    onClicked: {
                        switch (index) {
                        case 0:
                            actionProvider.setLensFavorite(quorcode.lensId, !quorcode.isFavorite,
                                                           LensActionContext.LensExplorer)
                            break
                        case 1:
                            actionProvider.copyLensLink(quorcode.lensId, LensActionContext.None)
                            break
                        case 2:
                            quorcode.downloadQuorcodeRequested()
                            break
                        default:
                            quorcode.reportRequested()
                        }
                    }

                    ToolTip {
                        visible: parent.hovered
                        text: modelData.toolTip
                    }
                }
            }
        }
    }
}
