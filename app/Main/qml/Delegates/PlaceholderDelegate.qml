import QtQuick 2.15
import Style 1.0

// A tile's shape while the catalogue loads: a bordered box with two rings.
Item {
    readonly property real scale_: applicationStore.scaleFactor
    width: Style.lensDelegateSize.width * scale_
    height: Style.lensDelegateSize.height * scale_
    Rectangle {
        width: Style.lensDelegatePreviewRatio.x * parent.width
        height: Style.lensDelegatePreviewRatio.y * parent.height
        x: (parent.width - width) / 2
        y: Style.lensDelegateContentMargin * parent.scale_
        radius: 14 * parent.scale_
        color: "white"
        border.color: "#99AEB6BD"
        border.width: parent.scale_
        Rectangle {
            anchors.centerIn: parent
            width: 64 * scale_
            height: width
            radius: width / 2
            color: "transparent"
            border.color: "#4CAEB6BD"
            border.width: scale_
            Rectangle {
                anchors.centerIn: parent
                width: 50 * scale_
                height: width
                radius: width / 2
                color: "#4CAEB6BD"
            }
        }
    }
}
