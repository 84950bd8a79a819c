pragma Singleton
import QtQuick 2.15

// The style singleton's names and values for tests, used only while the
// native singleton is not registered.
QtObject {
    readonly property size defaultWindowSize: Qt.size(950, 933)
    readonly property size minWindowSize: Qt.size(608, 652)
    readonly property size previewAreaPrefferedSize: Qt.size(884, 397)
    readonly property int listAreaRadius: 20
    readonly property int previewListOverlap: 20
    readonly property int lensListHeaderHeight: 42
    readonly property size lensDelegateSize: Qt.size(106, 221)
    readonly property point lensDelegatePreviewRatio: Qt.point(0.92, 0.74)
    readonly property int lensDelegateContentMargin: 4
    readonly property int lensDelegateRadius: 18
    readonly property color lensDelegateActiveBorderColor: "#0DADFF"
    readonly property size categoryDelegateSize: Qt.size(230, 225)
    readonly property int categeoryDelegateRadius: 14
    readonly property int categoryDelegateHoverRadius: 18
    readonly property int lensListSideMargin: 23
    readonly property int lensListColumnSpacing: 8
    readonly property int lensListRowSpacing: 12
    readonly property int minListAreaWidth: 608
    readonly property int maxListAreaWidth: 950
    readonly property int minListAreaHeight: 275
    readonly property int favsPanelSideMargin: 18
    readonly property int favsPanelWidth: 370
    readonly property point panelButtonLeftTopMargin: Qt.point(18, 8)
    readonly property size searchControlSize: Qt.size(310, 30)
    readonly property color twitchColor: "#59319F"
    readonly property color velmoBlack: "#000100"
    readonly property int scrollsTopMargin: 18
    readonly property int toolTipDelay: 500
    property int currentTooltipId: -1
    property bool isFavoritesAnimationRunning: false
    property int tooltipCounter_: 0

    function setCurrentTooltipId(id) { if (currentTooltipId !== id) currentTooltipId = id }
    function resetCurrentTooltipId() { if (currentTooltipId !== -1) currentTooltipId = -1 }
    function getUniqueTooltipId() { return tooltipCounter_++ }
}
