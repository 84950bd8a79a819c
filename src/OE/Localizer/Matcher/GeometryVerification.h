#pragma once
// Verification of a frame's voted descriptor matches: grouped per model into
// 2D-3D correspondences, each model's pose estimated by PnP under PROSAC
// (gravity and GPS position constrained where known) and refined on its
// inliers; models with more than minInliers inliers are accepted, most
// inliers first.

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <unordered_map>
#include <vector>

#include "src/OE/Localizer/Matcher/Matcher.h"
#include "src/OE/Localizer/OrientationVoting.h"
#include "src/OE/NFT/Geodesy.h"

namespace OE::Localizer {

struct VerificationParams {
    int minInliers = 18;
    int maxCorrespondences = 2147483647;
    int minIterations = 30;
    int maxIterations = 400;
    int samplingPoolSize = 400;
    int evaluationPoolSize = 30000;
    float minReprojectionThreshold = 3.0f;
    float reprojectionThresholdFraction = 0.0025f;
};

struct ModelCorrespondences {
    std::vector<cv::Point3f> objectPoints;
    std::vector<cv::Point3f> objectNormals;
    std::vector<cv::Point2f> imagePoints;
    std::vector<std::uint16_t> distances;
    std::vector<int> landmarkIds;
    std::vector<int> featureIndices;
    std::optional<PositionNUE> framePosition;
    bool gravityUsable = true;
};

struct VerifiedCandidate {
    int objectId = -1;
    cv::Mat pose;  // 4 x 4 CV_32F, model to camera
    int inlierCount = 0;
    std::vector<cv::Point3f> inlierPoints;
};

// Ascending distance, ties in their order; the first `limit` kept.
void sortByDistance(ModelCorrespondences& set, std::size_t limit);
// The first correspondence of every (landmark, feature) pair.
void removeDuplicatePairs(ModelCorrespondences& set);
// Indices by descending count, ties by index.
std::vector<std::size_t> rankByInlierCount(const std::vector<int>& counts);
// The candidates in the given order of their indices (each index once).
std::vector<VerifiedCandidate> selectRanked(std::vector<VerifiedCandidate> candidates,
                                            const std::vector<std::size_t>& order);
// A 3 x 3 column-major matrix as a row-major CV_64F matrix.
cv::Mat toCvRotation(const double* columnMajor);

class GeometryVerification {
public:
    template <class T>
    void addMatches(const std::vector<Match>& matches, const Matcher<T>& matcher,
                    const std::vector<cv::KeyPoint>& keypoints);
    void insertGPS(int objectId, const GPSFrame& fix, const LLA& origin);
    std::vector<VerifiedCandidate> verify(const cv::Mat& cameraMatrix, const cv::Mat& distortion,
                                          const VerificationParams& params, bool gravity, float threshold,
                                          const cv::Mat& gravityRotation, std::uint64_t seed);

    // One model's PROSAC pose from its nearest correspondences, without repeated
    // (landmark, feature) pairs; the inlier indices into the sorted set.
    static cv::Mat estimatePose(ModelCorrespondences& set, const cv::Mat& cameraMatrix, const cv::Mat& distortion,
                                const VerificationParams& params, bool gravity, float threshold,
                                const cv::Mat& gravityRotation, std::uint64_t seed, cv::Mat& rvec, cv::Mat& tvec);
    // Iterative PnP on the inliers only, starting from and updating rvec and tvec.
    static void refinePose(const ModelCorrespondences& set, const cv::Mat& inliers, const cv::Mat& cameraMatrix,
                           const cv::Mat& distortion, cv::Mat& rvec, cv::Mat& tvec);

    std::unordered_map<int, ModelCorrespondences> correspondences;
    std::vector<int> inlierCounts;
};

}  // namespace OE::Localizer
