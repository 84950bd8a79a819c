import QtQuick 2.15
import QtTest 1.15
import Pages 1.0
import Optrell 1.0
import Style 1.0
import Popups 1.0

// The main page over the real stores and the demonstration catalogue.
Item {
    id: root
    width: 950
    height: 933

    Component {
        id: pageComponent
        MainPage { anchors.fill: parent }
    }

    TestCase {
        name: "MainPage"
        when: windowShown
        property var page: null

        function initTestCase() {
            tryVerify(function() { return !lensStore.initing }, 60000, "the catalogue loaded")
        }
        function init() {
            testSupport.setNetworkAvailable(true)
            page = createTemporaryObject(pageComponent, root)
            actionLog.clear()
        }
        function byName(name) {
            var found = findChild(page, name)
            verify(found !== null, name)
            return found
        }
        function clickOn(item) {
            var p = item.mapToItem(root, item.width / 2, item.height / 2)
            mouseClick(root, p.x, p.y)
        }

        function test_typingSendsOneSearchFilterAfterTheLastKey() {
            var timer = page.header_.searchTimer
            compare(timer.interval, 300)
            timer.interval = 3600000 // the test fires it
            clickOn(byName("searchEdit"))
            tryVerify(function() { return actionLog.count("NotifySearchOpened") === 1 })
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_C)
            verify(timer.running, "each key restarts the wait")
            compare(actionLog.count("SetSearchFilter"), 0)
            timer.triggered()
            tryVerify(function() { return actionLog.count("SetSearchFilter") === 1 })
            compare(actionLog.last("SetSearchFilter"), "abc")
        }

        function test_emptySearchShowsTheCoverAndAClickOnItEndsSearching() {
            var cover = byName("searchCover")
            clickOn(byName("searchEdit"))
            verify(page.header_.searching)
            verify(cover.visible)
            mouseClick(cover, 10, cover.height - 10)
            verify(!page.header_.searching)
            verify(!cover.visible)
        }

        function test_searchWithoutResultsSaysSo() {
            page.header_.searchTimer.interval = 3600000
            clickOn(byName("searchEdit"))
            keyClick(Qt.Key_Q)
            tryVerify(function() { return lensStore.searchLensModel.count === 0 })
            verify(!byName("mainColumn").visible, "the sections are hidden")
            var notFound = findChild(page.mainView, "searchNotFound")
            verify(notFound && notFound.visible)
        }

        function test_historyOpensAndClosesWithOneActionEach() {
            actionProvider.setActiveLens("1003", LensActionContext.LensExplorer)
            tryVerify(function() { return lensStore.recentsLensModel.count > 0 })
            var history = byName("historyButton")
            tryVerify(function() { return history.visible })
            actionLog.clear()
            clickOn(history)
            tryVerify(function() { return actionLog.count("NotifyRecentsOpened") === 1 })
            verify(page.viewerOpen)
            compare(byName("breadcrumbTitle").text, "Lens History")
            clickOn(byName("viewerCloseButton"))
            tryVerify(function() { return actionLog.count("NotifyRecentsClosed") === 1 })
            verify(!page.viewerOpen)
            compare(actionLog.count("NotifyRecentsOpened"), 1)

            // A category viewer says it opened and nothing when it closes.
            page.activateModelViewer(lensStore.featuredLensModel, "Cat", LensActionContext.Category, "c9")
            tryVerify(function() { return actionLog.count("NotifyCategoryOpened") === 1 })
            compare(actionLog.last("NotifyCategoryOpened"), "c9")
            page.closeModelViewer()
            wait(50)
            compare(actionLog.count("NotifyRecentsClosed"), 1)
        }

        // Searching, the field takes the whole header, the history button's place included;
        // ending the search brings the button back with the field 16 to its left.
        function test_theSearchFieldWidensOverTheWholeHeader() {
            actionProvider.setActiveLens("1003", LensActionContext.LensExplorer)
            tryVerify(function() { return lensStore.recentsLensModel.count > 0 })
            var header = byName("mainPageHeader")
            var search = byName("searchEdit")
            var history = byName("historyButton")
            var label = byName("sectionTitle")
            tryVerify(function() { return history.visible })
            var fixedWidth = search.width
            search.startSearch()
            verify(!history.visible)
            verify(!label.visible)
            tryCompare(search, "width", header.width)
            compare(search.mapToItem(header, 0, 0).x, 0)
            search.stopSearch()
            verify(history.visible)
            verify(label.visible)
            tryCompare(search, "width", fixedWidth)
            compare(history.mapToItem(header, 0, 0).x - search.mapToItem(header, search.width, 0).x,
                    16 * applicationStore.scaleFactor)
        }

        function test_losingTheNetworkShowsTheNoConnectionBlock() {
            var header = byName("mainPageHeader")
            var noConnection = findChild(page.mainView, "noConnection")
            verify(header.visible)
            verify(!noConnection.visible)
            testSupport.setNetworkAvailable(false)
            tryVerify(function() { return !applicationStore.isNetworkConnectionAvailable })
            verify(!header.visible)
            verify(!byName("mainColumn").visible)
            verify(noConnection.visible)
            testSupport.setNetworkAvailable(true)
            tryVerify(function() { return applicationStore.isNetworkConnectionAvailable })
            verify(header.visible)
            verify(byName("mainColumn").visible)
            verify(!noConnection.visible)
        }

        function test_losingTheNetworkMidSearchLeavesOnlyTheNoConnectionBlock() {
            page.header_.searchTimer.interval = 3600000
            var cover = byName("searchCover")
            var results = byName("searchView")
            var noConnection = findChild(page.mainView, "noConnection")
            clickOn(byName("searchEdit"))
            verify(cover.visible)
            testSupport.setNetworkAvailable(false)
            tryVerify(function() { return !applicationStore.isNetworkConnectionAvailable })
            verify(!cover.visible, "the cover would hide the block")
            verify(noConnection.visible)
            testSupport.setNetworkAvailable(true)
            tryVerify(function() { return applicationStore.isNetworkConnectionAvailable })
            keyClick(Qt.Key_A)
            tryVerify(function() { return results.visible })
            testSupport.setNetworkAvailable(false)
            tryVerify(function() { return !applicationStore.isNetworkConnectionAvailable })
            verify(!results.visible, "old results would lie over the block")
            verify(noConnection.visible)
            testSupport.setNetworkAvailable(true)
            tryVerify(function() { return applicationStore.isNetworkConnectionAvailable })
        }

        function test_withoutACatalogueTheBlockSaysWhereLensesComeFrom() {
            var view = page.mainView
            var noConnection = findChild(view, "noConnection")
            var title = findChild(noConnection, "messageBlockTitle")
            var subtitle = findChild(noConnection, "messageBlockSubtitle")
            verify(applicationStore.lensServerConfigured)
            view.lensServerConfigured = false
            testSupport.setNetworkAvailable(false)
            tryVerify(function() { return noConnection.visible })
            compare(title.text, "No lens catalogue is set up")
            verify(subtitle.text.indexOf("Internet") < 0)
            verify(subtitle.text.indexOf("tools/start.sh") >= 0)
            // Read whole: wrapped inside the view, not cut at its sides.
            verify(subtitle.lineCount > 1 || subtitle.implicitWidth <= subtitle.width)
            var left = subtitle.mapToItem(view, 0, 0).x
            verify(left >= 0)
            verify(left + subtitle.width <= view.width)
            testSupport.setNetworkAvailable(true)
            view.lensServerConfigured = true
            tryVerify(function() { return !noConnection.visible })
            compare(subtitle.text, "Looks like you have no Internet connection")
        }

        // "Try again" reaches the lens store as one action, as every gesture does.
        function test_tryAgainAsksTheCatalogueThroughAnAction() {
            var block = findChild(page.mainView, "catalogueNotAnswering")
            verify(!block.visible, "the catalogue answers")
            block.visible = true  // as while it does not answer
            var retry = findChild(block, "catalogueRetryButton")
            verify(retry.enabled)
            clickOn(retry)
            tryVerify(function() { return actionLog.count("RetryCatalogue") === 1 })
            wait(50)
            compare(actionLog.count("RetryCatalogue"), 1)
        }

        function test_removingAFavouriteWhileTheAddAnimationFliesDoesNothing() {
            var animation = page.favoriteAnimation
            var flyingAtAppearance = null
            var tile = { delegateContext: LensActionContext.Featured, iconItem: null,
                         animateAppearance: function() { flyingAtAppearance = animation.floatingImage.visible } }
            // The animation flies from a tile's icon: use the favourites button as one.
            tile.iconItem = byName("favoritesButton")
            page.requestFavorite("1002", true, tile)
            verify(animation.running)
            verify(Style.isFavoritesAnimationRunning)
            // What flies is the icon as it was drawn, grabbed into an image.
            tryVerify(function() { return animation.floatingImage.visible })
            compare(String(animation.floatingImage.source).indexOf("itemgrabber:"), 0)
            verify(!tile.iconItem.visible)
            page.requestFavorite("1003", false, tile)
            tryVerify(function() { return !animation.running }, 5000)
            tryVerify(function() { return actionLog.count("SetLensFavorite") === 1 })
            compare(actionLog.last("SetLensFavorite"), { lensId: "1002", value: true, context: LensActionContext.Featured })
            verify(!Style.isFavoritesAnimationRunning)
            // At the end the icon appears again under the flown image, which goes last.
            compare(flyingAtAppearance, true)
            verify(!animation.floatingImage.visible)
            // Without a flight a removal goes out at once.
            page.requestFavorite("1002", false, tile)
            tryVerify(function() { return actionLog.count("SetLensFavorite") === 2 })
            compare(actionLog.last("SetLensFavorite").value, false)
        }

        function test_minimizedModeChangeClosesTheViewer() {
            page.activateModelViewer(lensStore.recentsLensProxyModel, "Lens History", LensActionContext.Recents, "")
            verify(page.viewerOpen)
            actionProvider.notifyMinimizedModeChanged(false)
            actionProvider.notifyMinimizedModeChanged(true)
            tryVerify(function() { return !page.viewerOpen })
            tryVerify(function() { return actionLog.count("NotifyRecentsClosed") === 1 })
            actionProvider.notifyMinimizedModeChanged(false)
        }

        // The picture keeps its size at the default window and grows with a larger one.
        // The preview keeps its preferred height in a large window, and gives way down to half
        // of it where the list area would lose its least height.
        function test_thePreviewStaysBetweenHalfAndAllOfItsPreferredHeight() {
            var area = byName("previewArea")
            var preferred = Style.previewAreaPrefferedSize.height
            var cases = [[1500, 1400, preferred], [1900, 1060, preferred],
                         [950, preferred + Style.minListAreaHeight - 50, preferred - 50],
                         [950, 300, preferred / 2]]
            for (var i = 0; i < cases.length; ++i) {
                root.width = cases[i][0]
                root.height = cases[i][1]
                tryCompare(area, "height", cases[i][2], 5000, cases[i][0] + "x" + cases[i][1])
            }
            root.width = 950
            root.height = 933
            tryCompare(area, "height", preferred)
        }

        // The old title fades out before the new one replaces it; a change during a fade
        // first completes that fade (its title shown in full) and then starts the next one.
        function test_aNewSectionTitleShowsOnceTheOldOneHasFadedOut() {
            var header = byName("mainPageHeader")
            var label = byName("sectionTitle")
            var fade = byName("sectionTitleFade")
            tryVerify(function() { return !fade.running })
            var old = label.text
            header.sectionTitle = "Next"
            verify(fade.running)
            compare(label.text, old, "the new title shows before the old one faded out")
            header.sectionTitle = "Third"
            compare(label.text, "Next", "the running fade was not completed")
            compare(label.opacity, 1, "the running fade was not completed")
            verify(fade.running, "the next fade did not start")
            tryCompare(label, "text", "Third", 3000)
            tryVerify(function() { return !fade.running && label.opacity === 1 }, 3000)
        }

        function test_theListFrameKeepsItsMarginsUpToItsWidestThenCentres() {
            var frame = byName("listFrame")
            var s = applicationStore.scaleFactor
            var area = frame.parent
            compare(frame.x, 23 * s)
            fuzzyCompare(area.width - frame.x - frame.width, 15 * s, 0.5)
            root.width = 1500
            tryCompare(frame, "width", 950 * s)
            fuzzyCompare(frame.x - 23 * s, area.width - 15 * s - frame.x - frame.width, 0.5)
            root.width = 950
            tryCompare(frame, "x", 23 * s)
        }

        // A category viewer whose lenses do not fill it ends with its footer at its bottom.
        // Shown once the current view's content offset is past 0: at rest and within the
        // search grid's top margin it stays hidden.
        function test_backToTopShowsOnceTheViewIsScrolledPastItsTop() {
            var button = byName("backToTop")
            var column = byName("mainColumn")
            page.header_.searchTimer.interval = 3600000
            verify(!button.visible, "at rest")
            column.contentY = 10
            verify(button.visible, "the main column scrolled")
            column.contentY = 0
            verify(!button.visible, "the main column back at its top")
            clickOn(byName("searchEdit"))
            keyClick(Qt.Key_A)
            page.header_.searchTimer.triggered()
            try {
                tryVerify(function() { return page.mainView.searchViewVisible })
                var grid = byName("searchGrid")
                verify(grid.topMargin > 10)
                var offsets = [[-grid.topMargin, false], [-grid.topMargin + 10, false], [0, false], [10, true]]
                for (var i = 0; i < offsets.length; ++i) {
                    grid.contentY = offsets[i][0]
                    compare(button.visible, offsets[i][1], "search grid at " + offsets[i][0])
                }
            } finally {
                // The other cases start from a search without results.
                actionProvider.setSearchFilter("no such lens anywhere")
                tryVerify(function() { return lensStore.searchLensModel.count === 0 })
            }
        }

        function test_aShortCategoryViewerIsFilledByItsFooter() {
            actionProvider.setActiveLens("1003", LensActionContext.LensExplorer)
            tryVerify(function() { return lensStore.recentsLensModel.count > 0 })
            page.activateModelViewer(lensStore.recentsLensProxyModel, "Cat", LensActionContext.Category, "c9")
            var viewer = page.viewerGrid
            tryVerify(function() { return viewer && viewer.footerItem && viewer.footerItem.visible })
            var footer = viewer.footerItem
            verify(footer.height >= 140 * applicationStore.scaleFactor)
            tryVerify(function() { return Math.abs(footer.mapToItem(viewer, 0, footer.height).y - viewer.height) <= 1 },
                      3000, "the footer ends at " + footer.mapToItem(viewer, 0, footer.height).y + " of " + viewer.height)
            page.closeModelViewer()
        }

        function test_quorcodeSuggestionUsesTheActiveLensTitle() {
            tryVerify(function() { return lensStore.currentLens.lensId !== invalidLensId }, 30000)
            var title = lensStore.currentLens.title
            verify(title.length > 0)
            var file = String(page.suggestedQuorcodeUrl())
            verify(/^file:\/\/.*\/Pictures\/quorcode-/.test(file), file)
            var name = decodeURIComponent(file.substring(file.lastIndexOf("/") + 1))
            compare(name, QuorcodeFileName.fileName(title))
            // Each request makes a new dialog for the lens it is about.
            var dialog = page.saveQuorcode("some-other-lens", LensActionContext.Featured)
            compare(dialog.lensId, "some-other-lens")
            compare(dialog.title, "Save Quorcode")
            compare(dialog.defaultSuffix, "png")
            dialog.close()
            dialog.destroy()
        }
    }
}
