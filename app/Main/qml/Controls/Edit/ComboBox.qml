import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import "../Text"
import "../Focus"

// A chooser that mirrors a store value: the current index follows `value`,
// and choosing an item only calls `setter` with its text.
QQC2.ComboBox {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    property string value: ""
    property var setter: function(text) {}
    property var decorateText: function(text) { return text }

    implicitWidth: 250 * scale_
    implicitHeight: 30 * scale_
    font.pixelSize: 15 * scale_
    font.weight: Font.DemiBold
    focusPolicy: Qt.TabFocus
    displayText: decorateText(currentText)

    // The index the store's value last gave: a pick moves Qt's index before it reaches
    // the store, and the chooser goes back to this one unless the store takes the pick.
    property int followedIndex: 0
    function followValue() {
        var index = find(value)
        if (index >= 0 && index !== currentIndex)
            currentIndex = index
        followedIndex = currentIndex
    }
    Component.onCompleted: followValue()
    onValueChanged: followValue()
    onModelChanged: followValue()
    onCountChanged: followValue()
    onActivated: {
        setter(textAt(index))
        currentIndex = followedIndex
    }

    background: Rectangle {
        color: "white"
        border.width: 2 * control.scale_
        border.color: control.popup.visible ? "#33000000" : "#66000000"
        FocusRing { target: parent; shown: control.visualFocus }
    }
    indicator: Image {
        x: control.width - width - 10 * control.scale_
        y: (control.height - height) / 2
        source: "qrc:/resources/checkbox_indicator.png"
        width: implicitWidth * control.scale_
        height: implicitHeight * control.scale_
        rotation: control.popup.visible ? 180 : 0
    }
    contentItem: Text {
        leftPadding: 10 * control.scale_
        rightPadding: 30 * control.scale_
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: "#000100"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    delegate: QQC2.ItemDelegate {
        id: itemDelegate
        width: control.width
        height: 25 * control.scale_
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            id: itemText
            text: control.decorateText(modelData)
            textFormat: Text.PlainText
            font: control.font
            color: "#9A000100"
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: "white"
            Rectangle {
                visible: itemDelegate.highlighted
                width: 3 * control.scale_
                height: parent.height
                color: "#0DADFF"
            }
        }
        ToolTip {
            visible: itemDelegate.highlighted && itemText.truncated
            delay: 1000
            text: itemText.text
        }
    }
    popup: QQC2.Popup {
        y: control.height
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight, 250 * control.scale_)
        padding: 0
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
        }
        background: Rectangle { color: "white"; border.color: "#33000000"; border.width: 2 * control.scale_ }
        enter: Transition { NumberAnimation { property: "height"; from: 0; duration: 70; easing.type: Easing.OutExpo } }
        exit: Transition { NumberAnimation { property: "height"; to: 0; duration: 70; easing.type: Easing.InExpo } }
    }
}
