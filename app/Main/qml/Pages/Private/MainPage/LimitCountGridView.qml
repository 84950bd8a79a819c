import QtQuick 2.15
import Controls 1.0
import Style 1.0
import "../../../Views/GridGeometry.js" as Geometry

// A section grid that shows at most `rowsUntilLimit` rows until expanded. It
// never scrolls itself and is as high as its content.
GridView {
    id: grid
    readonly property real scale_: applicationStore.scaleFactor
    property var originalModel: null
    property var limitedModel: null
    property int rowsUntilLimit: 2
    property bool expanded: false
    property real tileWidth: Style.lensDelegateSize.width * scale_
    property real tileSpacing: Style.lensListColumnSpacing * scale_
    readonly property real defaultCellWidth: tileWidth + tileSpacing
    readonly property int itemsInRow: Geometry.fullItemsFits(width, defaultCellWidth)
    readonly property real extraWidth: Geometry.extraPerColumn(width, defaultCellWidth)
    readonly property int originalCount: originalModel && originalModel.count !== undefined ? originalModel.count : 0
    readonly property bool full: originalCount <= itemsInRow * rowsUntilLimit
    readonly property string limitState: full ? "Full" : expanded ? "Expanded" : "Collapsed"

    interactive: false
    cellWidth: Math.floor(tileWidth + extraWidth + tileSpacing)
    cellHeight: Math.floor((Style.lensDelegateSize.height + Style.lensListRowSpacing) * scale_)
    height: contentHeight
    model: limitedModel

    function applyLimit() {
        if (limitedModel && limitedModel.countLimit !== undefined)
            limitedModel.countLimit = limitState === "Collapsed" ? itemsInRow * rowsUntilLimit : -1
    }
    onLimitStateChanged: applyLimit()
    onItemsInRowChanged: applyLimit()
    onRowsUntilLimitChanged: applyLimit()
    onLimitedModelChanged: applyLimit()
    Component.onCompleted: applyLimit()

    footer: Item {
        width: grid.width
        height: moreButton.visible ? moreButton.height + 8 * grid.scale_ : 0
        Button {
            id: moreButton
            objectName: "showMoreButton"
            visible: grid.limitState !== "Full"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 32 * grid.scale_
            text: grid.expanded ? qsTr("Show Less") : qsTr("Show More")
            backgroundColor: "white"
            hoverColor: "#DCDDDE"
            borderColor: "#4C3B4047"
            textColor: "#9398A0"
            iconItem: Image {
                source: "qrc:/resources/show_more_arrow.png"
                width: implicitWidth * grid.scale_
                height: implicitHeight * grid.scale_
                rotation: grid.expanded ? 180 : 0
            }
            onClicked: grid.expanded = !grid.expanded
        }
    }
}
