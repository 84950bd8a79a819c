#pragma once
// One sampling pattern of the patch signatures: 64 pairs of sample offsets
// around a centre pixel, a channel per sample and a threshold per pair. It is
// generated deterministically from a patch size and a threshold spread, and
// re-projected through a homography before the image hash uses it.

#include <opencv2/core/matx.hpp>

#include <cstdint>

namespace ORV_STEREO {

namespace PatchPatternLimits {
constexpr int PAIRS = 64;
constexpr int MAX_CHANNELS = 256;  // channel indices are bytes
}  // namespace PatchPatternLimits

// Restricts both samples of every pair to one half-plane around the centre.
enum PatchEdgeDirection : int {
    PATCH_EDGE_LEFT = 0,   // x <= 0
    PATCH_EDGE_RIGHT = 1,  // x >= 0
    PATCH_EDGE_UP = 2,     // y <= 0
    PATCH_EDGE_DOWN = 3,   // y >= 0
    PATCH_EDGE_NONE = 4,   // and above: no restriction
};

struct ORVPatchParams {
    struct Point {
        std::int32_t x = 0;
        std::int32_t y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };

    ORVPatchParams() = default;
    // A copy with every sample re-projected through `homography` (rounded by
    // truncating value + 0.5, so negative coordinates move toward zero); its
    // half size is the largest absolute sample coordinate.
    ORVPatchParams(const ORVPatchParams& pattern, const cv::Matx<float, 3, 3>& homography);
    ORVPatchParams(const ORVPatchParams&) = default;
    ORVPatchParams& operator=(const ORVPatchParams&) = default;

    // Fills the pattern. Throws std::invalid_argument for channels outside
    // 1..256 and for a size whose samples cannot form 64 distinct pairs (the
    // pair draw would never end). Serialised on the process-wide engine, so
    // equal arguments give equal patterns on any thread.
    void Initialize(int patchSize, int thresholdSpread, int channels, PatchEdgeDirection direction,
                    float minimumRadius);

    friend bool operator==(const ORVPatchParams&, const ORVPatchParams&) = default;

    std::int32_t m_patchSize = 0;
    std::int32_t m_halfSize = 0;
    Point m_points1[PatchPatternLimits::PAIRS] = {};
    Point m_points2[PatchPatternLimits::PAIRS] = {};
    std::uint8_t m_thresholds[PatchPatternLimits::PAIRS] = {};
    std::uint8_t m_channels1[PatchPatternLimits::PAIRS] = {};
    std::uint8_t m_channels2[PatchPatternLimits::PAIRS] = {};
};

}  // namespace ORV_STEREO
