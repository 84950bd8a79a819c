import QtQuick 2.15
import Controls 1.0

// The list area's header: the current section title, the search field and the
// lens-history button; or, while a viewer is open, the breadcrumb back to Main.
Item {
    id: header
    readonly property real scale_: applicationStore.scaleFactor
    property string sectionTitle: ""
    property bool viewerOpen: false
    property string viewerTitle: ""
    readonly property alias searching: search.isSearching
    readonly property alias searchText: search.text
    readonly property alias searchEdit: search
    signal historyRequested()
    signal viewerCloseRequested()

    function startSearchTimer() { searchTimer.restart() }
    readonly property alias searchTimer: searchTimer

    Timer {
        id: searchTimer
        objectName: "searchTimer"
        interval: 300
        onTriggered: actionProvider.setSearchFilter(search.text)
    }
    Connections {
        target: search
        function onTextChanged() { searchTimer.restart() }
        function onIsSearchingChanged() { if (search.isSearching) actionProvider.notifySearchOpened() }
    }

    // Normal state
    Item {
        anchors.fill: parent
        visible: !header.viewerOpen
        Text {
            id: titleLabel
            objectName: "sectionTitle"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: !search.isSearching
            textFormat: Text.PlainText
            color: "#3B4047"
            font.bold: true
            font.pixelSize: 14 * header.scale_
            // Set, not bound: a new title replaces it only once the old one has faded out.
            property string shownTitle
            // The title the running fade brings in, fixed when that fade starts.
            property string incomingTitle
            Component.onCompleted: shownTitle = header.sectionTitle
            text: shownTitle
            // A change during a running fade first completes that fade, then fades in turn.
            function fadeToNewTitle() {
                if (titleFade.running)
                    titleFade.complete()
                if (shownTitle === header.sectionTitle)
                    return
                incomingTitle = header.sectionTitle
                titleFade.start()
            }
            Connections {
                target: header
                function onSectionTitleChanged() { titleLabel.fadeToNewTitle() }
            }
            SequentialAnimation {
                id: titleFade
                objectName: "sectionTitleFade"
                NumberAnimation { target: titleLabel; property: "opacity"; to: 0; duration: 150 }
                PropertyAction { target: titleLabel; property: "shownTitle"; value: titleLabel.incomingTitle }
                NumberAnimation { target: titleLabel; property: "opacity"; to: 1; duration: 200; easing.type: Easing.InQuad }
            }
        }
        Item {
            id: searchHolder
            anchors.right: historyButton.visible ? historyButton.left : parent.right
            anchors.rightMargin: historyButton.visible ? 16 * header.scale_ : 0
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            height: search.height
            SearchEdit {
                id: search
                objectName: "searchEdit"
                anchors.right: parent.right
            }
        }
        CircleButton {
            id: historyButton
            objectName: "historyButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            // While searching the field takes the whole header, the button's place too.
            visible: lensStore.recentsLensModel.count > 0 && !search.isSearching
            source: "qrc:/resources/recents.png"
            onClicked: header.historyRequested()
            ToolTip { text: qsTr("Activation history"); visible: historyButton.hovered }
        }
    }
    // Breadcrumb state
    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: header.viewerOpen
        spacing: 8 * header.scale_
        CircleButton {
            objectName: "viewerCloseButton"
            source: "qrc:/resources/close_shortcut.png"
            backgroundColor: "#F4F6F7"
            hoverColor: "#DCDDDE"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: header.viewerCloseRequested()
        }
        ClickableText {
            objectName: "breadcrumbMain"
            text: qsTr("Main")
            color: "#9A9FA7"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: header.viewerCloseRequested()
            MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: header.viewerCloseRequested() }
        }
        Image {
            objectName: "breadcrumbArrow"
            source: "qrc:/resources/breadcrumbs_arrow_icon.png"
            width: sourceSize.width * header.scale_
            height: sourceSize.height * header.scale_
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "breadcrumbTitle"
            textFormat: Text.PlainText
            text: header.viewerTitle
            color: "#3B4047"
            font.bold: true
            font.pixelSize: 14 * header.scale_
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
