import QtQuick 2.15

Button {
    text: qsTr("Edit")
    fontPixelSize: 15
    textColor: "black"
    backgroundColor: "#34000000"
    hoverColor: "#DCDDDE"
    radius: 4 * scale_
    implicitHeight: 32 * scale_
}
