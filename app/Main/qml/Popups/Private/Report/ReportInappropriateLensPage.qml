import QtQuick 2.15
import Style 1.0
import Controls 1.0

// What is wrong with the lens, in the user's words.
Column {
    id: page

    readonly property real scale_: applicationStore.scaleFactor
    property alias description: descriptionArea.text

    spacing: 10 * scale_

    Text {
        text: qsTr("Lens is inappropriate")
        textFormat: Text.PlainText
        font.pixelSize: 15 * page.scale_
        font.weight: Font.DemiBold
        color: Style.velmoBlack
    }

    Text {
        text: qsTr("Please enter a brief description")
        textFormat: Text.PlainText
        font.pixelSize: 15 * page.scale_
        font.weight: Font.DemiBold
        color: Style.velmoBlack
    }

    TextArea {
        id: descriptionArea
        objectName: "descriptionArea"
        width: page.width
        height: 160 * page.scale_
    }
}
