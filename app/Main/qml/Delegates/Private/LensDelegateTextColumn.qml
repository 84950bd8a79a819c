import QtQuick 2.15
import Controls 1.0

// The title and author line under a tile's preview; catalogue texts stay plain text.
// Their glyphs come from the font engine's atlas: a grid of new titles would otherwise
// make the render thread build distance fields for every new glyph in one slow frame.
Column {
    id: column
    readonly property real scale_: applicationStore.scaleFactor
    property string lensName: ""
    property string lensAuthor: ""
    property url authorPageUrl
    spacing: 2 * scale_
    Text {
        objectName: "tileTitle"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
        text: column.lensName
        color: "black"
        font.pixelSize: 12 * column.scale_
        font.weight: Font.DemiBold
        renderType: Text.NativeRendering
    }
    AuthorText {
        objectName: "tileAuthor"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        author: column.lensAuthor
        url: column.authorPageUrl
        font.pixelSize: 10 * column.scale_
        renderType: Text.NativeRendering
    }
}
