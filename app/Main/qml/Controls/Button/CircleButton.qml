import QtQuick 2.15

// A round button, 32 across, showing only its icon.
Button {
    id: control
    property url source
    backgroundColor: "#4C000000"
    hoverColor: "#4CFFFFFF"
    padding: 0
    width: 32 * scale_
    height: width
    implicitWidth: width
    radius: width / 2
    iconItem: Image {
        source: control.source
        width: sourceSize.width * control.scale_
        height: sourceSize.height * control.scale_
    }
}
