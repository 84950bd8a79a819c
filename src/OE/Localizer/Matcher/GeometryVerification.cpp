/*
 * Turns the matches of one frame into ranked model poses. Matches are first grouped into one
 * correspondence set per model, a GPS position can then be attached to a set, and verification
 * takes each set through sorting, duplicate removal, robust pose estimation and refinement on the
 * inliers. The grouping step clears the earlier sets together with their positions, so positions
 * must be inserted after it and before verification. Estimation reorders and shortens the stored
 * sets in place, and the inlier indices refer to that new order.
 */
#include "src/OE/Localizer/Matcher/GeometryVerification.h"

#include <algorithm>
#include <numeric>
#include <opencv2/calib3d.hpp>
#include <set>
#include <utility>

#include "src/OE/Localizer/PnPProsac.h"

namespace OE::Localizer {

namespace {

// Applies one index list to each of the six parallel vectors, so entry i keeps describing the same
// match in all of them. A shorter list also drops entries. A new per-match vector must be added
// here too, or it falls out of step after the first sort; the gravity flag and frame position
// belong to the whole set and stay as they are.
void reorder(ModelCorrespondences& set, const std::vector<std::size_t>& order) {
    const auto pick = [&order](auto& values) {
        std::remove_reference_t<decltype(values)> picked;
        picked.reserve(order.size());
        for (const std::size_t i : order)
            picked.push_back(values[i]);
        values = std::move(picked);
    };
    pick(set.objectPoints);
    pick(set.objectNormals);
    pick(set.imagePoints);
    pick(set.distances);
    pick(set.landmarkIds);
    pick(set.featureIndices);
}

}  // namespace

// The stable sort makes equal distances keep their match order, so the cut at the limit is
// repeatable. Distances 7, 3, 7 with limit 2 give the order 1, 0.
void sortByDistance(ModelCorrespondences& set, std::size_t limit) {
    std::vector<std::size_t> order(set.distances.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&set](std::size_t a, std::size_t b) { return set.distances[a] < set.distances[b]; });
    if (order.size() > limit)
        order.resize(limit);
    reorder(set, order);
}

// The first occurrence survives, so running this after the distance sort keeps the nearest of each
// repeated pair. As the limit was applied earlier, the set can end up smaller than the limit.
void removeDuplicatePairs(ModelCorrespondences& set) {
    std::set<std::pair<int, int>> seen;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < set.landmarkIds.size(); ++i)
        if (seen.emplace(set.landmarkIds[i], set.featureIndices[i]).second)
            order.push_back(i);
    reorder(set, order);
}

