import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Style 1.0

// A pill tooltip pointing down at its parent. Every styled tooltip takes a
// unique id; only the one whose id is current shows, so a newly hovered mark
// replaces any other.
QQC2.ToolTip {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property bool showWhen: false
    property int tooltipId: -1
    property color backgroundColor: "#0DADFF"
    property color textColor: "white"
    readonly property real arrowHeight: 10 * scale_

    delay: Style.toolTipDelay
    closePolicy: QQC2.Popup.NoAutoClose
    visible: tooltipId >= 0 && Style.currentTooltipId === tooltipId
    leftPadding: 16 * scale_
    rightPadding: 16 * scale_
    topPadding: 0
    bottomPadding: arrowHeight
    implicitHeight: 35 * scale_ + arrowHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: -height - 4 * scale_

    Component.onCompleted: tooltipId = Style.getUniqueTooltipId()
    Component.onDestruction: if (Style.currentTooltipId === tooltipId) Style.resetCurrentTooltipId()
    onShowWhenChanged: {
        if (showWhen)
            Style.setCurrentTooltipId(tooltipId)
        else if (Style.currentTooltipId === tooltipId)
            Style.resetCurrentTooltipId()
    }

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        color: control.textColor
        font.pixelSize: 15 * control.scale_
        font.weight: Font.DemiBold
        verticalAlignment: Text.AlignVCenter
    }
    background: Item {
        Rectangle {
            width: parent.width
            height: parent.height - control.arrowHeight
            radius: height / 2
            color: control.backgroundColor
        }
        Rectangle {
            // The arrow: a square turned 45 degrees, half of it under the pill.
            width: 20 * control.scale_ / Math.SQRT2
            height: width
            radius: 3 * control.scale_
            rotation: 45
            color: control.backgroundColor
            x: (parent.width - width) / 2
            y: parent.height - control.arrowHeight - height / 2 - 1
        }
    }
}
