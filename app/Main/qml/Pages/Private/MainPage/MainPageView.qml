import QtQuick 2.15
import QtQuick.Window 2.15
import Controls 1.0
import Delegates 1.0
import Views 1.0
import Optrell 1.0
import Style 1.0

// The main view: Featured, Categories and Top Community Lenses in one scrolling
// column; the search results over it; the no-connection block, or the block of a
// catalogue that does not answer (with its "Try again"), instead of it.
Item {
    id: view
    readonly property real scale_: applicationStore.scaleFactor
    readonly property bool loaded: !lensStore.initing
    property bool searching: false
    property string searchText: ""
    readonly property bool activeSearching: searching && searchText.length > 0
    readonly property bool searchNotFound: activeSearching && lensStore.searchLensModel.count === 0
    readonly property bool searchViewVisible: activeSearching && !searchNotFound
    readonly property bool networkAvailable: applicationStore.isNetworkConnectionAvailable
    // Without a catalogue named, no lenses can arrive whatever the network does.
    property bool lensServerConfigured: applicationStore.lensServerConfigured
    readonly property bool catalogueNotAnswering: networkAvailable && lensStore.catalogueNotAnswering
    property string currentSectionTitle: qsTr("Featured")
    readonly property Flickable currentFlickable: searchViewVisible && searchLoader.item ? searchLoader.item.grid : column
    readonly property alias column: column
    readonly property alias featuredGrid: featuredGrid
    readonly property alias communityGrid: communityGrid
    signal isFavoriteRequested(string id, bool value, Item requestingDelegate)
    signal sharePopupRequested(string id, Item requestingDelegate, var inGlobalPos)
    signal categoryViewRequested(var model, string title, string categoryId)
    signal stopSearchRequested()

    function scrollToBeginning() {
        scroller.flickable = currentFlickable
        scroller.scrollToBeginning()
    }
    SmoothFlickableScroller { id: scroller }
    // Tab through the tiles scrolls the one it reaches into view.
    FocusInView { flickable: view.currentFlickable }

    function updateCurrentSection() {
        var sections = [featuredSection, categoriesSection, communitySection]
        for (var i = sections.length - 1; i >= 0; --i) {
            var section = sections[i]
            if (!section.visible)
                continue
            if (i === 0 || column.contentY >= section.y + section.titleHeight) {
                currentSectionTitle = section.title
                return
            }
        }
    }

    FixedFlickable {
        id: column
        objectName: "mainColumn"
        anchors.fill: parent
        visible: view.networkAvailable && !view.activeSearching && !view.catalogueNotAnswering
        interactive: view.loaded
        contentHeight: sections.height
        onContentYChanged: view.updateCurrentSection()
        onContentHeightChanged: view.updateCurrentSection()

        Column {
            id: sections
            width: column.width
            Item { width: 1; height: 8 * view.scale_ }
            Column {
                id: featuredSection
                readonly property string title: qsTr("Featured")
                readonly property real titleHeight: 0
                width: parent.width
                LimitCountGridView {
                    id: featuredGrid
                    objectName: "featuredGrid"
                    width: parent.width
                    originalModel: lensStore.featuredLensModel
                    limitedModel: lensStore.countLimitedFeaturedLensModel
                    rowsUntilLimit: view.loaded ? 2 : 1
                    model: view.loaded ? lensStore.countLimitedFeaturedLensModel : itemsInRow
                    cellHeight: Math.floor((Style.lensDelegateSize.height + 2) * view.scale_)
                    delegate: Item {
                        width: featuredGrid.cellWidth
                        height: featuredGrid.cellHeight
                        MainViewDelegate {
                            anchors.left: parent.left
                            anchors.bottom: parent.bottom
                            ready: view.loaded
                            delegateContext: LensActionContext.Featured
                            onIsFavoriteRequested: view.isFavoriteRequested(id, value, requestingDelegate)
                            onSharePopupRequested: view.sharePopupRequested(id, requestingDelegate, inGlobalPos)
                        }
                    }
                }
            }
            Column {
                id: categoriesSection
                objectName: "categoriesSection"
                readonly property string title: qsTr("Categories")
                readonly property real titleHeight: 20 * view.scale_
                width: parent.width
                visible: lensStore.countLimitedCategoriesModel.count > 0
                Text {
                    height: categoriesSection.titleHeight
                    text: categoriesSection.title
                    color: "#3B4047"
                    font.bold: true
                    font.pixelSize: 14 * view.scale_
                }
                LimitCountGridView {
                    id: categoriesGrid
                    width: parent.width
                    originalModel: lensStore.categoriesLensModel
                    limitedModel: lensStore.countLimitedCategoriesModel
                    tileWidth: Style.categoryDelegateSize.width * view.scale_
                    tileSpacing: 15 * view.scale_
                    model: lensStore.countLimitedCategoriesModel
                    delegate: Item {
                        width: categoriesGrid.cellWidth
                        height: categoriesGrid.cellHeight
                        CategoryDelegate {
                            anchors.left: parent.left
                            anchors.bottom: parent.bottom
                            width: categoriesGrid.tileWidth + categoriesGrid.extraWidth
                            onCategoryViewRequested: view.categoryViewRequested(lensModel, title, categoryId)
                        }
                    }
                }
            }
            Column {
                id: communitySection
                readonly property string title: qsTr("Top Community Lenses")
                readonly property real titleHeight: 20 * view.scale_
                width: parent.width
                Text {
                    height: communitySection.titleHeight
                    text: communitySection.title
                    color: "#3B4047"
                    font.bold: true
                    font.pixelSize: 14 * view.scale_
                }
                TopCommunityLensView {
                    id: communityGrid
                    objectName: "communityGrid"
                    width: parent.width
                    loaded: view.loaded
                    column: column
                    columnContent: column.contentItem
                    onIsFavoriteRequested: view.isFavoriteRequested(id, value, requestingDelegate)
                    onSharePopupRequested: view.sharePopupRequested(id, requestingDelegate, inGlobalPos)
                }
            }
        }
    }

    // While searching with an empty text: a white cover that ends searching on a click.
    Rectangle {
        objectName: "searchCover"
        anchors.fill: parent
        visible: view.searching && view.searchText.length === 0 && view.networkAvailable
        color: "#E6FFFFFF"
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onWheel: wheel.accepted = true
            onClicked: view.stopSearchRequested()
        }
    }

    Loader {
        id: searchLoader
        objectName: "searchView"
        anchors.fill: parent
        active: false
        visible: view.activeSearching && view.networkAvailable
        Connections {
            target: view
            function onSearchingChanged() { if (view.searching) searchLoader.active = true }
        }
        sourceComponent: Item {
            readonly property alias grid: searchGrid
            Text {
                id: resultsTitle
                visible: view.searchViewVisible
                text: qsTr("Search Results")
                color: "#3B4047"
                font.bold: true
                font.pixelSize: 14 * view.scale_
                y: 8 * view.scale_
            }
            SimpleLensGrid {
                id: searchGrid
                objectName: "searchGrid"
                visible: view.searchViewVisible
                anchors.fill: parent
                anchors.topMargin: resultsTitle.height + 8 * view.scale_
                lensModel: lensStore.searchLensModel
                delegateContext: LensActionContext.Search
                applyFavoriteInternaly: false
                shareButtonEnabled: true
                onIsFavoriteRequested: view.isFavoriteRequested(id, value, requestingDelegate)
                onSharePopupRequested: view.sharePopupRequested(id, requestingDelegate, inGlobalPos)
            }
            MessageBlock {
                objectName: "searchNotFound"
                visible: view.searchNotFound
                anchors.centerIn: parent
                imageSource: "qrc:/resources/lens_not_found.png"
                title: qsTr("No Lenses found!")
                subtitle: qsTr("Try changing your search :)")
            }
        }
    }

    Column {
        objectName: "catalogueNotAnswering"
        visible: view.catalogueNotAnswering && !view.activeSearching
        anchors.centerIn: parent
        spacing: 16 * view.scale_
        MessageBlock {
            anchors.horizontalCenter: parent.horizontalCenter
            maxTextWidth: view.width - 2 * 40 * view.scale_
            imageSource: "qrc:/resources/bad_connection.png"
            title: qsTr("The lens catalogue does not answer")
            subtitle: qsTr("%1. It is asked again every little while: the lenses show once it answers.")
                      .arg(lensStore.catalogueFailure)
        }
        Button {
            objectName: "catalogueRetryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            implicitHeight: 32 * view.scale_
            radius: 4 * view.scale_
            enabled: !lensStore.catalogueAsking
            text: lensStore.catalogueAsking ? qsTr("Asking again…") : qsTr("Try again")
            textColor: "white"
            backgroundColor: "#00affd"
            hoverColor: "#3DBDFF"
            onClicked: actionProvider.retryCatalogue()
        }
    }

    MessageBlock {
        objectName: "noConnection"
        visible: !view.networkAvailable
        anchors.centerIn: parent
        scale: Math.min(view.Window.height / (Style.defaultWindowSize.height * view.scale_), 1)
        maxTextWidth: view.width - 2 * 40 * view.scale_
        imageSource: view.lensServerConfigured ? "qrc:/resources/bad_connection.png" : "qrc:/resources/lens_not_found.png"
        title: view.lensServerConfigured ? qsTr("Oops! Something went wrong.") : qsTr("No lens catalogue is set up")
        subtitle: view.lensServerConfigured
                  ? qsTr("Looks like you have no Internet connection")
                  : qsTr("Lenses come from a lens catalogue that QUOR_LENS_SERVER names: quit Quor Camera (Quit in its menu) and start it with tools/start.sh, which starts the demonstration catalogue beside it.")
    }
}
