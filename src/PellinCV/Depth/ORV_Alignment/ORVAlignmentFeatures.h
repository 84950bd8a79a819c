#pragma once
// The matches one key frame adds to the alignment's store: hash features of
// the blurred level images paired by equal signatures (band by band once a
// continuous alignment is running), refined by flow on edge images, scaled to
// the rectified calibration's pixels and flagged far when they lie in the sky
// or near the horizon with a small horizontal disparity.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORVFastMatch.h"
#include "src/PellinCV/Depth/ORVFeatureExtractor.h"
#include "src/PellinCV/Depth/ORVImgHash.h"
#include "src/PellinCV/Depth/ORV_lkpyramid.h"

namespace ORV_STEREO {

class ORVAlignmentMatchStore;
class ORVCommonStereoData;

namespace FeatureCollectionDefaults {
constexpr int PATCH_SETS = 5;
constexpr float HASH_THRESHOLD_PER_SET = 300.0f;
constexpr float MAX_MATCH_COUNT = 100000.0f;
constexpr float MAX_VERTICAL_DISPARITY = 140.0f;  // doubled level pixels
constexpr float FLOW_MAX_SHIFT = 8.0f;
constexpr float FLOW_MAX_ERROR = 20.0f;
constexpr float FAR_MAX_HORIZONTAL_DISPARITY = 55.0f;
constexpr float HORIZON_NEAR_DISTANCE = 100.0f;
constexpr int STRIP_OVERLAP = 4;
constexpr int SKY_SAMPLE = 128;  // a mask sample above this is sky
constexpr std::uint8_t COLLECTED_FAR = 1;
}  // namespace FeatureCollectionDefaults

struct ORVFeatureCollectionSettings {
    int levelIndex = 0;
    bool continuousAlignment = false;
    float maxMatchCount = FeatureCollectionDefaults::MAX_MATCH_COUNT;
    float hashMatchThreshold =
        FeatureCollectionDefaults::HASH_THRESHOLD_PER_SET * FeatureCollectionDefaults::PATCH_SETS;
    float maxVerticalDisparity = FeatureCollectionDefaults::MAX_VERTICAL_DISPARITY;
    float flowMaxShift = FeatureCollectionDefaults::FLOW_MAX_SHIFT;
    float flowMaxError = FeatureCollectionDefaults::FLOW_MAX_ERROR;
    float backwardFlowEnable = 0.0f;
    float farMaxHorizontalDisparity = FeatureCollectionDefaults::FAR_MAX_HORIZONTAL_DISPARITY;
    float horizonNearDistance = FeatureCollectionDefaults::HORIZON_NEAR_DISTANCE;
};

// The bands a level image of `rows` rows is matched in: one band without
// strips; with strips 4, 8, 16 or 32 parts by the previous frame's kept
// count (above 300, 200, 100, else 4), each widened by 4 rows and clipped,
// and with 32 parts only every second one.
struct ORVAlignmentStrips {
    int parts = 1;  // 1: no strips
    std::vector<cv::Range> rows;
};
ORVAlignmentStrips alignmentStrips(int rows, bool useStrips, int lastMatchCount);

// Bilinear sample of an 8-bit one-channel image at a float point, its
// neighbours mapped through `borderType`, truncated to a byte; 0 for an image
// that is empty or not 8-bit one-channel.
int sampleBilinearByte(const cv::Mat& image, const cv::Point2f& point, int borderType);

// The far flag of a pair in full calibration pixels: sky in both views' masks
// (scaled by `maskScale`) or, with IMU and ground polygon, near the horizon
// edge while the horizon is in view; and a horizontal disparity below twice
// the far bound.
std::uint8_t farFlagOf(const ORVCommonStereoData& data, const ORVFeatureCollectionSettings& settings, float maskScale,
                       const cv::Point2f& left, const cv::Point2f& right);

// The edge image the refinement tracks in: the mixed second derivative
// (Sobel dx = dy = 1, 3 x 3) offset by 50, saturated to 8 bits. The border
// rows reflect the view's own rows, also when it is half of a larger block.
void refinementEdges(const cv::Mat& gray, cv::Mat& edges);

class ORVAlignmentFeatureCollector {
public:
    ORVAlignmentFeatureCollector();

    // This frame's coarse pairs into leftMatches / rightMatches, in doubled
    // level pixels. Throws std::runtime_error when the level's two images are
    // empty or differ in size or type.
    void ExtractCoarseMatches(ORVCommonStereoData& data, const ORVFeatureCollectionSettings& settings,
                              bool firstAlignment);
    // Coarse pairs, refinement, and the refined pairs (full calibration
    // pixels) appended to `store` with their far flags. The refinement's
    // errors pass through before anything is appended.
    void CollectFeatureMatches(ORVCommonStereoData& data, ORVAlignmentMatchStore& store,
                               const ORVFeatureCollectionSettings& settings, bool firstAlignment);

    ORVFeatureExtractor featureExtractor;
    ORVFastMatch fastMatcher;
    ORVImgHashVec leftImageHashes, rightImageHashes;
    std::vector<cv::Point2f> leftMatches, rightMatches;
    int lastMatchCount = 0;
    ORV_SparsePyrLKOpticalFlow opticalFlow;
};

}  // namespace ORV_STEREO
