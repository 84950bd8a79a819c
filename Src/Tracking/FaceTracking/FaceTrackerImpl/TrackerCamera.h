#pragma once
// How the face tracker sees the camera: the last camera information with its
// rigid pose, the upright size of the frames (the camera's input rotation
// undone), the upright image decorator the pipeline reads, and what a change
// of camera or frame size does to the followed faces.

#include "Src/BrevantTracking/Imaging/ImageDecorator.h"
#include "Src/BrevantTracking/Imaging/Interpolations/BoxBlurInterpolation.h"
#include "Src/BrevantTracking/Processing/Frame.h"
#include "Src/Common/CameraInfo.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/Tracking/Parameters/FaceTrackingParameters.h"

#include <array>
#include <cstdint>
#include <optional>

namespace BV {
class ImageBase;
}

namespace BV::Tracking::Face {

namespace PipelineTimeLimits {
constexpr std::int64_t REAL_TIME_NS = 8'000'000;
constexpr std::int64_t PRECISE_NS = 500'000'000;
}  // namespace PipelineTimeLimits

// Mode 2 becomes precise (0) on a photo (recording states 1 and 3) when precise
// tracking on photos is on.
TrackingMode effectiveTrackingMode(const Parameters& parameters, bool preciseTrackingOnPhoto);
// How long the pipeline may spend on one frame in a mode.
std::int64_t pipelineTimeLimitNs(TrackingMode mode);

class TrackerCamera {
public:
    // Rows of [R | t].
    using Pose = std::array<float, 12>;

    // True when the camera type changed: the frame then starts empty (every face is lost).
    bool updateCameraInfo(const CameraInfo& info, Frame& frame);
    // A frame of the same aspect scales the followed shapes; another aspect drops them.
    void updateImageResolution(Size<int> imageSize, Frame& frame);

    const CameraInfo& cameraInfo() const { return cameraInfo_; }
    const Pose& cameraPose() const { return cameraPose_; }
    // As of the last frame.
    Size<int> uprightSize() const { return uprightSize_; }
    // Width and height exchanged under an odd input rotation.
    Size<int> uprightSizeOf(Size<int> imageSize) const;

    // A 3×3 box-blur sampler of one channel (the red one where the layout has one).
    static BoxBlurInterpolationFactory getImageDecoratorFactory(::BV::ColorSpace colorSpace);
    // The image as the pipeline reads it: upright, unmirrored, with the camera's
    // focal length and the upright centre as principal point; none when the sampler
    // does not fit the pixel layout.
    Polymorphic<ImageDecorator> getImageDecorator(const ImageBase& image) const;
    // The upright image over the texture, the larger of the two ratios; 1 without texture.
    float trackingScale(Size<int> imageSize, std::optional<Size<int>> textureSize) const;

private:
    CameraInfo cameraInfo_;
    Pose cameraPose_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    Size<int> uprightSize_{0, 0};
};

}  // namespace BV::Tracking::Face
