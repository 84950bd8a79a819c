import QtQuick 2.15

// A strip at the top of a view that darkens as the view scrolls down.
Rectangle {
    property Flickable view: null
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.top: parent.top
    height: 28 * applicationStore.scaleFactor
    // Full from a content offset of 50; none at 0 or within a top margin (a negative offset).
    opacity: view ? 0.1 * Math.min(Math.max(view.contentY, 0) / 50, 1) : 0
    gradient: Gradient {
        GradientStop { position: 0; color: "black" }
        GradientStop { position: 1; color: "transparent" }
    }
}
