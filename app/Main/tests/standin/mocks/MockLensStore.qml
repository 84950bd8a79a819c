import QtQml 2.15

// The lens store's values, signals and calls as the interface reads them;
// tests set the values, emit the signals and call reset() in init().
QtObject {
    readonly property var noLens: ({ lensId: "-1", title: "", author: "", authorUrl: "", iconUrl: "", path: "",
                                     quorcodeUrl: "", preview: "" })
    property var currentLens: noLens
    property bool applyRetouchLens: true
    property int cacheLimit: 512
    property bool initing: false
    property bool fetching: false
    property bool acquiring: false
    // Lens records by id for getLensInfo, and the favourite ids.
    property var lenses: ({})
    property var favorites: []
    // The community list: a number of placeholder rows, or a test's model.
    property var topCommunityLensModel: 0

    signal showHintRequested(string hint, bool autoHide)
    signal hideHintRequested()
    signal isFavoriteChanged(string lensId, bool value)
    signal reportLensSuccess(string lensId)
    signal reportLensError(string lensId, string message)

    function getLensInfo(lensId) { return lenses[lensId] !== undefined ? lenses[lensId] : noLens }
    function isLensFavorite(lensId) { return favorites.indexOf(lensId) >= 0 }
    function setFavorite(lensId, value) {
        var list = favorites.filter(function (id) { return id !== lensId })
        if (value)
            list.push(lensId)
        favorites = list
        isFavoriteChanged(lensId, value)
    }

    function reset() {
        currentLens = noLens
        applyRetouchLens = true
        cacheLimit = 512
        initing = false
        fetching = false
        acquiring = false
        lenses = ({})
        favorites = []
        topCommunityLensModel = 0
    }
}
