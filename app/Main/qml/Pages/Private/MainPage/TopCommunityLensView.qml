import QtQuick 2.15
import Controls 1.0
import Optrell 1.0
import Style 1.0
import "../../../Views/GridGeometry.js" as Geometry

// The endless community grid inside the main view's column: tile contents are
// made only for the rows of the model's kept range (the visible rows and 5
// more each way), and the next page is asked for when that range reaches the end.
GridView {
    id: grid
    readonly property real scale_: applicationStore.scaleFactor
    property bool loaded: false
    property Flickable column: null
    property Item columnContent: null
    readonly property real defaultCellWidth: (Style.lensDelegateSize.width + Style.lensListColumnSpacing) * scale_
    readonly property int itemsInRow: Geometry.fullItemsFits(width, defaultCellWidth)
    readonly property real columnSpacing: Style.lensListColumnSpacing * scale_ + Geometry.extraPerColumn(width, defaultCellWidth)
    readonly property int rowsToCache: 5
    signal isFavoriteRequested(string id, bool value, Item requestingDelegate)
    signal sharePopupRequested(string id, Item requestingDelegate, var inGlobalPos)

    interactive: false
    model: loaded ? lensStore.topCommunityLensModel : itemsInRow * 4
    cellWidth: Math.floor(Style.lensDelegateSize.width * scale_ + columnSpacing)
    cellHeight: Math.floor((Style.lensDelegateSize.height + Style.lensListRowSpacing) * scale_)
    height: contentHeight
    cacheBuffer: cellHeight * 3

    function offsetInColumn() {
        return column && columnContent ? grid.mapToItem(columnContent, 0, 0).y : 0
    }
    function recomputeCacheWindow() {
        if (!loaded || !column || count === 0)
            return
        var gridOffset = offsetInColumn()
        if (gridOffset === 0)
            return
        var rowsScrolled = Math.floor((column.contentY - gridOffset - grid.contentY) / cellHeight)
        var rowsOnScreen = Math.floor(column.height / cellHeight + 1)
        var firstIndex = (rowsScrolled - rowsToCache) * itemsInRow
        var lastIndex = (rowsScrolled + rowsOnScreen + rowsToCache + 1) * itemsInRow - 1
        lensStore.topCommunityLensModel.setCachedRange(firstIndex, lastIndex)
        if (lastIndex >= count)
            lensStore.topCommunityLensModel.tryFetchMore()
    }

    Timer {
        id: coalesce
        interval: 50
        onTriggered: grid.recomputeCacheWindow()
    }
    Connections {
        target: grid.column
        function onContentYChanged() { coalesce.restart() }
        function onHeightChanged() { coalesce.restart() }
    }
    onItemsInRowChanged: recomputeCacheWindow()
    onModelChanged: recomputeCacheWindow()
    onCountChanged: recomputeCacheWindow()
    onLoadedChanged: recomputeCacheWindow()

    delegate: Item {
        id: cell
        width: grid.cellWidth
        height: grid.cellHeight
        readonly property bool cached: grid.loaded ? (typeof delegateCached !== "undefined" && delegateCached) : true
        Loader {
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            active: !grid.loaded || cell.cached
            asynchronous: true
            sourceComponent: grid.loaded ? tileComponent : placeholderComponent
        }
        Component {
            id: placeholderComponent
            Loader { source: "qrc:/qml/Delegates/PlaceholderDelegate.qml" }
        }
        Component {
            id: tileComponent
            Loader {
                source: "qrc:/qml/Delegates/LensDelegateDropShadow.qml"
                onLoaded: {
                    item.delegate.delegateContext = LensActionContext.LensExplorer
                    item.delegate.applyFavoriteInternaly = false
                    item.delegate.shareButtonEnabled = true
                    item.isFavoriteRequested.connect(grid.isFavoriteRequested)
                    item.sharePopupRequested.connect(grid.sharePopupRequested)
                }
            }
        }
    }
    footer: Item {
        width: grid.width
        height: lensStore.fetching ? 55 * grid.scale_ : 0
        visible: lensStore.fetching
        SpinnerCircle {
            anchors.centerIn: parent
            running: lensStore.fetching
        }
    }
}
