import QtQuick 2.15
import Style 1.0
import Controls 1.0
import Optrell 1.0

// A white rounded tile, hovered while the pointer is anywhere on it, its author
// link, share button and favourite switch included. Its data default to
// the model roles of the same meaning, so a tile can also be fed by hand.
Rectangle {
    id: tile
    readonly property real scale_: applicationStore.scaleFactor
    property string delegateLensId: typeof lensId !== "undefined" && lensId ? lensId : invalidLensId
    property string delegateCategoryId: ""
    property int delegateContext: LensActionContext.LensExplorer
    property color delegateMainColor: typeof mainColor !== "undefined" && mainColor ? mainColor : "#AEB6BD"
    property url delegateIconSource: typeof iconUrl !== "undefined" && iconUrl ? iconUrl : ""
    property bool delegateFavoriteState: typeof isFav !== "undefined" ? !!isFav : false
    property string delegateLensAuthor: typeof author !== "undefined" && author ? author : ""
    property string delegateLensName: typeof title !== "undefined" && title ? title : ""
    property url delegatePreviewUrl: typeof preview !== "undefined" && preview ? preview : ""
    property url delegateAuthorPageUrl: typeof authorPageUrl !== "undefined" && authorPageUrl ? authorPageUrl : ""
    readonly property bool isActive: delegateLensId !== invalidLensId && delegateLensId === lensStore.currentLens.lensId
    readonly property alias hovered: hover.hovered
    property bool everHovered: false
    signal clicked()

    width: Style.lensDelegateSize.width * scale_
    height: Style.lensDelegateSize.height * scale_
    radius: Style.lensDelegateRadius * scale_
    color: "white"
    onHoveredChanged: if (hovered) everHovered = true

    // A hover handler rather than the mouse area's hover: a child that takes the
    // hover does not take it from the tile.
    HoverHandler { id: hover }
    MouseArea {
        id: clickArea
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: tile.clicked()
    }
    // Tab reaches every tile; Space, Return or Enter switch its lens as a click does.
    activeFocusOnTab: true
    Keys.onSpacePressed: clicked()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    FocusRing { targetRadius: tile.radius }
}
