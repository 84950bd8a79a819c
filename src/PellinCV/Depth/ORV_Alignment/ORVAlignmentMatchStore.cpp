/*
 * Matches live in three parallel vectors, thinned through one shared in-place filter so that a
 * left point, its right point and its flag always move together. Two steps remove matches: a
 * RANSAC fit of the fundamental matrix, and a test that both rays land on one row once the cameras
 * are turned. Another step removes nothing but rewrites far flags from horizontal disparity and
 * horizon state. The row test reads those flags and may clear them.
 */
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentMatchStore.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include <cmath>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {
namespace {

namespace HorizonStates {
constexpr std::uint8_t CROSSES_FRAME = 0;
constexpr std::uint8_t LOOKING_UP = 1;
constexpr std::uint8_t LOOKING_DOWN = 2;
}  // namespace HorizonStates

// Multiplies the vertical threshold: with the default 0.007011456 a far match loses its flag once
// its horizontal gap exceeds about 0.0701, some 70 px at a focal length of 1000 px.
constexpr float FAR_HORIZONTAL_FACTOR = 10.0f;

}  // namespace

ORVAlignmentMatchStore::ORVAlignmentMatchStore() {
    collectedLeft.reserve(AlignmentStoreDefaults::RESERVED_MATCHES);
    collectedRight.reserve(AlignmentStoreDefaults::RESERVED_MATCHES);
    collectedFarFlags.reserve(AlignmentStoreDefaults::RESERVED_MATCHES);
}

void ORVAlignmentMatchStore::append(const cv::Point2f& left, const cv::Point2f& right, std::uint8_t farFlag) {
    collectedLeft.push_back(left);
    collectedRight.push_back(right);
    collectedFarFlags.push_back(farFlag);
}

void ORVAlignmentMatchStore::truncate(std::size_t count) {
    // Without this return, resize would grow the store with zero points.
    if (count >= size())
        return;
    collectedLeft.resize(count);
    collectedRight.resize(count);
    collectedFarFlags.resize(count);
}

// Compacts in one pass: kept never exceeds i, so no write lands on a match still to be tested.
// Keeping 0, 2 and 3 of five matches fills slots 0, 1 and 2, and truncate drops the rest. The flag
// is copied after keep(i) has run, so a predicate may change the flag of the match it is judging,
// as RemoveOutliers does.
template <class Keep>
std::size_t ORVAlignmentMatchStore::keepWhere(Keep&& keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        if (!keep(i))
            continue;
        collectedLeft[kept] = collectedLeft[i];
        collectedRight[kept] = collectedRight[i];
        collectedFarFlags[kept] = collectedFarFlags[i];
        ++kept;
    }
    truncate(kept);
    return kept;
}

cv::Matx33f ORVAlignmentMatchStore::RemoveOutliersUsingFundamental(float threshold, ORVBufferPool& pool,
                                                                   const ORVAlignmentStoreSettings& settings) {
    const std::size_t n = size();
    if (n < AlignmentStoreDefaults::MIN_FUNDAMENTAL_MATCHES) {
        STEREO_LOG(logDEBUG1) << "Skipping outlier removal using fundamental matrix since there are not enough matches";
        return cv::Matx33f::eye();
    }
    PooledMat mask;
    const auto rows = static_cast<int>(n);
    createPooledMatWithCapacity(mask, pool, rows, 1, CV_8UC1, std::max<std::int64_t>(rows, settings.maxMatchCount));
    cv::Mat found;
    try {
        found = cv::findFundamentalMat(collectedLeft, collectedRight, cv::FM_RANSAC, static_cast<double>(threshold),
                                       AlignmentStoreDefaults::FUNDAMENTAL_CONFIDENCE, mask);
    } catch (const cv::Exception&) {
        found.release();
    }
    // No matrix (degenerate points): the mask says nothing, so nothing is removed.
    if (found.rows != 3 || found.cols != 3 || mask.rows != rows) {
        STEREO_LOG(logDEBUG1) << "No fundamental matrix found; keeping all " << n << " matches";
        releasePooledMat(mask);
        return cv::Matx33f::eye();
    }
    cv::Matx33f fundamental;
    // The temporary header wraps the storage of `fundamental`; size and type already fit, so
    // convertTo writes there instead of allocating.
    found.convertTo(cv::Mat(3, 3, CV_32F, fundamental.val), CV_32F);
    // Points into the pooled block, so the filtering must finish before the mask is released.
    const std::uint8_t* inliers = mask.ptr<std::uint8_t>(0);
    keepWhere([inliers](std::size_t i) { return inliers[i] != 0; });
    releasePooledMat(mask);
    return fundamental;
}

