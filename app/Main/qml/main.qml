import QtQuick 2.15
import QtQuick.Window 2.15
import PreviewTextureItem 1.0

// The main window in its least form: the live preview, shown while the
// application is not minimized.
Window {
    id: mainWindow
    signal previewOutputLoaded()

    title: appName
    width: 1280 / 2
    height: 720 / 2
    color: "black"
    visible: !applicationStore.isMinimizedMode

    onVisibleChanged: if (visible) { raise(); requestActivate() }

    PreviewTextureItem {
        id: preview
        anchors.fill: parent
        mirrorHorizontally: applicationStore.mirrorPreview
    }

    Component.onCompleted: previewOutputLoaded()
}
