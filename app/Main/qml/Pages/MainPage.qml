import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as QQC2
import Qt.labs.platform 1.1 as Platform
import Controls 1.0
import Views 1.0
import Popups 1.0
import Optrell 1.0
import Style 1.0
import "Private/MainPage"

// The page the user spends nearly all time on: the preview above the lens list
// area with its header, the main view, the search results and the viewer of one
// list; the favourites drawer, the banner, back-to-top and the share popup.
Page {
    id: page
    objectName: "mainPage"
    readonly property real scale_: applicationStore.scaleFactor
    readonly property alias header_: header
    readonly property alias mainView: mainView
    readonly property alias viewerStack: viewerStack
    readonly property alias favoriteAnimation: favoriteAnimation
    readonly property alias favoritesPanel: favoritesPanel
    property var viewerModel: null
    property int viewerContext: LensActionContext.None
    property string viewerCategoryId: ""
    readonly property bool viewerOpen: viewerStack.depth > 1
    // The open viewer's grid; none while the stack still shows the main view (its push is
    // announced before its current item changes), which is no flickable of its own.
    readonly property Flickable viewerGrid: viewerOpen && viewerStack.currentItem !== mainView ? viewerStack.currentItem : null
    signal reportRequested(string id, int context)
    signal showHowToUseRequested()
    signal previewOutputLoaded()

    function startSearchTimer() { header.startSearchTimer() }

    // ---- Viewer ----
    function activateModelViewer(model, title, context, categoryId) {
        if (viewerOpen)
            closeModelViewer()
        header.viewerTitle = title
        header.viewerOpen = true
        viewerModel = model
        viewerContext = context
        viewerCategoryId = categoryId
        if (context === LensActionContext.Recents)
            actionProvider.notifyRecentsOpened()
        else if (context === LensActionContext.Category)
            actionProvider.notifyCategoryOpened(categoryId)
        viewerStack.push(viewerComponent)
    }
    function closeModelViewer() {
        if (!viewerOpen)
            return
        if (viewerContext === LensActionContext.Recents)
            actionProvider.notifyRecentsClosed()
        header.viewerOpen = false
        viewerStack.pop(null, QQC2.StackView.Immediate)
        viewerModel = null
        viewerContext = LensActionContext.None
        viewerCategoryId = ""
    }
    Connections {
        target: applicationStore
        function onIsMinimizedModeChanged() { page.closeModelViewer() }
    }

    // ---- Favourites ----
    function requestFavorite(id, value, requestingDelegate) {
        if (value) {
            favoriteAnimation.animIsFavoritesRequest(id, value, requestingDelegate)
        } else if (!favoriteAnimation.running) {
            actionProvider.setLensFavorite(id, false, requestingDelegate ? requestingDelegate.delegateContext : LensActionContext.None)
        }
    }

    // ---- Share popup and the Quorcode file ----
    function openSharePopup(id, requestingDelegate, inGlobalPos) {
        shareLoader.active = true
        if (!shareLoader.item)
            return
        var local = page.mapFromGlobal(inGlobalPos.x, inGlobalPos.y)
        shareLoader.item.openAt(id, requestingDelegate ? requestingDelegate.delegateContext : LensActionContext.None,
                                local.x, local.y)
    }
    Connections {
        target: resizeHelper
        function onResized() { if (shareLoader.item) shareLoader.item.close() }
    }
    Loader {
        id: shareLoader
        active: false
        source: "qrc:/qml/Popups/ShareLensPopup.qml"
        onLoaded: {
            item.parent = page
        }
        Connections {
            target: shareLoader.item
            ignoreUnknownSignals: true
            function onCopyLinkRequested(id, context) { actionProvider.copyLensLink(id, context); shareLoader.item.close() }
            function onDownloadQuorcodeRequested(id, context) { page.saveQuorcode(id, context); shareLoader.item.close() }
            function onReportRequested(id, context) { page.reportRequested(id, context); shareLoader.item.close() }
        }
    }

    // Always named after the active lens, whichever lens the request is for, in the pictures folder.
    function suggestedQuorcodeUrl() {
        return QuorcodeFileName.suggestedUrl(defaultPicturesDir, lensStore.currentLens.title)
    }
    function saveQuorcode(id, context) {
        var dialog = saveDialogComponent.createObject(page, {
            lensId: id,
            lensContext: context,
            proposedFile: suggestedQuorcodeUrl()
        })
        dialog.show()
        return dialog
    }
    Component {
        id: saveDialogComponent
        SaveFileDialog {
            id: saveDialog
            property string lensId: ""
            property int lensContext: 0
            title: qsTr("Save Quorcode")
            nameFilters: [qsTr("Image files (*.png)")]
            // The file takes the filter's suffix when its name has none, as a system save panel gives it.
            defaultSuffix: "png"
            onAccepted: {
                actionProvider.saveQuorcode(lensId, file, lensContext)
                saveDialog.destroy()
            }
            onRejected: saveDialog.destroy()
        }
    }

    FavoriteRequestAnimation {
        id: favoriteAnimation
        target: favoritesButton
        overlay: page.QQC2.Overlay.overlay ? page.QQC2.Overlay.overlay : page
    }

    // ---- Layout ----
    Item {
        id: layout
        anchors.fill: parent
        property real spacing: previewArea.listAreaSpacing
        Behavior on spacing { NumberAnimation { duration: 100; easing.type: Easing.OutQuart } }

        PreviewArea {
            id: previewArea
            width: parent.width
            // Between half and all of its preferred height, filling what the list area leaves.
            height: Math.max(Style.previewAreaPrefferedSize.height * page.scale_ / 2,
                             Math.min(Style.previewAreaPrefferedSize.height * page.scale_,
                                      page.height - Style.minListAreaHeight * page.scale_))
            onPreviewOutputLoaded: page.previewOutputLoaded()
            onSendReportRequested: page.reportRequested(id, context)
            onDownloadQuorcodeRequested: page.saveQuorcode(id, context)
            onSendShowHowToUseRequested: page.showHowToUseRequested()
        }
        Rectangle {
            id: listArea
            objectName: "listArea"
            y: previewArea.height + layout.spacing
            width: parent.width
            height: page.height - previewArea.height - layout.spacing
            radius: Style.listAreaRadius * page.scale_
            color: "white"
            Rectangle {
                // the bottom corners are not rounded
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.radius
                color: "white"
            }
            Item {
                id: frame
                objectName: "listFrame"
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                // Between a left margin of 23 and a right one of 15 (the grids' last column
                // spacing makes up the rest), at most 950 wide, centred there.
                readonly property real leftMargin: Style.lensListSideMargin * page.scale_
                readonly property real rightMargin: (Style.lensListSideMargin - Style.lensListColumnSpacing) * page.scale_
                readonly property real room: parent.width - leftMargin - rightMargin
                width: Math.min(Style.maxListAreaWidth * page.scale_, room)
                x: leftMargin + (room - width) / 2
                MainPageHeader {
                    id: header
                    objectName: "mainPageHeader"
                    width: parent.width
                    height: Style.lensListHeaderHeight * page.scale_
                    visible: applicationStore.isNetworkConnectionAvailable
                    enabled: mainView.loaded
                    sectionTitle: mainView.currentSectionTitle
                    onHistoryRequested: page.activateModelViewer(lensStore.recentsLensProxyModel, qsTr("Lens History"),
                                                                 LensActionContext.Recents, "")
                    onViewerCloseRequested: page.closeModelViewer()
                }
                QQC2.StackView {
                    id: viewerStack
                    objectName: "viewerStack"
                    anchors.top: header.bottom
                    anchors.bottom: parent.bottom
                    width: parent.width
                    clip: true
                    initialItem: MainPageView {
                        id: mainView
                        objectName: "mainView"
                        searching: header.searching
                        searchText: header.searchText
                        onIsFavoriteRequested: page.requestFavorite(id, value, requestingDelegate)
                        onSharePopupRequested: page.openSharePopup(id, requestingDelegate, inGlobalPos)
                        onCategoryViewRequested: page.activateModelViewer(model, title, LensActionContext.Category, categoryId)
                        onStopSearchRequested: header.searchEdit.stopSearch()
                    }
                    pushEnter: null
                    pushExit: null
                    popEnter: null
                    popExit: null
                }
                ScrollShadow {
                    anchors.top: header.bottom
                    view: page.viewerGrid ? page.viewerGrid : mainView.currentFlickable
                    visible: header.visible
                }
            }
            Loader {
                objectName: "loadingBanner"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                active: !mainView.loaded && applicationStore.isNetworkConnectionAvailable
                        && !lensStore.catalogueNotAnswering
                source: "qrc:/qml/Pages/Private/MainPage/LoadingBanner.qml"
            }
        }
    }

    Component {
        id: viewerComponent
        LensGrid {
            id: viewer
            objectName: "viewerGrid"
            lensModel: page.viewerModel
            delegateContext: page.viewerContext
            categoryId: page.viewerCategoryId
            onIsFavoriteRequested: page.requestFavorite(id, value, requestingDelegate)
            onSharePopupRequested: page.openSharePopup(id, requestingDelegate, inGlobalPos)
            footer: Item {
                objectName: "categoryFooter"
                visible: page.viewerContext === LensActionContext.Category
                width: parent ? parent.width : 0
                // At least 140, and the rest of a viewer whose lenses do not fill it.
                readonly property int columns: Math.max(1, Math.floor(viewer.width / viewer.cellWidth))
                readonly property real lensesHeight: Math.ceil(viewer.count / columns) * viewer.cellHeight
                height: visible ? Math.max(140 * page.scale_, viewer.height - viewer.topMargin - lensesHeight) : 0
                Column {
                    anchors.centerIn: parent
                    spacing: 8 * page.scale_
                    Image {
                        source: "qrc:/resources/new_lenses.png"
                        width: sourceSize.width * page.scale_
                        height: sourceSize.height * page.scale_
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                    Text { text: qsTr("Check back later for awesome new Lenses"); font.bold: true; font.pixelSize: 14 * page.scale_ }
                }
            }
        }
    }

    // ---- Buttons over the preview ----
    CircleButton {
        id: favoritesButton
        objectName: "favoritesButton"
        x: Style.panelButtonLeftTopMargin.x * page.scale_
        y: Style.panelButtonLeftTopMargin.y * page.scale_
        source: lensStore.favoriteLensesModel.count === 0 ? "qrc:/resources/favorites_empty.png" : "qrc:/resources/favorites_full.png"
        opacity: 1 - favoritesPanel.position
        onClicked: favoritesPanel.open()
        ToolTip { text: qsTr("Favorites"); visible: favoritesButton.hovered }
    }
    CircleButton {
        objectName: "settingsButton"
        anchors.right: parent.right
        anchors.rightMargin: Style.panelButtonLeftTopMargin.x * page.scale_
        y: Style.panelButtonLeftTopMargin.y * page.scale_
        source: "qrc:/resources/settings.png"
        backgroundColor: "#4C000000"
        onClicked: rootWindow.goToSettingsPage()
    }

    // ---- Back to top ----
    CircleButton {
        id: backToTop
        objectName: "backToTop"
        readonly property Flickable view: page.viewerGrid ? page.viewerGrid : mainView.currentFlickable
        width: 36 * page.scale_
        source: "qrc:/resources/go_top.png"
        backgroundColor: "#33000000"
        hoverColor: "#0DADFF"
        readonly property real besideLists: layout.x + listArea.x + frame.x + frame.width + 8 * page.scale_
        x: besideLists + width <= page.width - 18 * page.scale_ ? besideLists : page.width - width - 18 * page.scale_
        y: page.height - height - 18 * page.scale_ - (banner.visible ? 165 * page.scale_ : 0)
        // Scrolled down: a content offset past 0, so not yet within a view's top margin.
        visible: view !== null && view.contentY > 0
                 && (page.viewerOpen || !header.searching || mainView.searchViewVisible)
        onClicked: {
            scroller.flickable = view
            scroller.scrollToBeginning()
        }
        SmoothFlickableScroller { id: scroller }
        ToolTip { text: qsTr("Back to Top"); visible: backToTop.hovered }
    }

    VorncraftBanner {
        id: banner
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 10 * page.scale_
    }

    FavoritesPanel {
        id: favoritesPanel
        // Below the window's menu bar, which stays reachable while the drawer is open.
        readonly property real menuBarHeight: page.Window.window && page.Window.window.menuBar
                                              ? page.Window.window.menuBar.height : 0
        y: menuBarHeight
        width: page.Window.window ? page.Window.window.width : page.width
        height: (page.Window.window ? page.Window.window.height : page.height) - menuBarHeight
    }
}
