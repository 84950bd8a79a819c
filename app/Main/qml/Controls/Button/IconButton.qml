import QtQuick 2.15

// A bare icon that acts as a button: no background, as large as its icon.
Button {
    id: control
    property url source
    padding: 0
    backgroundColor: "transparent"
    hoverColor: "transparent"
    implicitWidth: image.width
    implicitHeight: image.height
    iconItem: Image {
        id: image
        source: control.source
        width: sourceSize.width * control.scale_
        height: sourceSize.height * control.scale_
    }
}
