/*
 * Follows the camera in two steps: a rotation predicted from one small pyramid level, then
 * landmark search and pose solving from coarse to fine levels. The shared pose carries each step's
 * result into the next, so TrackGlobal runs before the stages. Initialise has to come first,
 * because Update does nothing while the state is Lost. Every call of Track replaces the
 * measurements and inlier sums, which therefore describe the last level tried.
 */
#include "src/OE/Multiview/MapTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/LandmarkMeasurer.h"
#include "src/OE/Multiview/Map.h"
#include "src/OE/Multiview/PoseEstimator.h"
#include "src/OE/esm/ESM.h"

namespace OE {

namespace {

constexpr double POSE_THRESHOLD = 4.0;
constexpr int POSE_ITERATIONS = 5;
constexpr double RADIANS_TO_DEGREES = 180.0 / M_PI;

const LandmarkCache::Params CACHE_PARAMS{0.02, 0.05};

}  // namespace

MapTracker::MapTracker(const Map* m, const Params& p) : map(m), params(p) {}

// While the state is Initialising, TrackGlobal only stores the level image and leaves the given
// pose unturned. The lost count starts at its limit, so a fine-stage failure before any success
// gives Lost without coasting.
void MapTracker::Initialise(const Pose& start, const FrameData& frame, State next) {
    state = Initialising;
    pose = start;
    TrackGlobal(frame);
    state = next;
    lostFrameCount = params.maxLostFrames;
    levelCaches.clear();
}

void MapTracker::TrackGlobal(const FrameData& frame) {
    if (!frame.pyramid || frame.pyramid->numLevels <= 0)
        return;
    // Small frames lack the asked level, and a level can be empty: take the
    // nearest level below that has pixels.
    int level = std::clamp(params.globalTrackingLevel, 0, frame.pyramid->numLevels - 1);
    while (level > 0 && frame.pyramid->GetLevelImage(level).empty())
        --level;
    const Image<unsigned char, 1>& image = frame.pyramid->GetLevelImage(level);
    if (image.empty() || image.width <= 0 || image.height <= 0)
        return;
    const Camera& full = frame.camera;
    // The level camera keeps the full field of view at the level's own size; the stored radians
    // are converted to the degrees this constructor takes.
    const Camera camera(image.width, image.height, full.fieldOfView.x() * RADIANS_TO_DEGREES,
                        full.fieldOfView.y() * RADIANS_TO_DEGREES, full.distortion.x(), full.distortion.y());
    // The alignment samples the second level within its bounds, so levels of
    // different sizes (the frame size changed) still give a prediction.
    if (state == Tracking || state == Coasting)
        pose = ESM::EstimateCameraRotation(previousLevelCamera, camera, previousLevelImage, image) * pose;
    // Replaced only after the alignment, which still needs the previous level.
    previousLevelCamera = camera;
    previousLevelImage = image;
}

bool MapTracker::ExecuteTrackingStage(const FrameData& frame, const Params::TrackingStageConfig& stage) {
    const int levels = frame.pyramid ? frame.pyramid->numLevels : 0;
    if (levels <= 0)
        return false;
    // With 4 pyramid levels, a stage from 5 to 2 runs levels 3 and 2, while 5 to 4 clamps to first
    // 3 and last 4, which leaves nothing to run and fails.
    const int first = std::clamp(stage.firstLevel, 0, levels - 1);
    const int last = std::clamp(stage.lastLevel, 0, first + 1);
    if (last == first + 1)
        return false;
    // Each level starts from the pose the one before it left. A failed level restores just its own
    // starting pose, so gains from coarser levels stay.
    for (int level = first; level >= last; --level) {
        if (!Track(frame, static_cast<std::size_t>(std::max(stage.maxMeasurements, 0)), stage.minScore,
                   stage.searchRadius, stage.extraSearchLevels, stage.subpixelRefinement && level == last, level,
                   stage.inlierThreshold, stage.minInlierRatio, stage.minViewCosine))
            return false;
    }
    return true;
}

bool MapTracker::Track(const FrameData& frame, std::size_t maxMeasurements, double minScore, int searchRadius,
                       int extraSearchLevels, bool subpixelRefinement, int level, double inlierThreshold,
                       double minInlierRatio, double minViewCosine) {
    measurements.clear();
    measuredLandmarkIds.clear();
    inlierCount = 0;
    squaredErrorSum = 0.0;
    const Pose startPose = pose;

    if (levelCaches.size() < static_cast<std::size_t>(level) + 1)
        levelCaches.resize(static_cast<std::size_t>(level) + 1);
    auto& caches = levelCaches[static_cast<std::size_t>(level)];
    const int key = static_cast<int>(maxMeasurements);
    // Caches are kept per level and measurement budget, so stages that agree on both share one
    // learned order.
    auto entry = caches.find(key);
    if (entry == caches.end())
        entry = caches.emplace(key, LandmarkCache(map->landmarkQualityOrder, key, CACHE_PARAMS)).first;
    LandmarkCache& cache = entry->second;

    LandmarkMeasurer measurer(frame, pose);
    measurer.minViewingCosine = minViewCosine;
    cache.BeginFrame();

    std::size_t found = 0;
    while (found < maxMeasurements) {
        const int id = cache.GetLandmarkId();
        if (id < 0)
            break;
        if (static_cast<std::size_t>(id) >= map->landmarks.size()) {
            cache.SetLandmarkStatus(id, LandmarkCache::NotFound);
            continue;
        }
        Landmark* landmark = map->landmarks[static_cast<std::size_t>(id)].get();
        if (landmark->status == LandmarkConstants::STATUS_DISABLED || !landmark->enabled) {
            cache.SetLandmarkStatus(id, LandmarkCache::NotFound);
            continue;
        }
        const Measurement m = measurer.SearchRadialCoarseToFine(landmark, minScore, searchRadius, extraSearchLevels,
                                                                subpixelRefinement, level);
        if (!m.inlier) {
            cache.SetLandmarkStatus(id, LandmarkCache::NotFound);
            continue;
        }
        // Counts toward the budget even with a low score, so fewer than maxMeasurements may reach
        // the solve.
        ++found;
        if (m.keypoint.score >= minScore) {
            measurements.push_back(m);
            measuredLandmarkIds.push_back(id);
        } else {
            cache.SetLandmarkStatus(id, LandmarkCache::Rejected);
        }
    }

    if (static_cast<int>(measurements.size()) >= params.minMeasurements) {
        SolvePose(frame, level);
        for (std::size_t k = 0; k < measurements.size(); ++k) {
            const Measurement& m = measurements[k];
            Landmark& landmark = *m.landmark;
            ++landmark.numTracked;
            Eigen::Vector2d u;
            frame.camera.CameraToImage(u, pose * landmark.position);
            const double e2 = (u - m.keypoint.positionLevel0).squaredNorm();
            // The tolerance grows with the level the point was found at: a threshold of 3 at level
            // 2 allows 3 * 4 = 12 pixels, compared as 144 with the squared error.
            const double t = std::ldexp(1.0, m.keypoint.level) * inlierThreshold;
            const int id = static_cast<int>(measuredLandmarkIds[k]);
            if (t * t > e2) {
                ++inlierCount;
                ++landmark.numInliers;
                squaredErrorSum += e2;
                cache.SetLandmarkStatus(id, LandmarkCache::Inlier);
            } else {
                cache.SetLandmarkStatus(id, LandmarkCache::Rejected);
            }
            // Keeps a landmark with at least three quarters inliers: 3 of 4 stays (12 < 12 is
            // false), 2 of 4 goes. An outlier on its first solve is enough to disable it.
            if (params.disableUnreliableLandmarks && 4 * landmark.numInliers < 3 * landmark.numTracked)
                landmark.Disable();
        }
    }
    cache.EndFrame();

    const float ratio =
        measurements.empty() ? 0.0f : static_cast<float>(inlierCount) / static_cast<float>(measurements.size());
    // Both tests are strict: with minInlierRatio 0.5 and minMeasurements 10, 20 measurements need
    // at least 11 inliers.
    if (ratio > minInlierRatio && inlierCount > params.minMeasurements)
        return true;
    cache.ResetOrder();
    pose = startPose;
    measurements.clear();
    return false;
}

void MapTracker::SolvePose(const FrameData& frame, int level) {
    // Tighter at coarser levels: 4 at level 0, 1 at level 2.
    const double threshold = POSE_THRESHOLD / std::ldexp(1.0, level);
    if (!params.useAttitudeRotation || map->keyframes.empty()) {
        pose = PoseEstimator::EstimatePose(frame.camera, measurements, pose, threshold, PoseEstimator::Cauchy,
                                           POSE_ITERATIONS, false);
        return;
    }
    const Keyframe& keyframe = *map->keyframes.back();
    // Turns the last keyframe's rotation by the attitude change since then; equal attitudes give
    // back the keyframe's own rotation. The conjugate serves as the inverse, which holds for unit
    // quaternions. The solve below then estimates only the translation.
    const Eigen::Quaterniond q = frame.attitude.conjugate() * keyframe.frame.attitude * keyframe.pose.Quaternion();
    pose.SetRotationQuaternion(q);
    pose = PoseEstimator::EstimatePoseTranslationOnly(frame.camera, measurements, pose, threshold,
                                                      PoseEstimator::Cauchy, POSE_ITERATIONS, false);
}

double MapTracker::GetRMSError() const {
    if (inlierCount == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return std::sqrt(squaredErrorSum / inlierCount);
}

void MapTracker::Update(const FrameData& frame) {
    if (state == Lost)
        return;
    TrackGlobal(frame);
    if (params.coarseStageEnabled && !ExecuteTrackingStage(frame, params.coarseStage)) {
        state = Lost;
        return;
    }
    if (ExecuteTrackingStage(frame, params.fineStage)) {
        state = Tracking;
        lostFrameCount = 0;
        return;
    }
    // With maxLostFrames 2, the first two fine-stage failures in a row give Coasting and the third
    // gives Lost. A coarse-stage failure above skips this allowance.
    const int failures = lostFrameCount;
    ++lostFrameCount;
    state = failures < params.maxLostFrames ? Coasting : Lost;
}

}  // namespace OE
