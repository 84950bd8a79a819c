import QtQuick 2.15
import QtTest 1.15
import Optrell 1.0
import Controls 1.0

Rectangle {
    id: root
    width: 600
    height: 500
    color: "white"

    Component {
        id: quorcodeComponent
        Quorcode {
            x: 20
            y: 20
            previewHeight: 250
        }
    }

    TestCase {
        name: "Quorcode"
        when: windowShown

        property var overlay: null
        readonly property var sunglasses: ({ lensId: "lens-1", title: "Sunglasses", author: "Ann",
                                             authorUrl: "https://example.com/ann", iconUrl: "", path: "",
                                             quorcodeUrl: "", preview: "" })

        function init() {
            applicationStore.reset()
            lensStore.reset()
            lensStore.currentLens = sunglasses
            lensStore.favorites = ["lens-1"]
            overlay = createTemporaryObject(quorcodeComponent, root)
            wait(0)
            actionLog.clear()
        }

        function button(name) {
            var found = findChild(overlay, name)
            verify(found, name)
            return found
        }

        function test_aClickOpensAndClosesTheCard() {
            compare(overlay.width, 116)
            compare(overlay.height, 125)
            verify(!findChild(overlay, "details").visible)
            mouseClick(overlay, 10, 10)
            verify(overlay.extended)
            tryCompare(overlay, "width", 218)
            tryCompare(overlay, "height", 250, 5000, "no higher than the picture")
            verify(findChild(overlay, "details").visible)
            mouseClick(overlay, 10, 10)
            verify(!overlay.extended)
            tryCompare(overlay, "height", 125)
        }

        function test_favoriteFollowsTheActiveLens() {
            verify(overlay.isFavorite, "read at creation")
            lensStore.setFavorite("lens-2", false)
            verify(overlay.isFavorite, "another lens's change is not ours")
            lensStore.setFavorite("lens-1", false)
            verify(!overlay.isFavorite)
            lensStore.favorites = ["lens-2"]
            lensStore.currentLens = { lensId: "lens-2", title: "Hat", author: "", authorUrl: "", iconUrl: "", path: "",
                                      quorcodeUrl: "", preview: "" }
            verify(overlay.isFavorite, "read again for a new active lens")
        }

        function test_buttonsSendTheirActions() {
            overlay.extended = true
            var requests = []
            overlay.downloadQuorcodeRequested.connect(function () { requests.push("download") })
            overlay.reportRequested.connect(function () { requests.push("report") })
            button("favoriteButton").clicked()
            button("copyLinkButton").clicked()
            button("downloadButton").clicked()
            button("reportButton").clicked()
            wait(0)
            compare(actionLog.types(), ["SetLensFavorite", "CopyLensLink"])
            compare(actionLog.last("SetLensFavorite"),
                    { lensId: "lens-1", value: false, context: LensActionContext.LensExplorer })
            compare(actionLog.last("CopyLensLink"), { lensId: "lens-1", context: LensActionContext.None })
            compare(requests, ["download", "report"])
        }

        function test_catalogueTextsArePlain() {
            lensStore.currentLens = { lensId: "lens-1", title: "<img src='https://example.com/x.png'>Hat",
                                      author: "<b>Ann</b>", authorUrl: "", iconUrl: "", path: "",
                                      quorcodeUrl: "", preview: "" }
            var title = findChild(overlay, "lensTitle")
            compare(title.text, "<img src='https://example.com/x.png'>Hat")
            compare(title.textFormat, Text.PlainText)
            compare(findChild(overlay, "lensAuthor").textFormat, Text.PlainText)
        }
    }
}
