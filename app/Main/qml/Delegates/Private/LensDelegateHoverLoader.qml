import QtQuick 2.15

// Builds a tile's hover parts on its first hover only (or at creation, or never).
Loader {
    id: loader
    property bool tileHovered: false
    property bool loadOnCreation: false
    property bool disableOnCreation: false
    property bool activated_: false
    active: !disableOnCreation && (loadOnCreation || activated_)
    onTileHoveredChanged: if (tileHovered) activated_ = true
}
