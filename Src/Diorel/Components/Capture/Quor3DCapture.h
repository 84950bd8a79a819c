#pragma once
// What the 3D photo strategies share: the current depth frame of a frame's
// tracking record, the depth percentile normalisation, textures made from and
// read back into matrices, and the 16-bit PNG form of a depth map.

#include <cstdint>
#include <memory>

#include <opencv2/core/mat.hpp>

#include "Src/Common/Serialization/SerializationKey.h"
#include "Src/Tracking/TrackerImageRecords.h"

namespace BV {
class TrackingData;
}
namespace BV::Diorel {
class Scene;
}
namespace BV::Diorel::Primitives {
class Texture;
}
namespace BV::Diorel::Serialization {
class IDeserializationContext;
class ISerializationContext;
}  // namespace BV::Diorel::Serialization

namespace BV::Diorel::Components::Quor3DCapture {

namespace Limits {
constexpr float MIN_DEPTH = 10.0f;
constexpr float MAX_DEPTH = 1000.0f;
constexpr float PIVOT_DISTANCE = 100.0f;
constexpr float PERCENTILE = 0.05f;
// The longer side of a camera copy.
constexpr std::uint32_t MAX_CAMERA_SIDE = 2048;
}  // namespace Limits

// The depth frame of the camera the frame was processed for; null when the record
// has no depth data or names a camera without a slot.
const Tracking::Depth::TrackerData::DepthFrame* currentDepthFrame(const TrackingData* data);

struct NormalizedDepth {
    cv::Mat_<float> depth;
    float minDepth = Limits::MIN_DEPTH;
    float maxDepth = Limits::MAX_DEPTH;
    float pivotDistance = Limits::PIVOT_DISTANCE;
};
// Metric depth scaled so that the 5th percentile of all its pixels lies at 100, clamped
// to 10..1000 and turned into normalised inverse depth. Holes (zero, negative or
// non-finite samples) map to the far limit. Where that percentile is no positive depth
// or the map holds a NaN, the percentile of the pixels that are not holes is taken.
// Refuses an empty map and one without a positive sample (BV::Exception).
NormalizedDepth normalizeDepth(const cv::Mat& metricDepth);

// A copy of the camera picture, at most 2048 pixels on its longer side.
std::shared_ptr<Primitives::Texture> copyCameraFrame(Scene* scene);
// Textures of the matrix's size, flipped vertically for sampling: one float channel
// (R32F), or an RGB picture given an opaque alpha (RGBA8). Padded rows are packed first.
std::shared_ptr<Primitives::Texture> createDepthTexture(Scene* scene, const cv::Mat_<float>& depth);
std::shared_ptr<Primitives::Texture> createColorTexture(Scene* scene, const cv::Mat_<cv::Vec3b>& rgb);
// The texture read back as an 8-bit RGB picture of its size.
cv::Mat_<cv::Vec3b> readBackRgb(Scene* scene, const std::shared_ptr<Primitives::Texture>& texture);

// A missing key or an empty or undecodable blob is refused (BV::Exception).
cv::Mat_<float> readDepthPng(Serialization::IDeserializationContext& context,
                             const BV::Serialization::SerializationKey& key);
void writeDepthPng(Serialization::ISerializationContext& context, const BV::Serialization::SerializationKey& key,
                   const cv::Mat_<float>& depth);

}  // namespace BV::Diorel::Components::Quor3DCapture
