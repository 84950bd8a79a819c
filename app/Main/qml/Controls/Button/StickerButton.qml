import QtQuick 2.15

// An entry of a list card: icon and text from the left edge.
Button {
    centered: false
    padding: 16 * scale_
    radius: 0
    backgroundColor: "transparent"
    hoverColor: "#E6F6FF"
    textColor: "black"
    fontPixelSize: 14
}
