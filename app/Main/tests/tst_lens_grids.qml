import QtQuick 2.15
import QtTest 1.15
import Delegates 1.0
import Views 1.0
import Optrell 1.0
import Style 1.0
import "qrc:/qml/Pages/Private/MainPage"

// Lens tiles and the grids that lay them out.
Rectangle {
    id: root
    width: 1000
    height: 700
    color: "#202020"

    Component {
        id: tileComponent
        LensDelegate { x: 20; y: 20 }
    }
    Component {
        id: lensGridComponent
        LensGrid { width: 900; height: 500 }
    }
    Component {
        id: limitedComponent
        LimitCountGridView {
            width: 900
            model: 0
            originalModel: QtObject { property int count: 0 }
            limitedModel: QtObject { property int countLimit: -2 }
        }
    }
    // Two category tiles laid out from model roles, one with an author and one without.
    Component {
        id: categoriesComponent
        Row {
            property alias tiles: tiles
            Repeater {
                id: tiles
                model: ListModel {
                    ListElement { categoryId: "a"; title: "Hats"; description: "On heads"; thumbnailRole: ""
                                  primaryLabel: ""; secondaryLabel: ""; authorName: "Ana"; authorUrl: "https://example.com/ana"
                                  lensCount: 4; lensModel: 0 }
                    ListElement { categoryId: "b"; title: "Skies"; description: "Above"; thumbnailRole: ""
                                  primaryLabel: ""; secondaryLabel: ""; authorName: ""; authorUrl: ""
                                  lensCount: 2; lensModel: 0 }
                }
                CategoryDelegate {}
            }
        }
    }
    Component {
        id: plainTextComponent
        Text { font.pixelSize: 12 * applicationStore.scaleFactor; font.weight: Font.DemiBold; textFormat: Text.PlainText }
    }

    TestCase {
        name: "LensGrids"
        when: windowShown

        function init() { actionLog.clear() }
        // The tile's own requests: the stores may switch a lens themselves at a first start.
        function tileRequests() {
            return actionLog.payloads("SetActiveLensId").filter(function(p) { return p.categoryId === "c7" })
        }

        function pixel(item, x, y) {
            waitForRendering(item)
            return grabImage(item).pixel(x, y)
        }
        function waitForLens(id) {
            tryVerify(function() { return lensStore.currentLens.lensId === id }, 30000, "the store applied " + id)
        }

        function test_cellGeometry_data() {
            return [
                { tag: "900 wide holds 7", width: 900, items: 7, cell: 128 },
                // No whole cell fits: no column shares a leftover, and the cells keep their width.
                { tag: "narrower than one cell", width: 50, items: 0, cell: 114 },
                { tag: "no width yet", width: 0, items: 0, cell: 114 },
            ]
        }
        function test_cellGeometry(data) {
            var grid = createTemporaryObject(lensGridComponent, root, { width: data.width })
            compare(grid.itemsInRow, data.items)
            verify(isFinite(grid.columnSpacing))
            compare(grid.cellWidth, data.cell)
        }

        function test_sevenTilesPerRowAt900() {
            var grid = createTemporaryObject(lensGridComponent, root, { lensModel: 14 })
            compare(grid.topMargin, 0, "the viewer's first row starts at its top")
            waitForRendering(grid)
            var image = grabImage(grid)
            var y = Math.floor(110 * applicationStore.scaleFactor)
            for (var column = 0; column < 7; ++column) {
                var left = column * grid.cellWidth
                verify(Qt.colorEqual(image.pixel(left + 2, y), "white"), "tile " + column)
                verify(!Qt.colorEqual(image.pixel(left + 110, y), "white"), "gap after tile " + column)
            }
            verify(!Qt.colorEqual(image.pixel(7 * grid.cellWidth + 1, y), "white"), "no eighth tile")
        }

        function test_limitedGridStates_data() {
            return [
                { tag: "exactly two full rows", count: 14, expanded: false, state: "Full", limit: -1 },
                { tag: "one lens more", count: 15, expanded: false, state: "Collapsed", limit: 14 },
                { tag: "expanded", count: 15, expanded: true, state: "Expanded", limit: -1 },
            ]
        }
        function test_limitedGridStates(data) {
            var grid = createTemporaryObject(limitedComponent, root)
            grid.originalModel.count = data.count
            grid.expanded = data.expanded
            compare(grid.limitState, data.state)
            compare(grid.limitedModel.countLimit, data.limit)
            var button = findChild(grid, "showMoreButton")
            compare(button !== null && button.visible, data.state !== "Full")
            if (data.state !== "Full")
                compare(button.text, data.expanded ? "Show Less" : "Show More")
        }

        function test_tileClickSwitchesItsLensOnAndOff() {
            tryVerify(function() { return !lensStore.initing }, 60000, "the catalogue loaded")
            var tile = createTemporaryObject(tileComponent, root, {
                delegateLensId: "1002", delegateContext: LensActionContext.Category, delegateCategoryId: "c7" })
            mouseClick(tile)
            tryVerify(function() { return tileRequests().length === 1 })
            compare(tileRequests()[0], { lensId: "1002", context: LensActionContext.Category, categoryId: "c7" })
            waitForLens("1002")
            verify(tile.isActive)
            compare(tile.border.width, 3 * applicationStore.scaleFactor)
            verify(Qt.colorEqual(pixel(tile, 1, tile.height / 2), "#0DADFF"), "the active border")

            mouseClick(tile)
            tryVerify(function() { return tileRequests().length === 2 })
            compare(tileRequests()[1], { lensId: invalidLensId, context: LensActionContext.Category, categoryId: "c7" })
            waitForLens(invalidLensId)
            verify(!tile.isActive)
            mouseMove(root, 990, 690)
            tryCompare(tile.border, "width", 0)
            verify(Qt.colorEqual(pixel(tile, 1, tile.height / 2), "white"), "no border when neither active nor hovered")
        }

        // The share menu opens at the share button: the request carries the button's own place.
        function test_theShareRequestCarriesTheButtonsPlace() {
            var tile = createTemporaryObject(tileComponent, root, { delegateLensId: "x", shareButtonEnabled: true })
            var requests = []
            tile.sharePopupRequested.connect(function(id, requester, at) { requests.push({ id: id, at: at }) })
            mouseMove(tile, tile.width / 2, tile.height / 2)
            var button = null
            tryVerify(function() { button = findChild(tile, "shareButton"); return button && button.visible })
            mouseClick(button)
            compare(requests.length, 1)
            compare(requests[0].id, "x")
            var corner = button.mapToGlobal(0, 0)
            compare(requests[0].at.x, corner.x)
            compare(requests[0].at.y, corner.y)
        }

        // The pointer on a tile's own link, share button or favourite switch still hovers the
        // tile: its border, share button and switch stay, and the switch shows its hovered heart.
        function test_aTileStaysHoveredOverItsOwnParts() {
            var tile = createTemporaryObject(tileComponent, root, {
                delegateLensId: "x", delegateLensAuthor: "Ana", delegateAuthorPageUrl: "https://example.com/ana",
                shareButtonEnabled: true })
            var scale = applicationStore.scaleFactor
            mouseMove(tile, tile.width / 2, tile.height / 2)
            var favouriteSwitch = null
            tryVerify(function() { favouriteSwitch = findChild(tile, "favoriteSwitch"); return favouriteSwitch !== null })
            // This program carries no pictures: the switch gets its icon's size by hand.
            favouriteSwitch.implicitWidth = 24
            favouriteSwitch.implicitHeight = 24
            var parts = ["tileAuthor", "shareButton", "favoriteSwitch"]
            for (var i = 0; i < parts.length; ++i) {
                var part = findChild(tile, parts[i])
                // Twice: a part that took the hover from the tile would hide and hand it back.
                mouseMove(part, part.width / 2, part.height / 2)
                mouseMove(part, part.width / 2 + 1, part.height / 2)
                wait(20)
                verify(tile.hovered, parts[i])
                compare(tile.border.width, 2 * scale, parts[i])
                verify(findChild(tile, "shareButton").visible, parts[i])
                verify(favouriteSwitch.visible, parts[i])
            }
            compare(String(favouriteSwitch.iconSource), "qrc:/resources/fav_hovered.png")
            mouseMove(root, root.width - 2, root.height - 2)
            tryVerify(function() { return !tile.hovered })
            compare(tile.border.width, 0)

            var row = createTemporaryObject(categoriesComponent, root)
            waitForRendering(row)
            var category = row.tiles.itemAt(0)
            var author = findChild(category, "categoryAuthor")
            mouseMove(category, category.width / 2, category.height / 2)
            mouseMove(author, author.width / 2, author.height / 2)
            wait(20)
            verify(category.hovered, "over the category's author line")
            compare(category.border.width, 2 * scale)
        }

        function test_catalogueTitlesShowAsPlainText() {
            var markup = "<b>Bold</b><img src=\"http://example.com/x.png\">"
            var tile = createTemporaryObject(tileComponent, root, { delegateLensId: "x", delegateLensName: markup })
            var title = findChild(tile, "tileTitle")
            var reference = createTemporaryObject(plainTextComponent, root, { text: markup })
            compare(title.text, markup)
            compare(title.implicitWidth, reference.implicitWidth, "the markup is shown, not laid out")
        }

        function test_aCategoryWithoutAnAuthorHasNoAuthorLineAndWiderMargins() {
            var row = createTemporaryObject(categoriesComponent, root)
            waitForRendering(row)
            var scale = applicationStore.scaleFactor
            var expected = [{ author: true, margin: 8 }, { author: false, margin: 16 }]
            for (var i = 0; i < expected.length; ++i) {
                var tile = row.tiles.itemAt(i)
                var panel = findChild(tile, "infoPanel")
                var title = findChild(tile, "categoryTitle")
                compare(findChild(tile, "categoryAuthor").visible, expected[i].author, "tile " + i)
                compare(title.mapToItem(panel, 0, 0).y, expected[i].margin * scale, "tile " + i)
                var lines = title.parent
                compare(panel.height - (lines.mapToItem(panel, 0, 0).y + lines.height), expected[i].margin * scale,
                        "bottom margin of tile " + i)
            }
        }

        function test_theFavouriteSwitchIsDisabledWhileAFavouriteFlies() {
            var tile = createTemporaryObject(tileComponent, root, {
                delegateLensId: "1003", delegateFavoriteState: true, delegateContext: LensActionContext.Featured })
            var favouriteSwitch = findChild(tile, "favoriteSwitch")
            verify(favouriteSwitch !== null, "a favourite's switch exists at once")
            // This program carries no pictures: the switch gets its icon's size by hand.
            favouriteSwitch.implicitWidth = 24
            favouriteSwitch.implicitHeight = 24
            mouseMove(favouriteSwitch)
            Style.isFavoritesAnimationRunning = true
            verify(!favouriteSwitch.enabled)
            mouseClick(favouriteSwitch)
            wait(50)
            compare(actionLog.count("SetLensFavorite"), 0, "no request while a favourite flies")
            Style.isFavoritesAnimationRunning = false
            verify(favouriteSwitch.enabled)
            mouseClick(favouriteSwitch)
            tryVerify(function() { return actionLog.count("SetLensFavorite") === 1 })
            compare(actionLog.last("SetLensFavorite"), { lensId: "1003", value: false, context: LensActionContext.Featured })
        }

        // A tile never hovered whose lens becomes a favourite elsewhere (the code card, the drawer)
        // shows its checked heart; it goes when the lens stops being one.
        function test_aLensMadeAFavouriteElsewhereShowsItsHeartOnAnUnhoveredTile() {
            var tile = createTemporaryObject(tileComponent, root, {
                delegateLensId: "1004", delegateFavoriteState: false, delegateContext: LensActionContext.Featured })
            compare(findChild(tile, "favoriteSwitch"), null, "made on the first hover")
            tile.delegateFavoriteState = true
            var favouriteSwitch = null
            tryVerify(function() { favouriteSwitch = findChild(tile, "favoriteSwitch"); return favouriteSwitch !== null })
            verify(favouriteSwitch.checked)
            verify(favouriteSwitch.visible)
            tile.delegateFavoriteState = false
            tryVerify(function() { return findChild(tile, "favoriteSwitch") === null })
        }
    }
}
