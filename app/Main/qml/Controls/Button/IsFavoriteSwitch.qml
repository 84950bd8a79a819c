import QtQuick 2.15
import QtQuick.Controls 2.15 as QQC2
import Style 1.0

// The heart of a lens tile: checked, hovered or plain icon; disabled while a
// favourite flies to the favourites button.
QQC2.AbstractButton {
    id: control
    property bool tileHovered: false
    readonly property url iconSource: checked ? "qrc:/resources/fav_checked.png"
                                              : hovered ? "qrc:/resources/fav_hovered.png"
                                                        : "qrc:/resources/fav_unchecked.png"
    checkable: false
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    enabled: !Style.isFavoritesAnimationRunning
    visible: checked || tileHovered
    implicitWidth: icon_.width
    implicitHeight: icon_.height
    contentItem: Image {
        id: icon_
        source: control.iconSource
        width: sourceSize.width * applicationStore.scaleFactor
        height: sourceSize.height * applicationStore.scaleFactor
    }
    background: null
}
