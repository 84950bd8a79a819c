import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import QtGraphicalEffects 1.15
import Style 1.0

// A popup on a white card, 8 from the window edges, closing on Escape or a
// press outside; it takes the keyboard's focus while open.
QQC2.Popup {
    id: control
    readonly property real scale_: applicationStore.scaleFactor
    padding: 0
    modal: false
    dim: false
    margins: 8 * scale_
    closePolicy: QQC2.Popup.CloseOnEscape | QQC2.Popup.CloseOnPressOutside
    // Escape reaches only a popup that has the keyboard's focus.
    focus: true
    background: Item {
        RectangularGlow {
            visible: GraphicsInfo.api !== GraphicsInfo.Software
            anchors.fill: card
            glowRadius: 10 * control.scale_
            spread: 0.1
            color: "#1F000000"
            cornerRadius: card.radius + glowRadius
        }
        Rectangle {
            id: card
            anchors.fill: parent
            radius: 14 * control.scale_
            color: "white"
        }
    }
}
