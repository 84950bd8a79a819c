import QtQuick 2.15
import QtQuick.Window 2.15
import Controls 1.0

// The licences of the libraries the application loads, from the page it carries
// itself (`optrellLicensesUrl`), in a window of its own: no browser is needed.
Window {
    id: licensesWindow
    objectName: "licensesWindow"
    readonly property real scale_: applicationStore.scaleFactor
    property url source: optrellLicensesUrl
    // The page's text; a line saying why when it cannot be read.
    property string page: ""
    readonly property alias pageText: pageText

    title: qsTr("Licenses")
    color: "white"
    width: 760 * scale_
    height: 600 * scale_
    minimumWidth: 400 * scale_
    minimumHeight: 300 * scale_

    function showPage() {
        var request = new XMLHttpRequest()
        request.onreadystatechange = function() {
            if (request.readyState !== XMLHttpRequest.DONE)
                return
            page = request.responseText.length > 0
                ? request.responseText
                : qsTr("The licence page %1 could not be read.").arg(String(source))
        }
        request.open("GET", source)
        request.send()
        show()
        raise()
        requestActivate()
    }

    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: licensesWindow.close()
    }
    FixedFlickable {
        id: flick
        anchors.fill: parent
        contentHeight: pageText.height + 32 * licensesWindow.scale_
        Text {
            id: pageText
            objectName: "licensesText"
            x: 16 * licensesWindow.scale_
            y: 16 * licensesWindow.scale_
            width: flick.width - 32 * licensesWindow.scale_
            wrapMode: Text.Wrap
            textFormat: Text.RichText
            text: licensesWindow.page
            font.pixelSize: 13 * licensesWindow.scale_
            onLinkActivated: Qt.openUrlExternally(link)
        }
    }
}
