import QtQuick 2.15
import Optrell 1.0
import Controls 1.0

// A lens's share menu, opened at the share button of its tile. Each entry
// asks for its action with the lens and the context the menu was opened with.
Popup {
    id: sharePopup

    property string lensId: invalidLensId
    property int context: LensActionContext.None

    signal copyLinkRequested(string lensId, int context)
    signal downloadQuorcodeRequested(string lensId, int context)
    signal reportRequested(string lensId, int context)

    // Opens with its top-left corner at (x, y) of its parent.
    function openAt(id, actionContext, atX, atY) {
        lensId = id
        context = actionContext
        x = atX
        y = atY
        open()
    }

    // The menu closes first (its lens is reset then), then asks.
    function request(kind) {
        var id = lensId
        var actionContext = context
        close()
        if (kind === "copyLink")
            copyLinkRequested(id, actionContext)
        else if (kind === "downloadQuorcode")
            downloadQuorcodeRequested(id, actionContext)
        else if (kind === "report")
            reportRequested(id, actionContext)
    }

    width: 210 * scale_
    modal: true
    dim: false

    onClosed: {
        lensId = invalidLensId
        context = LensActionContext.None
    }

    // A window resize would leave the menu away from its tile.
    Connections {
        target: resizeHelper
        function onResized() { sharePopup.close() }
    }

    contentItem: Column {
        width: sharePopup.width

        MenuEntry {
            objectName: "copyLinkButton"
            text: qsTr("Copy Lens link")
            iconSource: "qrc:/resources/copy.png"
            onClicked: sharePopup.request("copyLink")
        }
        HSeparator {}
        MenuEntry {
            objectName: "downloadQuorcodeButton"
            text: qsTr("Download Quorcode")
            iconSource: "qrc:/resources/save_icon.png"
            onClicked: sharePopup.request("downloadQuorcode")
        }
        HSeparator {}
        MenuEntry {
            objectName: "reportButton"
            text: qsTr("Report Lens")
            textColor: "#F23C57"
            iconSource: "qrc:/resources/report_icon.png"
            onClicked: sharePopup.request("report")
        }
    }

    component MenuEntry: StickerButton {
        property url iconSource
        width: 210 * applicationStore.scaleFactor
        iconItem: Image {
            source: iconSource
            width: sourceSize.width * applicationStore.scaleFactor
            height: sourceSize.height * applicationStore.scaleFactor
        }
    }
}
