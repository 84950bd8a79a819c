import QtQuick 2.15

// "by" and the author's name, opening the author's page (a catalogue address).
ClickableText {
    property string author: ""
    text: qsTr("by") + " " + author
    fromCatalogue: true
    elide: Text.ElideRight
    normalWeight: Font.Medium
    hoverWeight: Font.Bold
}
