import QtQuick 2.15
import QtQuick.Window 2.15

// Keeps the keyboard's focus in sight: when it moves to a control inside the
// flickable's content (Tab, Shift+Tab), the flickable scrolls the least that
// shows the control whole, with a margin for its focus ring.
Item {
    id: follower
    property Flickable flickable: null
    property real margin: 8 * applicationStore.scaleFactor
    readonly property Item focused: Window.activeFocusItem

    onFocusedChanged: showItem(focused)

    function inside(item) {
        for (var p = item; p; p = p.parent)
            if (p === flickable.contentItem)
                return true
        return false
    }
    // Scrolls the least that shows `item` whole (its top when it is taller than the view).
    function showItem(item) {
        if (!item || !flickable || !flickable.visible || !inside(item))
            return
        var top = item.mapToItem(flickable.contentItem, 0, 0).y - margin
        var bottom = top + item.height + 2 * margin
        var minY = flickable.originY - flickable.topMargin
        var maxY = Math.max(minY, flickable.originY + flickable.contentHeight + flickable.bottomMargin - flickable.height)
        var y = flickable.contentY
        if (bottom > y + flickable.height)
            y = bottom - flickable.height
        if (top < y)
            y = top
        flickable.contentY = Math.min(Math.max(y, minY), maxY)
    }
}
