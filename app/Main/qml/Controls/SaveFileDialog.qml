import QtQuick 2.15
import Qt.labs.platform 1.1 as Platform

// A save dialog that opens in the folder of `proposedFile` with its name filled in. Without a
// desktop's own dialog (the widgets' one stands in), the proposed file given before opening
// alone leaves the dialog in the working folder with no name: so the folder is given too and
// the file once more after opening; show() does both.
Platform.FileDialog {
    id: dialog
    property url proposedFile

    fileMode: Platform.FileDialog.SaveFile
    folder: {
        var path = proposedFile.toString()
        return path.substring(0, path.lastIndexOf("/"))
    }
    currentFile: proposedFile

    function show() {
        open()
        currentFile = proposedFile
    }
}