void ORVAlignmentMatchStore::MarkCloseXMatchesAsSkies(const ORVCommonData& data,
                                                      const ORVAlignmentStoreSettings& settings) {
    auto close = [&](std::size_t i) {
        return std::fabs(collectedLeft[i].x - collectedRight[i].x) < settings.farMaxHorizontalDisparity;
    };
    // Without a valid IMU disparity alone decides: at the default bound of 55, x values 400 and
    // 350 are flagged, 400 and 345 are not. Wider matches keep the flag they came with.
    if (!data.m_bImuValid) {
        for (std::size_t i = 0; i < size(); ++i)
            if (close(i))
                collectedFarFlags[i] = AlignmentStoreDefaults::FAR;
        return;
    }
    switch (data.m_horizonState) {
        case HorizonStates::LOOKING_UP:
        case HorizonStates::LOOKING_DOWN:
            std::fill(collectedFarFlags.begin(), collectedFarFlags.end(), std::uint8_t{0});
            break;
        case HorizonStates::CROSSES_FRAME: {
            const cv::Point2f a = data.m_groundPolygon[0], b = data.m_groundPolygon[1];
            // Close matches are set either way, so one away from the horizon edge loses an earlier
            // flag; wider matches are left as they were.
            for (std::size_t i = 0; i < size(); ++i)
                if (close(i))
                    collectedFarFlags[i] = distanceToSegment(collectedLeft[i], a, b) < settings.horizonNearDistance
                                               ? AlignmentStoreDefaults::FAR
                                               : std::uint8_t{0};
            break;
        }
        default: break;  // horizon not computed
    }
}

void ORVAlignmentMatchStore::RemoveOutliers(ORVTransformedCameraModel& left, ORVTransformedCameraModel& right, float x,
                                            float y, float z, const ORVAlignmentStoreSettings& settings) {
    // Must precede the filter, since normalisedPoint reads each camera's rotation. The cameras
    // stay turned after the call.
    left.SetRotationMatrixEuler(x, y, z);
    right.SetRotationMatrixEuler(-x, -y, -z);
    const float vertical = settings.inlierVerticalThreshold;
    const std::size_t kept = keepWhere([&](std::size_t i) {
        const cv::Point2f l = normalisedPoint(left, collectedLeft[i]);
        const cv::Point2f r = normalisedPoint(right, collectedRight[i]);
        // The negated comparison also drops a match whose height difference is NaN, which a ray
        // with zero depth can produce.
        if (!(std::fabs(l.y - r.y) < vertical))
            return false;
        if (collectedFarFlags[i] != 0 && std::fabs(l.x - r.x) > FAR_HORIZONTAL_FACTOR * vertical)
            collectedFarFlags[i] = 0;
        return true;
    });
    STEREO_LOG(logDEBUG1) << "Remaining inlier count=" << kept;
}

cv::Point2f normalisedPoint(const ORVTransformedCameraModel& camera, const cv::Point2f& pixel) {
    const cv::Vec3f ray((pixel.x - camera.cx) / camera.focalLength, (pixel.y - camera.cy) / camera.focalLength, 1.0f);
    const cv::Vec3f w = camera.cameraToWorldRotation * ray;
    return {w[0] / w[2], w[1] / w[2]};
}

float distanceToSegment(const cv::Point2f& p, const cv::Point2f& a, const cv::Point2f& b) {
    const cv::Point2f d = b - a;
    const float length2 = d.dot(d);
    cv::Point2f nearest = a;
    if (length2 != 0.0f) {
        // Position of p's projection along the segment, 0 at a and 1 at b. For a = (0, 0), b =
        // (10, 0), p = (13, 4) it is 1.3, so b is nearest and the distance is 5.
        const float t = (p - a).dot(d) / length2;
        nearest = t < 0.0f ? a : (t > 1.0f ? b : a + t * d);
    }
    const cv::Point2f gap = p - nearest;
    return std::sqrt(gap.dot(gap));
}

}  // namespace ORV_STEREO
