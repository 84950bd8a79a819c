#pragma once
// The matches the rotation search of the stereo alignment works on: left and
// right points (pixels of the rectified calibration image) and a far flag per
// match, three sequences of one length. The cleaning steps remove matches in
// place, keeping the survivors' order.

#include <opencv2/core/matx.hpp>
#include <opencv2/core/types.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ORV_STEREO {

class ORVBufferPool;
class ORVCommonData;
struct ORVTransformedCameraModel;

namespace AlignmentStoreDefaults {
constexpr std::size_t RESERVED_MATCHES = 50000;
constexpr int MAX_MATCH_COUNT = 100000;
constexpr float INLIER_VERTICAL_THRESHOLD = 0.007011456f;  // normalised image units
constexpr float FAR_MAX_HORIZONTAL_DISPARITY = 55.0f;      // px
constexpr float HORIZON_NEAR_DISTANCE = 100.0f;            // px
constexpr std::uint8_t FAR = 255;
constexpr std::size_t MIN_FUNDAMENTAL_MATCHES = 10;
constexpr double FUNDAMENTAL_CONFIDENCE = 0.999;
}  // namespace AlignmentStoreDefaults

struct ORVAlignmentStoreSettings {
    int maxMatchCount = AlignmentStoreDefaults::MAX_MATCH_COUNT;
    float inlierVerticalThreshold = AlignmentStoreDefaults::INLIER_VERTICAL_THRESHOLD;
    float farMaxHorizontalDisparity = AlignmentStoreDefaults::FAR_MAX_HORIZONTAL_DISPARITY;
    float horizonNearDistance = AlignmentStoreDefaults::HORIZON_NEAR_DISTANCE;
};

class ORVAlignmentMatchStore {
public:
    ORVAlignmentMatchStore();

    std::size_t size() const { return collectedLeft.size(); }
    void append(const cv::Point2f& left, const cv::Point2f& right, std::uint8_t farFlag);
    // Keeps the first min(size, count) matches and the capacity.
    void truncate(std::size_t count);

    // Keeps the matches RANSAC on the fundamental matrix takes as inliers and
    // returns the matrix; below 10 matches, or when no matrix is found, the
    // store stays and the identity is returned (logged).
    cv::Matx33f RemoveOutliersUsingFundamental(float threshold, ORVBufferPool& pool,
                                               const ORVAlignmentStoreSettings& settings);
    // Flags the matches of small horizontal disparity as far, near the IMU's
    // horizon when there is one; looking up or down clears every flag.
    void MarkCloseXMatchesAsSkies(const ORVCommonData& data, const ORVAlignmentStoreSettings& settings);
    // Turns the cameras by (x, y, z) and (-x, -y, -z) radians and keeps the
    // matches they put on one row; far matches left with a wide horizontal
    // gap lose their flag.
    void RemoveOutliers(ORVTransformedCameraModel& left, ORVTransformedCameraModel& right, float x, float y, float z,
                        const ORVAlignmentStoreSettings& settings);

    std::vector<cv::Point2f> collectedLeft;
    std::vector<cv::Point2f> collectedRight;
    std::vector<std::uint8_t> collectedFarFlags;

private:
    template <class Keep>
    std::size_t keepWhere(Keep&& keep);
};

// Normalised coordinates of a pixel's ray turned into the common frame.
cv::Point2f normalisedPoint(const ORVTransformedCameraModel& camera, const cv::Point2f& pixel);
// Distance from p to the segment a-b (to a when the segment has no length).
float distanceToSegment(const cv::Point2f& p, const cv::Point2f& a, const cv::Point2f& b);

}  // namespace ORV_STEREO
