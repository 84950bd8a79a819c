import QtQuick 2.15
import QtTest 1.15
import QtMultimedia 5.15
import Optrell 1.0

// Videos: a recording goes to the desktop's player, never the window's; the
// banner's clip plays in the window.
Item {
    id: host
    width: 640
    height: 480

    TestCase {
        id: testCase
        name: "VideoPlayback"
        when: windowShown

        function findByName(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = findByName(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }
        // Playing: the position moves past `ms` and the player reports no error.
        function verifyPlays(video, ms) {
            tryVerify(function() { return video.position > ms || video.error !== MediaPlayer.NoError }, 20000,
                      "the video plays")
            compare(video.error, MediaPlayer.NoError, video.errorString)
            compare(video.playbackState, MediaPlayer.PlayingState)
        }

        function test_aRecordingIsLeftToTheDesktopsPlayer() {
            var url = testSupport.recordVideo(1)
            verify(String(url).length > 0, "the writer recorded a video")
            var previewer = createTemporaryObject(Qt.createComponent("qrc:/qml/Controls/Recorder/Previewer.qml"), host,
                                                  { "anchors.fill": host })
            verify(previewer)
            testSupport.clearOpenedUrls()
            actionProvider.previewVideo(url)
            tryVerify(function() { return testSupport.openedUrls.length === 1 })
            compare(testSupport.openedUrls[0], String(url))
            // Where the desktop has no player, nothing else opens: the window plays no video.
            testSupport.setFileUrlsRefused(true)
            actionProvider.previewVideo(url)
            wait(50)
            verify(!previewer.visible)
            verify(!findByName(previewer, "previewedVideo"))
            testSupport.setFileUrlsRefused(false)
        }

        function test_theBannerClipPlays() {
            var component = Qt.createComponent("qrc:/qml/Controls/Panel/VorncraftBanner.qml")
            var banner = createTemporaryObject(component, host, { "enabled": false })
            compare(String(banner.clipSource), "qrc:/resources/banner_video.avi")
            // A hidden banner starts no player.
            verify(!findByName(banner, "bannerVideo"))
            banner.destroy()
            // This program reads the interface's pictures and clip as files, not compiled in.
            banner = createTemporaryObject(component, host,
                                           { "width": 600, "visible": true, "enabled": true,
                                             "clipSource": testSupport.interfacePicture("banner_video.avi") })
            // Its text wraps by the page's width (the host's 640 here), less 400.
            var scale = applicationStore.scaleFactor
            compare(findByName(banner, "bannerText").width, Math.min(380 * scale, host.width - 400 * scale))
            // Enabled, the banner plays its clip at once; disabled, it ends the player.
            var video = findByName(banner, "bannerVideo")
            verify(video, "the clip's player the moment the banner shows")
            verifyPlays(video, 500)
            banner.enabled = false
            tryVerify(function() { return findByName(banner, "bannerVideo") === null }, 5000, "the player ended")
            banner.enabled = true
            video = findByName(banner, "bannerVideo")
            verify(video, "the clip's player the moment the banner shows again")
            verifyPlays(video, 0)
        }
    }
}
