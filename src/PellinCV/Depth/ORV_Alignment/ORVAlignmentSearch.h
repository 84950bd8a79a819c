#pragma once
// The rotation search of the stereo alignment: angles (x, y, z) in radians
// that turn the left camera by (x, y, z) and the right one by (-x, -y, -z) so
// that the stored matches land on one row, far matches at zero disparity and
// none at negative disparity. A coarse grid (skipped when a previous
// alignment is refined), a numerical descent, the row outlier test and a
// second descent.

#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>
#include <opencv2/core/utility.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentMatchStore.h"

namespace ORV_STEREO {

struct ORVAlignmentModel;
class ORVBufferPool;
class ORVCommonData;
class ORVCommonStereoData;
struct ORVTransformedCameraModel;

namespace AlignmentSearchDefaults {
constexpr float LOSS_CLAMP = 0.17632698f;                      // tan 10 degrees
constexpr float NEGATIVE_DISPARITY_TOLERANCE = 0.0017453310f;  // tan 0.1 degrees
constexpr float OUTDOOR_HORIZONTAL_WEIGHT = 0.1f;
constexpr float INDOOR_HORIZONTAL_WEIGHT = 5.0f;
constexpr float NO_PREVIOUS_Y_WEIGHT = 50.0f;
constexpr float PRIOR_Y_Z_WEIGHT = 400.0f;
constexpr float DIFFERENCE_STEP = 0.0001f;
constexpr float SMALLEST_STEP = 1e-20f;
constexpr float DEGREES_PER_RADIAN = 57.29578f;
constexpr float RADIANS_PER_DEGREE = 0.017453292f;
constexpr int MAX_CHUNKS = 8;
}  // namespace AlignmentSearchDefaults

struct ORVAlignmentSearchSettings {
    int minMatchCount = 100;
    float fundamentalRansacThreshold = 3.0f;
    float descentTolerance = 0.001f;
    float descentInitialStep = 0.0001f;
    float negativeDisparityPenalty = 0.05f;
    // Half-widths of the grid search per angle, in degrees.
    float gridHalfRangeX = 3.0f;
    float gridHalfRangeY = 3.0f;
    float gridHalfRangeZ = 3.5f;
    float maxDescentIterations = 1000.0f;
    float localPolynomialEnable = 0.0f;  // one-shot searches then fit the row warps
    ORVAlignmentStoreSettings store;
};

// What one search reads of the frame: the rectified camera, the previous and
// stored angles and the scene kind. `frame` supplies IMU and horizon.
struct ORVAlignmentSearchInputs {
    float focalLength = 0.0f;
    float cx = 0.0f;
    float cy = 0.0f;
    int width = 0;
    int height = 0;
    float baseline = 0.0f;
    bool hasPrevious = false;  // refine the model's angles instead of searching anew
    bool adjAnglesValid = false;
    float adjAngles[3] = {};
    bool outdoorScene = false;
    bool oneShot = true;
    const ORVCommonData* frame = nullptr;
    ORVCommonStereoData* record = nullptr;  // receives the row warps' header fields
};

// Angles of a rotation matrix M: x = atan2(M12, M22), y = -asin(M02),
// z = atan2(M01, M00).
cv::Vec3f extractEulerAngles(const cv::Matx33f& m);
// The world-to-camera rotation a camera turned by (x, y, z) gets.
cv::Matx33f rotationOf(float x, float y, float z);

// The loss terms of the store's matches, summed per call over the matches of
// its chunks (ceil(length / chunks) matches a chunk) into the slot of its first
// chunk, so the sum over all slots is the same however the range is cut.
class ComputeLossParallel : public cv::ParallelLoopBody {
public:
    ComputeLossParallel(int chunks, const std::vector<cv::Point2f>& collectedLeft,
                        const std::vector<cv::Point2f>& collectedRight,
                        const std::vector<std::uint8_t>& collectedFarFlags, const ORVTransformedCameraModel& left,
                        const ORVTransformedCameraModel& right, float clamp, float horizontalWeight, float tolerance,
                        float penalty, float* partial);
    void operator()(const cv::Range& range) const override;

private:
    float term(std::size_t i) const;

    int m_chunks;
    const std::vector<cv::Point2f>& m_collectedLeft;
    const std::vector<cv::Point2f>& m_collectedRight;
    const std::vector<std::uint8_t>& m_collectedFarFlags;
    const ORVTransformedCameraModel& m_left;
    const ORVTransformedCameraModel& m_right;
    float m_clamp, m_horizontalWeight, m_tolerance, m_penalty;
    float* m_partial;
    int m_chunkSize;
};

class ORVAlignmentSearch {
public:
    ORVAlignmentSearch(ORVAlignmentMatchStore& store, const ORVAlignmentSearchSettings& settings);

    static void InitializeCameras(const ORVAlignmentSearchInputs& inputs, ORVTransformedCameraModel& left,
                                  ORVTransformedCameraModel& right);
    // The loss of (x, y, z) over the store; leaves the cameras turned by the
    // angles. Without a previous alignment 50 y is added.
    float ComputeLoss_(ORVTransformedCameraModel& left, ORVTransformedCameraModel& right, float clamp,
                       float horizontalWeight, float tolerance, float penalty, float x, float y, float z,
                       bool hasPrevious);
    // Writes the found angles (composed with the previous ones when refining)
    // into `model`; false, with `model` unchanged, when too few matches are
    // left after the row test.
    bool ComputeAlignment(ORVAlignmentModel& model, const ORVAlignmentSearchInputs& inputs, ORVBufferPool& pool);

    long lossEvaluations() const { return m_lossEvaluations; }
    int lastDescentIterations() const { return m_lastDescentIterations; }

private:
    struct Loss;
    void descend(const Loss& f, cv::Vec3f& p, float& loss, bool closingOnly);

    ORVAlignmentMatchStore& m_store;
    ORVAlignmentSearchSettings m_settings;
    long m_lossEvaluations = 0;
    int m_lastDescentIterations = 0;
};

}  // namespace ORV_STEREO
