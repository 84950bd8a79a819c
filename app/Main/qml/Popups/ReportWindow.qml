import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15 as QQC2
import Optrell 1.0
import Style 1.0
import Controls 1.0
import "Private/Report"

// Reporting a lens: for a copyright infringement (a web form) or as
// inappropriate, with a description sent to the lens server.
Window {
    id: reportWindow

    readonly property real scale_: applicationStore.scaleFactor
    property string lensId: invalidLensId
    property int context: LensActionContext.None
    // Default, LensInappropriateReport, WaitResponse, ReportSuccess or ReportError.
    property string reportState: "Default"
    readonly property bool listening: reportState === "WaitResponse"

    function handleRequest(id, actionContext) {
        lensId = id
        context = actionContext
        enterDefault()
        // Over the main window's middle: without a window manager's placement (or with one
        // that places new windows in a corner) it would open wherever the screen begins.
        if (transientParent) {
            x = transientParent.x + (transientParent.width - width) / 2
            y = transientParent.y + (transientParent.height - height) / 2
        }
        show()
        raise()
        requestActivate()
    }

    function enterDefault() {
        body.pop(null, QQC2.StackView.Immediate)
        descriptionPage.description = ""
        resultPage.text = ""
        resultPage.busy = false
        reportState = "Default"
    }

    function showDescription() {
        body.push(descriptionPage, {}, QQC2.StackView.Immediate)
        reportState = "LensInappropriateReport"
    }

    function sendReport() {
        actionProvider.reportLens(lensId, VCam.LensReportType.InappropriateLens, descriptionPage.description, context)
        resultPage.busy = true
        resultPage.text = qsTr("Sending the report...")
        body.push(resultPage, {}, QQC2.StackView.Immediate)
        reportState = "WaitResponse"
    }

    function reportCopyright() {
        actionProvider.reportLens(lensId, VCam.LensReportType.CopyrightInfringement, "", context)
        Links.openUrl(reportLensCopyrightUrl)
        close()
    }

    function showResult(state, text) {
        resultPage.busy = false
        resultPage.text = text
        reportState = state
    }

    title: qsTr("Report Lens")
    color: "white"
    modality: Qt.ApplicationModal
    minimumWidth: 407 * scale_
    maximumWidth: minimumWidth
    minimumHeight: 476 * scale_
    maximumHeight: minimumHeight
    width: minimumWidth
    height: minimumHeight

    onClosing: {
        lensId = invalidLensId
        enterDefault()
    }

    // Escape cancels as the Cancel button does (not while the report is on its way).
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: reportWindow.reportState !== "WaitResponse"
        onActivated: reportWindow.close()
    }

    // On the description page Ctrl+Return sends from anywhere, and Return too where no
    // control has the keyboard: in the description box it starts a new line, on a
    // button it presses that button. After the answer, Return closes the window.
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: reportWindow.reportState === "LensInappropriateReport"
        onActivated: reportWindow.sendReport()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: (reportWindow.reportState === "LensInappropriateReport" || reportWindow.reportState === "ReportSuccess")
                 && !(reportWindow.activeFocusItem && reportWindow.activeFocusItem.activeFocusOnTab)
        onActivated: {
            if (reportWindow.reportState === "ReportSuccess")
                reportWindow.close()
            else
                reportWindow.sendReport()
        }
    }

    Connections {
        target: lensStore
        enabled: reportWindow.listening
        function onReportLensSuccess(lensId) {
            reportWindow.showResult("ReportSuccess", qsTr("Your report has been sent."))
        }
        function onReportLensError(lensId, message) {
            reportWindow.showResult("ReportError",
                                    qsTr("Lens was not reported!\nPlease check your internet connection or try again."))
        }
    }

    component DialogButton: Button {
        implicitWidth: 106 * applicationStore.scaleFactor
        implicitHeight: 32 * applicationStore.scaleFactor
        radius: 4 * applicationStore.scaleFactor
        textColor: "black"
        backgroundColor: "#cccccc"
        hoverColor: "#DCDDDE"
    }

    Item {
        anchors.fill: parent
        anchors.margins: 28 * reportWindow.scale_

        Row {
            id: heading
            spacing: 16 * reportWindow.scale_

            Image {
                objectName: "lensIcon"
                width: 64 * reportWindow.scale_
                height: width
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                source: reportWindow.lensId !== invalidLensId ? lensStore.getLensInfo(reportWindow.lensId).iconUrl : ""
            }

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Report Lens")
                textFormat: Text.PlainText
                font.pixelSize: 21 * reportWindow.scale_
                font.weight: Font.DemiBold
                color: Style.twitchColor
            }
        }

        QQC2.StackView {
            id: body
            objectName: "reportBody"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: heading.bottom
            anchors.bottom: buttonRow.top
            anchors.topMargin: 24 * reportWindow.scale_
            anchors.bottomMargin: 24 * reportWindow.scale_
            initialItem: reportMenu
        }

        ReportMenu {
            id: reportMenu
            objectName: "reportMenu"
            visible: false
            onCopyrightRequested: reportWindow.reportCopyright()
            onInappropriateRequested: reportWindow.showDescription()
        }

        ReportInappropriateLensPage {
            id: descriptionPage
            objectName: "descriptionPage"
            visible: false
        }

        ReportLensResultPage {
            id: resultPage
            objectName: "resultPage"
            visible: false
        }

        Item {
            id: buttonRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 32 * reportWindow.scale_

            DialogButton {
                objectName: "backButton"
                anchors.left: parent.left
                visible: reportWindow.reportState === "LensInappropriateReport" || reportWindow.reportState === "ReportError"
                text: qsTr("Back")
                onClicked: reportWindow.enterDefault()
            }

            Row {
                anchors.right: parent.right
                spacing: 12 * reportWindow.scale_

                DialogButton {
                    objectName: "cancelButton"
                    enabled: reportWindow.reportState !== "WaitResponse"
                    text: reportWindow.reportState === "ReportSuccess" ? qsTr("Close") : qsTr("Cancel")
                    onClicked: reportWindow.close()
                }

                DialogButton {
                    objectName: "sendButton"
                    visible: reportWindow.reportState === "LensInappropriateReport"
                    text: qsTr("Send")
                    onClicked: reportWindow.sendReport()
                }
            }
        }
    }
}
