import QtQml 2.15
import QtQuick 2.15

// Moves a view's content offset to a target at once (every back-to-top request).
QtObject {
    property Flickable flickable: null

    function scrollTo(y) {
        if (flickable) {
            flickable.cancelFlick()
            flickable.contentY = y
        }
    }
    function scrollToBeginning() {
        if (flickable)
            scrollTo(flickable.originY - flickable.topMargin)
    }
}
