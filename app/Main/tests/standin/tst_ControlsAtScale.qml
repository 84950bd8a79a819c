import QtQuick 2.15
import QtTest 1.15
import Controls 1.0
import Delegates 1.0
import "qrc:/qml/Pages/Private/MainPage"
import "../support/InterfacePictures.js" as InterfacePictures

// Borders, corners and pictures grow with the interface's scale like every other size.
Item {
    id: root
    width: 900
    height: 600

    Component { id: textAreaComponent; TextArea {} }
    Component { id: comboComponent; ComboBox { model: ["One"] } }
    Component { id: hotkeyComponent; ShortcutEdit {} }
    Component { id: triggerComponent; TriggerShortcutEdit {} }
    Component { id: onboardingComponent; OnboardingButton { text: "Next" } }
    Component { id: downloadComponent; DownloadProgressBar { width: 300; bytesTotal: 100; bytesReceived: 50 } }
    Component { id: messageComponent; MessageBlock { imageSource: "qrc:/resources/bad_connection.png" } }
    Component { id: bannerComponent; VorncraftBanner { width: 900 } }
    Component { id: breadcrumbComponent; MainPageHeader { width: 600; viewerOpen: true; viewerTitle: "Cat" } }
    Component {
        id: categoryComponent
        Repeater {
            model: ListModel {
                ListElement { categoryId: "a"; title: "Hats"; description: ""; thumbnailRole: ""
                              primaryLabel: ""; secondaryLabel: ""; authorName: ""; authorUrl: ""
                              lensCount: 4; lensModel: 0 }
            }
            CategoryDelegate {}
        }
    }

    TestCase {
        name: "ControlsAtScale"
        when: windowShown

        function init() { applicationStore.reset() }

        // Each row: what to make, how to reach its bordered rectangle, and that
        // rectangle's design border and corner (-1: the corner is not fixed).
        function test_bordersAndCornersAreScaled_data() {
            return [
                { tag: "text area", component: textAreaComponent, rect: function(o) { return o.background },
                  border: 2, radius: 2 },
                { tag: "chooser", component: comboComponent, rect: function(o) { return o.background },
                  border: 2, radius: -1 },
                { tag: "chooser's list", component: comboComponent, rect: function(o) { return o.popup.background },
                  border: 2, radius: -1 },
                { tag: "hotkey box", component: hotkeyComponent, rect: function(o) { return findChild(o, "hotkeyBox") },
                  border: 2, radius: 2 },
                { tag: "trigger editor, active", component: triggerComponent, activate: true,
                  rect: function(o) { return findChild(o, "triggerBar") }, border: 1, radius: 10 },
                { tag: "bordered button", component: onboardingComponent,
                  rect: function(o) { return findChild(o, "buttonBackground") }, border: 2, radius: -1 },
                { tag: "category count ring", component: categoryComponent,
                  rect: function(o) { return findChild(o.itemAt(0), "lensCountRing") }, border: 2, radius: -1 },
            ]
        }
        function test_bordersAndCornersAreScaled(data) {
            applicationStore.scaleFactor = 2
            var object = createTemporaryObject(data.component, root)
            if (data.activate)
                object.activate()
            var rect = data.rect(object)
            verify(rect, data.tag)
            compare(rect.border.width, data.border * 2)
            if (data.radius >= 0)
                compare(rect.radius, data.radius * 2)
            if (data.activate)
                object.deactivate()
        }

        // Pictures are drawn at their natural size times the scale.
        function test_picturesAreScaled_data() {
            return [
                { tag: "message block", component: messageComponent, picture: "messageBlockPicture" },
                { tag: "banner's logo", component: bannerComponent, picture: "studioLogo" },
                { tag: "banner's close", component: bannerComponent, picture: "closeBanner" },
                { tag: "breadcrumb arrow", component: breadcrumbComponent, picture: "breadcrumbArrow" },
            ]
        }
        function test_picturesAreScaled(data) {
            applicationStore.scaleFactor = 2
            var object = createTemporaryObject(data.component, root)
            var picture = findChild(object, data.picture)
            verify(picture, data.tag)
            var shown = InterfacePictures.use(picture, testSupport)
            tryCompare(picture, "status", Image.Ready)
            verify(picture.sourceSize.width > 0)
            compare(picture.width, picture.sourceSize.width * 2)
            compare(picture.height, picture.sourceSize.height * 2)
            InterfacePictures.drop(shown)
            waitForRendering(root)
        }

        // The stripes move one design pixel a tick over one 12-wide cell: -3 down to -14.
        function test_downloadStripesMoveByScaledSteps() {
            applicationStore.scaleFactor = 2
            var bar = createTemporaryObject(downloadComponent, root)
            var stripes = findChild(bar, "stripes")
            var timer = findChild(bar, "stripeTimer")
            verify(stripes && timer)
            timer.running = false
            compare(stripes.shift, -6)
            timer.triggered()
            compare(stripes.shift, -28)
            timer.triggered()
            compare(stripes.shift, -26)
        }
    }
}
