import QtQuick 2.15
import Style 1.0

// Flies a tile's icon to the favourites button, then sends the favourite
// request. A new request first completes the running one.
Item {
    id: animation
    property Item target: null          // the favourites button
    property Item overlay: null         // the window's content, where the image flies
    property bool grabbing: false
    readonly property bool running: grabbing || flight.running
    readonly property Item floatingImage: floating
    property string pendingId: ""
    property bool pendingValue: false
    property int pendingContext: 0
    property var pendingDelegate: null

    onRunningChanged: Style.isFavoritesAnimationRunning = running

    function animIsFavoritesRequest(lensId, value, requestingDelegate) {
        if (running)
            complete()
        pendingId = lensId
        pendingValue = value
        pendingContext = requestingDelegate ? requestingDelegate.delegateContext : 0
        pendingDelegate = requestingDelegate
        var icon = requestingDelegate ? requestingDelegate.iconItem : null
        grabbing = true
        if (!icon || !target || !overlay || !icon.grabToImage(function(result) { startFlight(icon, result.url) }))
            finish()
    }
    function startFlight(icon, url) {
        if (!grabbing)
            return  // completed while the grab was on its way
        var from = icon.mapToItem(overlay, 0, 0)
        var to = target.mapToItem(overlay, 0, 0)
        floating.parent = overlay
        floating.source = url
        floating.x = from.x
        floating.y = from.y
        floating.width = icon.width
        floating.height = icon.height
        xAnimation.to = to.x
        yAnimation.to = to.y
        widthAnimation.to = target.width
        heightAnimation.to = target.height
        icon.visible = false
        floating.visible = true
        grabbing = false
        flight.start()
    }
    function complete() {
        if (flight.running)
            flight.complete()
        else if (grabbing)
            finish()
    }
    function finish() {
        grabbing = false
        actionProvider.setLensFavorite(pendingId, pendingValue, pendingContext)
        if (pendingDelegate && pendingDelegate.iconItem) {
            pendingDelegate.iconItem.visible = true
            pendingDelegate.animateAppearance()
        }
        floating.visible = false
        pendingDelegate = null
    }

    Image {
        id: floating
        objectName: "floatingFavorite"
        visible: false
        z: 10000
    }
    ParallelAnimation {
        id: flight
        NumberAnimation { id: xAnimation; target: floating; property: "x"; duration: 450; easing.type: Easing.InOutExpo }
        NumberAnimation { id: yAnimation; target: floating; property: "y"; duration: 450; easing.type: Easing.InOutExpo }
        NumberAnimation { id: widthAnimation; target: floating; property: "width"; duration: 450 }
        NumberAnimation { id: heightAnimation; target: floating; property: "height"; duration: 450 }
        onStopped: animation.finish()
    }
}
