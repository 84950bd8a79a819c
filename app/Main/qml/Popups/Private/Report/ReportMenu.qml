import QtQuick 2.15
import Controls 1.0

// The two reasons a lens can be reported for.
Item {
    id: menu

    signal copyrightRequested()
    signal inappropriateRequested()

    StickerBlock {
        width: parent.width

        StickerButton {
            objectName: "copyrightButton"
            width: parent.width
            text: qsTr("Copyright Infringement")
            onClicked: menu.copyrightRequested()
        }
        HSeparator {}
        StickerButton {
            objectName: "inappropriateButton"
            width: parent.width
            text: qsTr("Lens is inappropriate")
            onClicked: menu.inappropriateRequested()
        }
    }
}
