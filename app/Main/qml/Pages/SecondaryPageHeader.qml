import QtQuick 2.15
import Controls 1.0

// A panel page's header: a back button and a title.
Item {
    id: header
    readonly property real scale_: applicationStore.scaleFactor
    property string title: ""
    property url backIcon: "qrc:/resources/left_arrow_black.png"
    property alias backButton: back
    property alias rightItem: rightHolder.data
    signal backRequested()
    height: 44 * scale_

    CircleButton {
        id: back
        objectName: "backButton"
        x: 18 * header.scale_
        anchors.verticalCenter: parent.verticalCenter
        source: header.backIcon
        backgroundColor: "transparent"
        hoverColor: "#4CFFFFFF"
        onClicked: header.backRequested()
        Behavior on rotation { NumberAnimation { duration: 450; easing.type: Easing.OutCirc } }
    }
    Text {
        anchors.left: back.right
        anchors.leftMargin: 10 * header.scale_
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        color: "white"
        font.bold: true
        font.pixelSize: 16 * header.scale_
    }
    Item {
        id: rightHolder
        anchors.right: parent.right
        anchors.rightMargin: 18 * header.scale_
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
