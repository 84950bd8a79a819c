import QtQuick 2.15
import QtQuick.Shapes 1.15

// A coach mark's pill with a small point: on the top middle, or below the pill
// near its left end.
Item {
    id: shape
    readonly property real scale_: applicationStore.scaleFactor
    property real pillWidth: 300 * scale_
    property real pillHeight: 36 * scale_
    property color color: "#0DADFF"
    property bool pointOnTop: true
    readonly property real pointHeight: 9 * scale_
    readonly property real pointWidth: 20 * scale_
    readonly property real pillTop: pointOnTop ? pointHeight : 0

    width: pillWidth
    height: pillHeight + pointHeight

    Rectangle {
        y: shape.pillTop
        width: shape.pillWidth
        height: shape.pillHeight
        radius: height / 2
        color: shape.color
    }
    Shape {
        id: pointShape
        readonly property real tipX: shape.pointOnTop ? shape.pillWidth / 2 : shape.pillHeight / 2 + 20 * shape.scale_ + shape.pointWidth / 2
        readonly property real tipY: shape.pointOnTop ? 0 : shape.pillHeight + shape.pointHeight
        readonly property real baseY: shape.pointOnTop ? shape.pointHeight + 1 : shape.pillHeight - 1
        // The tip is rounded (radius 4): the sides stop where a circle of that radius meets them.
        readonly property real tipRadius: 4 * shape.scale_
        readonly property real side: Math.sqrt(shape.pointWidth * shape.pointWidth / 4 + shape.pointHeight * shape.pointHeight)
        readonly property real halfAngle: Math.atan2(shape.pointWidth / 2, shape.pointHeight)
        readonly property real cut: tipRadius / Math.tan(halfAngle) / side
        readonly property real cutX: cut * shape.pointWidth / 2
        readonly property real cutY: (shape.pointOnTop ? 1 : -1) * cut * shape.pointHeight
        ShapePath {
            fillColor: shape.color
            strokeWidth: -1
            startX: pointShape.tipX - shape.pointWidth / 2
            startY: pointShape.baseY
            PathLine { x: pointShape.tipX - pointShape.cutX; y: pointShape.tipY + pointShape.cutY }
            PathArc {
                x: pointShape.tipX + pointShape.cutX; y: pointShape.tipY + pointShape.cutY
                radiusX: pointShape.tipRadius; radiusY: pointShape.tipRadius
                direction: shape.pointOnTop ? PathArc.Clockwise : PathArc.Counterclockwise
            }
            PathLine { x: pointShape.tipX + shape.pointWidth / 2; y: pointShape.baseY }
        }
    }
}
