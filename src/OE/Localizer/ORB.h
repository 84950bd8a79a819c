#pragma once
// ORB features of the localiser: 32-byte descriptor values, their stored
// forms, and the "blurry" and "sharp" detectors. Both share one per-level
// extraction (FAST, Harris ranking, grid selection under a budget, a
// quarter-disc centroid orientation, OpenCV's ORB descriptor) and differ in
// how they build the pyramid and share out the budget.

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace io_vocab_tree {
class FeatureDescriptor;
}
namespace io_varora_multiview {
class KeyPoint;
}

namespace OE::Localizer {

namespace ORBConstants {
constexpr int DESCRIPTOR_BYTES = 32;
constexpr int FAST_THRESHOLD = 20;
// FAST runs this far inside a level; OpenCV's extractor needs 31.
constexpr int DETECTION_BORDER = 32;
constexpr int EDGE_THRESHOLD = 31;
// Levels need at least this many rows and columns to be searched.
constexpr int MIN_LEVEL_ROWS = 65;
constexpr int MIN_LEVEL_COLS = 64;
constexpr int GRID_ROWS = 32;
// Sharp budgets are per this many base-level pixels (1280 x 720).
constexpr float SHARP_BUDGET_PIXELS = 921600.0f;
}  // namespace ORBConstants

struct ORBFeatures {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;  // CV_8U, one 32-byte row per keypoint; empty without keypoints
};

struct ORBGroupParams {
    std::int32_t firstLevel = 0;
    std::int32_t lastLevel = 0;
    std::int32_t numFeatures = 0;
    float scaleFactor = 2.0f;
};

struct ORBLevelRange {
    std::int32_t firstLevel = 0;
    std::int32_t lastLevel = 0;
};

// The pose verification settings that travel with the extraction ones.
struct DetectVerificationParams {
    std::int32_t minInliers = 18;
    std::int32_t maxCorrespondences = 2147483647;
    std::int32_t minIterations = 30;
    std::int32_t maxIterations = 400;
    std::int32_t samplingPoolSize = 400;
    std::int32_t evaluationPoolSize = 30000;
    float minReprojectionThreshold = 3.0f;
    float reprojectionThresholdFraction = 0.0025f;
    std::int64_t randomSeed = -1;
};

// The extractors read their own group only; the fields after the groups are
// the natural-feature detectors' settings.
struct DetectParams {
    ORBGroupParams blurry;
    ORBGroupParams sharp{0, 7, 500, 1.4142135f};
    std::int32_t detectorSetting = 30;
    ORBLevelRange secondLevels;
    DetectVerificationParams verification;
};

struct PyramidConfig {
    float scaleFactor = 2.0f;
    std::int32_t numLevels = 0;
    std::int32_t firstLevel = 0;
    std::int32_t numFeatures = 0;
};

struct ORBBase {
    ORBBase() = default;
    explicit ORBBase(const unsigned char* bytes);

    // False, with a console message and `m` untouched, unless the stored
    // descriptor is exactly 32 bytes.
    static bool copyDescriptor(const io_varora_multiview::KeyPoint& kp, cv::Mat& m, int row);
    static void copyDescriptor(const cv::Mat& m, int row, io_varora_multiview::KeyPoint& kp);

    std::array<std::uint8_t, ORBConstants::DESCRIPTOR_BYTES> bits{};
};

// The operations of one detector; Kind picks its pyramid and budgets.
template <class Kind>
struct ORBDetector : ORBBase {
    using ORBBase::ORBBase;

    // Throws std::invalid_argument unless `orb` holds exactly 32 bytes.
    static Kind createDescriptor(const io_vocab_tree::FeatureDescriptor& descriptor);

    // All throw std::runtime_error when the group's pyramid is empty.
    static ORBFeatures extractFeatures(const cv::Mat& image, const DetectParams& params);
    static ORBFeatures extractBaseLevelFeatures(const cv::Mat& image, const DetectParams& params);
    // Keypoints in level coordinates in; replaced by the described ones in
    // base coordinates, grouped by octave, paired with the returned rows.
    static cv::Mat extractDescriptorsAndShiftToBaseLevel(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                                         const DetectParams& params);
    static std::vector<cv::KeyPoint> computeKeypointOrientations(const cv::Mat& image,
                                                                 const std::vector<cv::KeyPoint>& keypoints,
                                                                 DetectParams params);

    static PyramidConfig pyramidConfig(const DetectParams& params);
    static std::vector<cv::Mat> buildPyramid(const cv::Mat& grey, const PyramidConfig& config);
    static std::vector<int> levelBudgets(const std::vector<cv::Mat>& pyramid, const PyramidConfig& config);
};

struct ORBBlurry : ORBDetector<ORBBlurry> {
    using ORBDetector<ORBBlurry>::ORBDetector;
};
struct ORBSharp : ORBDetector<ORBSharp> {
    using ORBDetector<ORBSharp>::ORBDetector;
};

static_assert(sizeof(ORBBase) == 32 && sizeof(ORBBlurry) == 32 && sizeof(ORBSharp) == 32);

// Per-level extraction over the levels that have budgets (level coordinates).
ORBFeatures extractORBFeaturesFromPyramid(const std::vector<cv::Mat>& pyramid, const std::vector<int>& budgets);
// Keypoints of octaves without a searched level are dropped, and so are those
// the descriptor needs more border for; the rest come back in base coordinates.
ORBFeatures extractORBDescriptorsAndShiftToBaseLevel(const std::vector<cv::Mat>& pyramid,
                                                     std::vector<cv::KeyPoint> keypoints, const PyramidConfig& config);
// OpenCV's ORB descriptor at the keypoints' positions and angles.
void computeDescriptors(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors);
// The OpenCV extractor with its default parameters, in compute-only mode.
void computeDescriptorsOpenCV(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors);

// Degrees in [0, 360): the intensity centroid of the odd offsets of the
// radius-15 disc, reads clamped to the image.
float computeCentroidAngle(const cv::Mat& level, float x, float y);

struct ORBGridLayout {
    int columns = 0;  // 0: the level is too narrow for a grid
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
};
ORBGridLayout gridLayout(int rows, int cols);

}  // namespace OE::Localizer
