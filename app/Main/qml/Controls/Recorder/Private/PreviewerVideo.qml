import QtQuick 2.15
import QtMultimedia 5.15

// The previewer's player of a recorded video. A file of its own, loaded by URL: the
// media module then loads with the first video shown, not with the window.
Video {
    objectName: "previewedVideo"
    autoPlay: true
    fillMode: VideoOutput.PreserveAspectFit
    loops: MediaPlayer.Infinite
    onErrorChanged: if (error !== MediaPlayer.NoError) console.warn("Video preview:", errorString)
}
