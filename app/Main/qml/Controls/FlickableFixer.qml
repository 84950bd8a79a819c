import QtQuick 2.15

// The wheel rule of every scrolling view: a notch moves the content by half of
// its angle delta (or by the pixel delta), clamped to the content; flicks are
// cancelled as they start; presses pass through to the items below.
MouseArea {
    id: fixer
    property Flickable flickable: null

    parent: flickable
    anchors.fill: parent
    z: 1000
    acceptedButtons: Qt.NoButton
    enabled: flickable !== null && flickable.interactive

    function scrollBy(delta) {
        var f = flickable
        var minY = f.originY - f.topMargin
        var maxY = Math.max(minY, f.originY + f.contentHeight - f.height + f.bottomMargin)
        f.contentY = Math.min(Math.max(f.contentY - delta, minY), maxY)
    }

    onWheel: {
        var delta = wheel.angleDelta.y !== 0 ? wheel.angleDelta.y / 2 : wheel.pixelDelta.y
        scrollBy(delta)
        wheel.accepted = true
    }

    Connections {
        target: fixer.flickable
        function onFlickStarted() { fixer.flickable.cancelFlick() }
    }
    onFlickableChanged: if (flickable) flickable.boundsBehavior = Flickable.StopAtBounds
}
