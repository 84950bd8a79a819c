import QtQuick 2.15
import "../Links.js" as Links
import "../Focus"

// A link: underlined and bolder while hovered, opens its address on a click.
// `fromCatalogue` addresses open only when they are web pages.
Text {
    id: control
    property url url
    property bool fromCatalogue: false
    property int hoverWeight: Font.DemiBold
    property int normalWeight: Font.Medium
    // Told in words when nothing on the machine opens the address (a function of the text).
    property var warn: null
    readonly property alias hovered: mouseArea.containsMouse
    signal clicked()

    textFormat: Text.PlainText
    color: "#656D78"
    font.pixelSize: 14 * applicationStore.scaleFactor
    font.weight: hovered ? hoverWeight : normalWeight
    font.underline: hovered

    function activate() {
        if (control.fromCatalogue)
            Links.openCatalogueUrl(control.url)
        else
            Links.openUrl(control.url, control.warn)
        control.clicked()
    }
    MouseArea {
        id: mouseArea
        anchors.fill: parent
        enabled: control.url.toString().length > 0
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: control.activate()
    }
    // Tab reaches a link that leads somewhere; Space, Return or Enter follow it.
    activeFocusOnTab: mouseArea.enabled && visible
    Keys.onSpacePressed: activate()
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    FocusRing { gap: 2 * applicationStore.scaleFactor }
}
