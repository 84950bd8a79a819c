import QtQuick 2.15
import Controls 1.0
import Delegates 1.0
import Style 1.0

// A plain scrolling grid of lens tiles (search results, favourites).
GridView {
    id: grid
    readonly property real scale_: applicationStore.scaleFactor
    property var lensModel: null
    property int delegateContext: 0
    property bool applyFavoriteInternaly: true
    property bool shareButtonEnabled: false
    signal isFavoriteRequested(string id, bool value, Item requestingDelegate)
    signal sharePopupRequested(string id, Item requestingDelegate, var inGlobalPos)

    model: lensModel
    clip: true
    topMargin: Style.scrollsTopMargin * scale_
    cellWidth: (Style.lensDelegateSize.width + Style.lensListColumnSpacing) * scale_
    cellHeight: (Style.lensDelegateSize.height + Style.lensListRowSpacing) * scale_
    boundsBehavior: Flickable.StopAtBounds

    delegate: LensDelegate {
        id: tile
        delegateContext: grid.delegateContext
        applyFavoriteInternaly: grid.applyFavoriteInternaly
        shareButtonEnabled: grid.shareButtonEnabled
        onIsFavoriteRequested: grid.isFavoriteRequested(id, value, tile)
        onSharePopupRequested: grid.sharePopupRequested(id, requestingDelegate, inGlobalPos)
    }
    FlickableFixer { flickable: grid }
}
