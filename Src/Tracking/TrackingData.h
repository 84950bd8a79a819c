#pragma once
// The tracking results of one frame as lenses see them. Least form until the
// tracking framework lands: the frame's time, camera and processing
// configuration and the faces found.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace BV {

class TextureBase;

// Images and textures handed to trackers for one frame; dropped after rendering.
struct ImageTrackingData {
    std::shared_ptr<TextureBase> cameraTexture;
};

struct TrackingData {
    Timestamp timestamp;
    ImageProcessingConfigPtr imageProcessingConfig;
    CameraInfo cameraInfo;  // camera type -1 until the frame path fills it
    ImageTrackingData imageTrackingData;
    std::vector<Rect<float>> faceRects;  // one per face found

    std::size_t faceCount() const { return faceRects.size(); }
};

// The per-frame request that lenses and providers add to.
struct TrackingParameters {
    Rect<float> cropRectangle{0.0f, 0.0f, 1.0f, 1.0f};
};

// Two floats; (largest float, largest float) asks for no particular point.
struct TrackingRequestInfo {
    float x;
    float y;
};

}  // namespace BV
