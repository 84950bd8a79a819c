import QtQuick 2.15

// Turns left-button presses and drags on the live picture into the active
// lens's touch events, in coordinates of the unmirrored picture (0..1 across
// the item). A press released within 300 ms that travelled at most 5 pixels
// is a tap as well.
MouseArea {
    id: touchArea

    readonly property int tapMaxTravel: 5
    readonly property int tapMaxDuration: 300

    property bool pressActive: false
    property real pressTime: 0
    property point pressPosition: Qt.point(0, 0)
    property point lastPosition: Qt.point(0, 0)
    property bool moved: false

    acceptedButtons: Qt.LeftButton

    // The press clock in milliseconds, not one of the area's properties; a test
    // puts its own clock here.
    QtObject {
        id: pressClock
        objectName: "pressClock"
        property var now: function () { return Date.now() }
    }

    // Item pixels to the lens's 0..1 coordinates; the lens sees the picture
    // as the camera delivers it, so a mirrored preview flips x back.
    function mapPosition(x, y) {
        if (width <= 0 || height <= 0)
            return Qt.point(0, 0)
        var mappedX = x / width
        if (applicationStore.mirrorPreview)
            mappedX = 1 - mappedX
        return Qt.point(mappedX, y / height)
    }

    function clearPress() {
        pressActive = false
        moved = false
    }

    onPressed: {
        pressActive = true
        pressTime = pressClock.now()
        pressPosition = Qt.point(mouse.x, mouse.y)
        lastPosition = pressPosition
        moved = false
        actionProvider.touchBegin(mapPosition(mouse.x, mouse.y))
    }

    onPositionChanged: {
        if (!pressActive)
            return
        lastPosition = Qt.point(mouse.x, mouse.y)
        actionProvider.touchChange(mapPosition(mouse.x, mouse.y))
        if (!moved && Math.abs(mouse.x - pressPosition.x) + Math.abs(mouse.y - pressPosition.y) > tapMaxTravel)
            moved = true
    }

    onReleased: {
        if (!pressActive)
            return
        var position = mapPosition(mouse.x, mouse.y)
        actionProvider.touchEnd(position)
        if (!moved && pressClock.now() - pressTime < tapMaxDuration)
            actionProvider.tapEvent(position)
        clearPress()
    }

    onCanceled: {
        if (!pressActive)
            return
        actionProvider.touchEnd(mapPosition(lastPosition.x, lastPosition.y))
        clearPress()
    }
}
