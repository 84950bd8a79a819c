import QtQuick 2.15
import QtGraphicalEffects 1.15
import Controls 1.0
import Style 1.0
import "Private"

// A lens tile: preview (image, or the blurred icon), icon, title and author, the
// favourite switch and the share button. A click switches the lens on, or off
// when it is the active one.
AbstractLensDelegate {
    id: tile
    property bool applyInternaly: true
    property bool applyFavoriteInternaly: true
    property bool favoriteToggleEnabled: true
    property bool shareButtonEnabled: false
    readonly property bool hasPreviewImage: delegatePreviewUrl.toString().length > 0
    readonly property bool effectsAvailable: GraphicsInfo.api !== GraphicsInfo.Software
    readonly property alias iconItem: icon
    signal isFavoriteRequested(string id, bool value)
    signal applyRequested(string id)
    signal sharePopupRequested(string id, Item requestingDelegate, var inGlobalPos)

    border.color: Style.lensDelegateActiveBorderColor
    border.width: isActive ? 3 * scale_ : hovered ? 2 * scale_ : 0

    onClicked: {
        if (isActive)
            actionProvider.setActiveLens(invalidLensId, delegateContext, delegateCategoryId)
        else if (applyInternaly)
            actionProvider.setActiveLens(delegateLensId, delegateContext, delegateCategoryId)
        else
            applyRequested(delegateLensId)
    }

    function animateAppearance() { appearance.restart() }

    Item {
        id: previewArea
        objectName: "previewArea"
        width: Style.lensDelegatePreviewRatio.x * tile.width
        height: Style.lensDelegatePreviewRatio.y * tile.height
        x: (tile.width - width) / 2
        y: Style.lensDelegateContentMargin * tile.scale_
        clip: true
        // Cut to its rounded corners (the software scene graph has no shader effects: there
        // the clip stays rectangular).
        layer.enabled: tile.effectsAvailable
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: previewArea.width; height: previewArea.height; radius: 14 * tile.scale_ }
        }

        Rectangle {
            id: previewBackground
            anchors.fill: parent
            radius: 14 * tile.scale_
            color: previewLoader.status === Loader.Ready && previewLoader.item && previewLoader.item.ready
                   ? "#AEB6BD" : tile.delegateMainColor
        }
        Loader {
            id: previewLoader
            anchors.fill: parent
            asynchronous: true
            opacity: !tile.hasPreviewImage ? 0.8 : tile.isActive ? 0.3 : 1
            scale: !tile.hasPreviewImage ? (tile.isActive ? 3 : 2) : tile.isActive ? 1.5 : 1.05
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: tile.isActive ? Easing.OutQuad : Easing.OutQuart } }
            Behavior on scale { NumberAnimation { duration: 200; easing.type: tile.isActive ? Easing.OutQuad : Easing.OutQuart } }
            sourceComponent: tile.hasPreviewImage ? imagePreview : blurredPreview
        }
        Component {
            id: imagePreview
            Image {
                readonly property bool ready: status === Image.Ready
                source: tile.delegatePreviewUrl
                asynchronous: true
                fillMode: Image.PreserveAspectCrop
                // Decoded at the size shown, not the picture's own: the render thread
                // uploads a small texture.
                sourceSize.width: previewArea.width
                sourceSize.height: previewArea.height
            }
        }
        Component {
            id: blurredPreview
            Item {
                readonly property bool ready: blurSource.status === Image.Ready
                Image {
                    id: blurSource
                    anchors.centerIn: parent
                    width: 50 * tile.scale_
                    height: 50 * tile.scale_
                    source: tile.delegateIconSource
                    asynchronous: true
                    sourceSize.width: width
                    sourceSize.height: height
                    visible: !tile.effectsAvailable
                }
                Loader {
                    anchors.fill: blurSource
                    active: tile.effectsAvailable
                    sourceComponent: FastBlur { source: blurSource; radius: 32 * tile.scale_ }
                }
            }
        }
        Image {
            id: icon
            objectName: "tileIcon"
            source: tile.delegateIconSource
            asynchronous: true
            mipmap: true
            sourceSize.width: 64 * tile.scale_
            sourceSize.height: 64 * tile.scale_
            property real side: (tile.isActive ? 64 : 50) * tile.scale_
            width: side
            height: side
            x: (previewArea.width - width) / 2
            y: tile.hasPreviewImage && !tile.isActive ? previewArea.height - height - 12 * tile.scale_
                                                        : (previewArea.height - height) / 2
            Behavior on side { NumberAnimation { duration: 200; easing.type: tile.isActive ? Easing.OutQuad : Easing.OutQuart } }
            Behavior on y { NumberAnimation { duration: 200; easing.type: tile.isActive ? Easing.OutQuad : Easing.OutQuart } }
            ParallelAnimation {
                id: appearance
                PropertyAction { target: icon; property: "visible"; value: true }
                NumberAnimation { target: icon; property: "scale"; from: 0; to: 1; duration: 150 }
                NumberAnimation { target: icon; property: "rotation"; from: -90; to: 0; duration: 150 }
            }
        }
        LensDelegateHoverLoader {
            id: favoriteLoader
            tileHovered: tile.hovered
            loadOnCreation: tile.delegateFavoriteState
            disableOnCreation: !tile.favoriteToggleEnabled
            sourceComponent: IsFavoriteSwitch {
                objectName: "favoriteSwitch"
                checked: tile.delegateFavoriteState
                tileHovered: tile.hovered
                onClicked: {
                    if (tile.applyFavoriteInternaly)
                        actionProvider.setLensFavorite(tile.delegateLensId, !tile.delegateFavoriteState, tile.delegateContext)
                    else
                        tile.isFavoriteRequested(tile.delegateLensId, !tile.delegateFavoriteState)
                }
            }
        }
    }
    LensDelegateTextColumn {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 10 * tile.scale_
        anchors.rightMargin: 10 * tile.scale_
        anchors.bottomMargin: 8 * tile.scale_
        lensName: tile.delegateLensName
        lensAuthor: tile.delegateLensAuthor
        authorPageUrl: tile.delegateAuthorPageUrl
    }
    LensDelegateHoverLoader {
        id: shareLoader
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4 * tile.scale_
        tileHovered: tile.hovered
        disableOnCreation: !tile.shareButtonEnabled
        sourceComponent: CircleButton {
            id: shareButton
            objectName: "shareButton"
            visible: tile.hovered || hovered
            width: 28 * tile.scale_
            source: "qrc:/resources/menu_icon.png"
            backgroundColor: "#4C000000"
            hoverColor: "#99000000"
            onClicked: tile.sharePopupRequested(tile.delegateLensId, tile,
                                                shareButton.mapToGlobal(0, 0))
        }
    }
}
