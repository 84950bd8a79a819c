import QtQuick 2.15

// A strip at the top of a view that darkens as the view scrolls down.
Rectangle {
    property Flickable view: null
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.top: parent.top
    height: 28 * applicationStore.scaleFactor
    opacity: view ? 0.1 * Math.min(Math.max(view.contentY - view.originY + view.topMargin, 0) / 50, 1) : 0
    gradient: Gradient {
        GradientStop { position: 0; color: "black" }
        GradientStop { position: 1; color: "transparent" }
    }
}
