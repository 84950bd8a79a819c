import QtQuick 2.15
import QtMultimedia 5.15
import QtGraphicalEffects 1.15
import Style 1.0

// The banner's looping clip, muted, cut to the mask's shape. A file of its own, loaded by
// URL: the media module then loads when the banner shows, not with the window.
Video {
    property Item mask: null
    objectName: "bannerVideo"
    autoPlay: true
    loops: MediaPlayer.Infinite
    muted: true
    fillMode: VideoOutput.PreserveAspectCrop
    // The mask is a shader: the software scene graph draws without it.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
    layer.effect: OpacityMask { maskSource: mask }
}
