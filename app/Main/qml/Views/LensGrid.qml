import QtQuick 2.15
import Controls 1.0
import Delegates 1.0
import Style 1.0
import "GridGeometry.js" as Geometry

// The viewer's scrolling grid of one list (a category's lenses or the lens
// history); tiles carry the viewer's context and category id.
GridView {
    id: grid
    readonly property real scale_: applicationStore.scaleFactor
    property var lensModel: null
    property int delegateContext: 0
    property string categoryId: ""
    readonly property real defaultCellWidth: (Style.lensDelegateSize.width + Style.lensListColumnSpacing) * scale_
    readonly property int itemsInRow: Geometry.fullItemsFits(width, defaultCellWidth)
    readonly property real columnSpacing: Style.lensListColumnSpacing * scale_ + Geometry.extraPerColumn(width, defaultCellWidth)
    signal isFavoriteRequested(string id, bool value, Item requestingDelegate)
    signal sharePopupRequested(string id, Item requestingDelegate, var inGlobalPos)

    model: lensModel
    clip: true
    cellWidth: Math.floor(Style.lensDelegateSize.width * scale_ + columnSpacing)
    cellHeight: Math.floor((Style.lensDelegateSize.height + Style.lensListRowSpacing) * scale_)
    cacheBuffer: cellHeight * 5
    boundsBehavior: Flickable.StopAtBounds

    delegate: LensDelegateDropShadow {
        delegate.delegateContext: grid.delegateContext
        delegate.delegateCategoryId: grid.categoryId
        delegate.applyFavoriteInternaly: false
        delegate.shareButtonEnabled: true
        onIsFavoriteRequested: grid.isFavoriteRequested(id, value, requestingDelegate)
        onSharePopupRequested: grid.sharePopupRequested(id, requestingDelegate, inGlobalPos)
    }
    FlickableFixer { flickable: grid }
}
