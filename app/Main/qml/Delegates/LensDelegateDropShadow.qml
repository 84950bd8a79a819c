import QtQuick 2.15
import QtGraphicalEffects 1.15
import "Private"

// A lens tile with a soft shadow made on its first hover.
Item {
    id: root
    property alias delegate: tile
    signal isFavoriteRequested(string id, bool value, Item requestingDelegate)
    signal sharePopupRequested(string id, Item requestingDelegate, var inGlobalPos)
    width: tile.width
    height: tile.height

    LensDelegateHoverLoader {
        anchors.fill: tile
        tileHovered: tile.hovered
        active: activated_ && tile.effectsAvailable
        sourceComponent: DropShadow {
            source: tile
            visible: tile.hovered || tile.isActive
            color: "#1A000000"
            verticalOffset: 4 * tile.scale_
            radius: 15 * tile.scale_
            samples: 31
        }
    }
    LensDelegate {
        id: tile
        onIsFavoriteRequested: root.isFavoriteRequested(id, value, tile)
        onSharePopupRequested: root.sharePopupRequested(id, requestingDelegate, inGlobalPos)
    }
}
