import QtQuick 2.15
import Controls 1.0
import Views 1.0
import Optrell 1.0

// The drawer's first page: the favourites grid, or a placeholder picture.
Item {
    id: page
    readonly property real scale_: applicationStore.scaleFactor
    property var panel: null

    SecondaryPageHeader {
        id: header
        width: parent.width
        title: qsTr("Favorites")
        backButton.rotation: page.panel && page.panel.position > 0.5 ? 180 : 0
        backButton.opacity: page.panel ? page.panel.position : 1
        onBackRequested: if (page.panel) page.panel.close()
        CircleButton {
            id: hotkeysButton
            objectName: "hotkeysButton"
            anchors.right: parent.right
            anchors.rightMargin: 18 * page.scale_
            anchors.verticalCenter: parent.verticalCenter
            visible: lensStore.favoriteLensesModel.count > 0
            source: "qrc:/resources/hotkey.png"
            onClicked: if (page.panel) page.panel.shortcutsPageOpen = true
            ToolTip { text: qsTr("Lens Hotkeys"); visible: hotkeysButton.hovered }
        }
    }
    SimpleLensGrid {
        objectName: "favoritesGrid"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 18 * page.scale_
        visible: lensStore.favoriteLensesModel.count > 0
        lensModel: page.panel && page.panel.modelAttached ? lensStore.favoriteLensesModel : null
        delegateContext: LensActionContext.Favorites
    }
    Image {
        anchors.top: header.bottom
        width: parent.width
        fillMode: Image.PreserveAspectFit
        visible: lensStore.favoriteLensesModel.count === 0
        source: "qrc:/resources/favorites_placeholder.png"
    }
}
