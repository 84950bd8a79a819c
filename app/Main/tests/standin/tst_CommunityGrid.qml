import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/Pages/Private/MainPage"

// The community grid keeps the community model's decoded range around the visible rows
// and asks the model for more only when that range reaches the model's end.
Item {
    id: root
    width: 1000
    height: 700

    // The grid 100 below the top of the column it scrolls in.
    Component {
        id: communityComponent
        Flickable {
            id: column
            property alias grid: grid
            width: 900
            height: 600
            contentHeight: grid.y + grid.height
            TopCommunityLensView {
                id: grid
                y: 100
                width: 900
                loaded: true
                column: column
                columnContent: column.contentItem
            }
        }
    }

    // The community model as the grid reads it: its rows, and a record of the calls it gets.
    function recordingModel(rows) {
        var model = []
        for (var i = 0; i < rows; ++i)
            model.push({})
        model.ranges = []
        model.fetches = 0
        model.setCachedRange = function(first, last) { model.ranges.push([first, last]) }
        model.tryFetchMore = function() { model.fetches++ }
        return model
    }

    TestCase {
        name: "CommunityGrid"
        when: windowShown

        function init() { lensStore.reset() }

        function test_communityGridAsksForMoreOnlyWhenItsWindowReachesTheEnd() {
            var column = createTemporaryObject(communityComponent, root)
            var grid = column.grid
            compare(grid.itemsInRow, 7)
            // The column's first row is the grid's row -1.
            var rowsOnScreen = Math.floor(column.height / grid.cellHeight + 1)
            var first = (-1 - 5) * 7
            var last = (-1 + rowsOnScreen + 5 + 1) * 7 - 1
            var cases = [
                { tag: "no rows", rows: 0, ranges: [], fetches: 0 },
                { tag: "two rows", rows: 14, ranges: [[first, last]], fetches: 1 },
                { tag: "the window reaches the end exactly", rows: last, ranges: [[first, last]], fetches: 1 },
                { tag: "one tile beyond the window", rows: last + 1, ranges: [[first, last]], fetches: 0 },
            ]
            for (var i = 0; i < cases.length; ++i) {
                var model = recordingModel(cases[i].rows)
                lensStore.topCommunityLensModel = model
                compare(grid.count, cases[i].rows, cases[i].tag)
                model.ranges = []
                model.fetches = 0
                grid.recomputeCacheWindow()
                compare(model.ranges, cases[i].ranges, cases[i].tag)
                compare(model.fetches, cases[i].fetches, cases[i].tag + ": once per recomputation")
            }
        }
    }
}
