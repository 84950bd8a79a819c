#pragma once
// The distance of tracked objects from the frame's side-by-side stereo image: the
// object's disparity between the two halves (template matching), smoothed over time,
// turned into focal length x baseline / disparity. Each object id has its own matcher
// (whose last disparity narrows its next search) and its own smoothing, a plain
// exponential average whose start-up bias is corrected only on output.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include <opencv2/core/types.hpp>

#include "Src/Tracking/Depth/TemplateDisparityEstimator.h"

namespace BV {
class ImageBase;
class ImageConvertorBase;
class TrackingData;
}  // namespace BV

namespace BV::Tracking::ObjectTracking {

namespace ObjectDepthConstants {
constexpr float FILTER_ALPHA = 0.7f;  // weight of the previous average
}  // namespace ObjectDepthConstants

class DisparitySmoother {
public:
    // The bias-corrected average after adding `disparity`.
    float add(float disparity);

private:
    float average_ = 0.0f;
    std::uint64_t count_ = 0;
};

class ObjectDepthEstimator {
public:
    // The distance of the object of `id` with the normalised rectangle `box`, in the unit
    // of the cameras' translations; none without a stereo image, without two cameras
    // or focal length, or when no disparity can be measured.
    std::optional<float> estimate(const TrackingData& data, ImageConvertorBase& convertor, int id,
                                  const cv::Rect_<float>& box);
    // Forgets the objects not estimated since the last call.
    void endFrame();

private:
    struct PerObject {
        TemplateDisparityEstimator estimator;
        DisparitySmoother smoother;
        bool seen = false;
    };
    std::unordered_map<int, PerObject> objects_;
};

}  // namespace BV::Tracking::ObjectTracking
