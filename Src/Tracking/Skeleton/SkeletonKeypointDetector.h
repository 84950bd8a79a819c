#pragma once
// The body-keypoint model on one camera frame: the frame turned upright,
// scaled to the model's short side with its aspect kept (the long side a
// multiple of 8), made BGR, and the fourteen body joints the model finds valid
// returned with positions normalised to the upright frame. One detection at a
// time.

#include "Src/Common/Geometry/Size.h"
#include "src/OE/Skeleton/Skeleton.h"

#include <array>
#include <memory>
#include <string>

namespace BV {
class CameraInfo;
class ImageObjC;
}  // namespace BV

namespace BV::Tracking::Skeleton {

namespace SkeletonConstants {
constexpr std::array<OE::Skeleton::Joint, 14> DETECTED_JOINTS{
    OE::Skeleton::Nose,       OE::Skeleton::Neck,         OE::Skeleton::RightShoulder, OE::Skeleton::RightElbow,
    OE::Skeleton::RightWrist, OE::Skeleton::LeftShoulder, OE::Skeleton::LeftElbow,     OE::Skeleton::LeftWrist,
    OE::Skeleton::RightHip,   OE::Skeleton::RightKnee,    OE::Skeleton::RightAnkle,    OE::Skeleton::LeftHip,
    OE::Skeleton::LeftKnee,   OE::Skeleton::LeftAnkle};
}  // namespace SkeletonConstants

class SkeletonKeypointDetector {
public:
    SkeletonKeypointDetector();
    ~SkeletonKeypointDetector();
    SkeletonKeypointDetector(const SkeletonKeypointDetector&) = delete;
    SkeletonKeypointDetector& operator=(const SkeletonKeypointDetector&) = delete;

    // True when the folder's model loaded.
    bool registerModel(const std::string& folder);
    // Throws for a colour space without a converter and for model errors.
    OE::Skeleton::Skeleton detect(const ImageObjC& image, const CameraInfo& camera);

private:
    // The model input size of an upright frame of `frame`.
    Size<int> getTargetImageSize(Size<int> frame) const;
    // The size of the last prepared model input (0 x 0 before the first).
    Size<int> workingImageSize() const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct SkeletonKeypointDetectorPeer;  // the tests' view of the prepared input
};

}  // namespace BV::Tracking::Skeleton
