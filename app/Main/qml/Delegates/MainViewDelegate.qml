import QtQuick 2.15
import Optrell 1.0

// A tile of the main view's sections: the placeholder until the catalogue is
// loaded, then the shadowed lens tile with its context.
Loader {
    id: loader
    property bool ready: false
    property int delegateContext: LensActionContext.LensExplorer
    signal isFavoriteRequested(string id, bool value, Item requestingDelegate)
    signal sharePopupRequested(string id, Item requestingDelegate, var inGlobalPos)

    source: ready ? "qrc:/qml/Delegates/LensDelegateDropShadow.qml" : "qrc:/qml/Delegates/PlaceholderDelegate.qml"
    onLoaded: applyContext()
    onDelegateContextChanged: applyContext()

    function applyContext() {
        if (!ready || !item || !item.delegate)
            return
        item.delegate.applyFavoriteInternaly = false
        item.delegate.shareButtonEnabled = true
        item.delegate.delegateContext = delegateContext
    }
    Connections {
        target: loader.ready && loader.item ? loader.item : null
        ignoreUnknownSignals: true
        function onIsFavoriteRequested(id, value, requestingDelegate) { loader.isFavoriteRequested(id, value, requestingDelegate) }
        function onSharePopupRequested(id, requestingDelegate, inGlobalPos) { loader.sharePopupRequested(id, requestingDelegate, inGlobalPos) }
    }
}