// Returns positions rather than sorted counts, so the same order can be applied to the candidates:
// counts 20, 35, 20 give 1, 0, 2.
std::vector<std::size_t> rankByInlierCount(const std::vector<int>& counts) {
    std::vector<std::size_t> order(counts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&counts](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    return order;
}

// OpenCV reads the nine values row by row, which shows a column-major matrix transposed;
// transposing again restores it. The returned matrix has its own storage, so the input array need
// not outlive the call. The const_cast serves the constructor only, as nothing is written through
// the wrapper.
cv::Mat toCvRotation(const double* columnMajor) {
    const cv::Mat wrapped(3, 3, CV_64F, const_cast<double*>(columnMajor));
    return wrapped.t();
}

// Looks up each match's object point and keypoint and appends to all six vectors together, after
// every check has passed, so a skipped match cannot leave them with different lengths.
template <class T>
void GeometryVerification::addMatches(const std::vector<Match>& matches, const Matcher<T>& matcher,
                                      const std::vector<cv::KeyPoint>& keypoints) {
    correspondences.clear();
    correspondences.max_load_factor(1.0f);
    for (const Match& m : matches) {
        // This creates the set even when the match is skipped below; verify passes over sets that
        // stay empty.
        ModelCorrespondences& set = correspondences[m.modelPointId];
        if (set.objectPoints.empty()) {
            set.objectPoints.reserve(matches.size());
            set.objectNormals.reserve(matches.size());
            set.imagePoints.reserve(matches.size());
            set.distances.reserve(matches.size());
            set.landmarkIds.reserve(matches.size());
            set.featureIndices.reserve(matches.size());
        }
        const MatcherObject<T>* object = matcher.objects.get(m.modelPointId);
        const ObjectPoint* point = object ? object->points.get(m.modelClassId) : nullptr;
        if (!point || m.queryIndex < 0 || static_cast<std::size_t>(m.queryIndex) >= keypoints.size())
            continue;
        // One keyframe without valid gravity turns the constraint off for the whole model, since
        // its correspondences are solved together. A keyframe that cannot be found leaves the flag
        // unchanged.
        if (const LocalizerKeyframe* keyframe = matcher.keyframes.get(m.groupId))
            set.gravityUsable = set.gravityUsable && keyframe->gravityValid;
        set.objectPoints.emplace_back(point->position.x(), point->position.y(), point->position.z());
        set.objectNormals.emplace_back(point->normal.x(), point->normal.y(), point->normal.z());
        const cv::Point2f& p = keypoints[static_cast<std::size_t>(m.queryIndex)].pt;
        // Shifts keypoints by half a pixel, so a keypoint at (10, 20) becomes (10.5, 20.5). The
        // camera matrix has to use the same pixel origin.
        set.imagePoints.emplace_back(p.x + 0.5f, p.y + 0.5f);
        set.distances.push_back(static_cast<std::uint16_t>(m.distance));
        set.landmarkIds.push_back(m.modelClassId);
        set.featureIndices.push_back(m.queryIndex);
    }
}

// An object without matches gets a set holding only a position, which verify skips because it has
// no points.
void GeometryVerification::insertGPS(int objectId, const GPSFrame& fix, const LLA& origin) {
    correspondences[objectId].framePosition = NFT::LlaToNueCm(fix, origin);
}

std::vector<VerifiedCandidate> selectRanked(std::vector<VerifiedCandidate> candidates,
                                            const std::vector<std::size_t>& order) {
    std::vector<VerifiedCandidate> ranked;
    ranked.reserve(order.size());
    // Elements are moved out, so an index used twice would yield an emptied candidate; an index
    // out of range throws.
    for (const std::size_t i : order)
        ranked.push_back(std::move(candidates.at(i)));
    return ranked;
}

cv::Mat GeometryVerification::estimatePose(ModelCorrespondences& set, const cv::Mat& cameraMatrix,
                                           const cv::Mat& distortion, const VerificationParams& params, bool gravity,
                                           float threshold, const cv::Mat& gravityRotation, std::uint64_t seed,
                                           cv::Mat& rvec, cv::Mat& tvec) {
    sortByDistance(set, static_cast<std::size_t>(std::max(params.maxCorrespondences, 0)));
    removeDuplicatePairs(set);
    cv::Mat inliers;
    // Too few to pass, and PROSAC refuses fewer than a sample.
    if (set.objectPoints.size() <= static_cast<std::size_t>(std::max(params.minInliers, PnPConstants::MODEL_POINTS)))
        return inliers;
    std::optional<Localizer::PositionNUE> position;
    if (set.framePosition)
        position = Localizer::PositionNUE{set.framePosition->nue.x(), set.framePosition->nue.y(),
                                          set.framePosition->nue.z(), set.framePosition->accuracy};
    int iterations = 0;
    // Gravity is applied only if the caller asks for it and every keyframe found for this model's
    // matches had a valid direction.
    solvePnPProsac(set.objectPoints, set.imagePoints, set.landmarkIds, set.featureIndices, cameraMatrix, distortion,
                   rvec, tvec, false, params.minIterations, params.maxIterations, params.samplingPoolSize,
                   params.evaluationPoolSize, params.minInliers, threshold, 0.99, gravity && set.gravityUsable,
                   gravityRotation, position, inliers, seed, iterations, 0.01, true, true, set.objectNormals);
    return inliers;
}

void GeometryVerification::refinePose(const ModelCorrespondences& set, const cv::Mat& inliers,
                                      const cv::Mat& cameraMatrix, const cv::Mat& distortion, cv::Mat& rvec,
                                      cv::Mat& tvec) {
    std::vector<cv::Point3f> objectInliers;
    std::vector<cv::Point2f> imageInliers;
    for (std::size_t i = 0; i < inliers.total(); ++i) {
        // These indices fit the set only in the order estimatePose left it, so it must not be
        // sorted or filtered in between.
        const auto index = static_cast<std::size_t>(inliers.ptr<int>()[i]);
        objectInliers.push_back(set.objectPoints.at(index));
        imageInliers.push_back(set.imagePoints.at(index));
    }
    cv::solvePnP(objectInliers, imageInliers, cameraMatrix, distortion, rvec, tvec, true, cv::SOLVEPNP_ITERATIVE);
}

// Runs each non-empty set through estimation and refinement and keeps those with enough inliers.
// Acceptance and ranking use the PROSAC inlier count; inliers are not counted again after
// refinement.
std::vector<VerifiedCandidate> GeometryVerification::verify(const cv::Mat& cameraMatrix, const cv::Mat& distortion,
                                                            const VerificationParams& params, bool gravity,
                                                            float threshold, const cv::Mat& gravityRotation,
                                                            std::uint64_t seed) {
    inlierCounts.clear();
    std::vector<VerifiedCandidate> candidates;
    for (auto& [objectId, set] : correspondences) {
        if (set.objectPoints.empty())
            continue;
        // Both vectors are doubles because the pose is read back below with at<double>.
        cv::Mat rvec(3, 1, CV_64F, cv::Scalar(0));
        cv::Mat tvec(3, 1, CV_64F, cv::Scalar(0));
        const cv::Mat inliers =
            estimatePose(set, cameraMatrix, distortion, params, gravity, threshold, gravityRotation, seed, rvec, tvec);
        const int count = static_cast<int>(inliers.total());
        if (count <= params.minInliers)
            continue;
        refinePose(set, inliers, cameraMatrix, distortion, rvec, tvec);
        cv::Mat rotation;
        cv::Rodrigues(rvec, rotation);
        VerifiedCandidate candidate;
        candidate.objectId = objectId;
        candidate.pose = cv::Mat::eye(4, 4, CV_32F);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                candidate.pose.at<float>(r, c) = static_cast<float>(rotation.at<double>(r, c));
            candidate.pose.at<float>(r, 3) = static_cast<float>(tvec.at<double>(r));
        }
        candidate.inlierCount = count;
        for (int i = 0; i < count; ++i)
            candidate.inlierPoints.push_back(set.objectPoints[static_cast<std::size_t>(inliers.ptr<int>()[i])]);
        // Pushed together with the candidate, so index i means the same model in both lists when
        // ranking. The member itself keeps this unranked order afterwards.
        inlierCounts.push_back(count);
        candidates.push_back(std::move(candidate));
    }
    if (candidates.size() >= 2)
        candidates = selectRanked(std::move(candidates), rankByInlierCount(inlierCounts));
    return candidates;
}

// The template body lives in this source file, so each descriptor type used elsewhere needs an
// instantiation here.
template void GeometryVerification::addMatches<ORBBlurry>(const std::vector<Match>&, const Matcher<ORBBlurry>&,
                                                          const std::vector<cv::KeyPoint>&);
template void GeometryVerification::addMatches<ORBSharp>(const std::vector<Match>&, const Matcher<ORBSharp>&,
                                                         const std::vector<cv::KeyPoint>&);

}  // namespace OE::Localizer
