/*
 * Keeps the pose of a known target up to date over a sequence of frames. Initialise sets a start
 * pose and stores a first thumbnail; after that Update runs once per frame, lets TrackGlobal move
 * the pose by the camera motion seen between two thumbnails, and then calls Track for a schedule
 * of pyramid levels. A Track pass draws landmarks from a cache, measures them, solves the pose and
 * either keeps the result or puts back the pose it began with. The passes share pose, measurements
 * and state, and state also decides how strict a pass is.
 */
#include "src/OE/NFT/Tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <utility>

#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Image/KeypointExtractor.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/PoseEstimator.h"
#include "src/OE/NFT/NFTLandmarkMeasurer.h"
#include "src/OE/NFT/ParametricModel.h"
#include "src/OE/ObjectTracker2D/Random/SharedRandomEngine.h"
#include "src/OE/esm/ESM.h"

namespace OE::NFT {

using namespace TrackerConstants;

namespace {

const LandmarkCache::Params CACHE_PARAMS{0.02, 0.05};
// Any value but 0 would let a landmark through, since Track skips those whose status is 0.
constexpr int LANDMARK_STATE = 3;
constexpr double RADIANS_TO_DEGREES = 180.0 / M_PI;
constexpr double COARSE_POSE_THRESHOLD = 2.0;
constexpr double FINE_POSE_THRESHOLD = 0.5;
constexpr int POSE_ITERATIONS = 5;

// One row of the schedule in Update. Apart from the last field, the values are handed to Track as
// its arguments.
struct Pass {
    int level;
    int extraSearchLevels;
    bool refine;
    double minScore;
    int radius;
    // Number of landmarks to find; Track also uses it as the key of the landmark cache within a
    // level.
    int budget;
    bool counts;  // whether its success makes the frame a success
};

// The nearest level at or below `level` that exists and has pixels, or -1.
int usableLevel(const FrameData& frame, int level) {
    if (!frame.pyramid || frame.pyramid->numLevels <= 0)
        return -1;
    // The check above guarantees at least one level, which clamp needs for a valid range.
    level = std::clamp(level, 0, frame.pyramid->numLevels - 1);
    while (level > 0 && frame.pyramid->GetLevelImage(level).empty())
        --level;
    // The loop stops at level 0 without testing it, so an empty level 0 is caught here.
    return frame.pyramid->GetLevelImage(level).empty() ? -1 : level;
}

// A thumbnail of one grey value gives the alignment nothing to measure: its
// rotation and scale then come out arbitrary (tens of degrees against a
// black frame).
bool hasTexture(const cv::Mat& thumbnail) {
    double least = 0.0, most = 0.0;
    cv::minMaxLoc(thumbnail, &least, &most);
    return most > least;
}

}  // namespace

Tracker::Tracker(const ParametricModel* m, const Params& p) : model(m), params(p) { InitModel(); }

Tracker::Tracker(const Tracker& other)
    : model(other.model),
      params(other.params),
      state(other.state),
      pose(other.pose),
      captureReliable(other.captureReliable),
      lostFrameCount(other.lostFrameCount),
      previousThumbnail(other.previousThumbnail),
      currentThumbnail(other.currentThumbnail),
      thumbnailCamera(other.thumbnailCamera),
      modelKeypoints(other.modelKeypoints),
      landmarkOrder(other.landmarkOrder) {
    // Measurements refer to landmarks by raw pointer. This map leads from a landmark of the other
    // tracker to its copy, so that the copied measurements do not point into memory the other
    // tracker owns.
    std::unordered_map<const Landmark*, Landmark*> copies;
    landmarks.reserve(other.landmarks.size());
    for (const auto& l : other.landmarks) {
        landmarks.push_back(std::make_unique<Landmark>(*l));
        copies[l.get()] = landmarks.back().get();
    }
    measurements.reserve(other.measurements.size());
    for (const Measurement& m : other.measurements) {
        const auto found = copies.find(m.landmark);
        if (found == copies.end())
            throw std::out_of_range("unordered_map::at: key not found");
        // The constructor takes just the landmark and keypoint, so the results of the solve have
        // to be carried over by hand.
        Measurement copy(found->second, m.keypoint);
        copy.inlier = m.inlier;
        copy.squaredError = m.squaredError;
        measurements.push_back(copy);
    }
}

Tracker::~Tracker() = default;

// Rebuilds the landmarks and their order from the current model; without a model or pyramid they
// stay empty. Measurements are dropped because they point to the old landmarks. The level caches
// are left alone, so a caller that changes the model must clear them, as ReInitModel does.
void Tracker::InitModel() {
    modelKeypoints.clear();
    landmarks.clear();
    landmarkOrder.clear();
    measurements.clear();
    if (!model || !model->pyramid)
        return;
    const ImagePyramid& pyramid = *model->pyramid;
    // Picks the level whose shorter side is closest to LANDMARK_LEVEL_SIDE. With shorter sides
    // 800, 400 and 200 the gaps are 400, 0 and 200, so level 1 is taken. On equal gaps the lower
    // level number stays.
    int level = 0;
    int bestGap = -1;
    for (int n = 0; n < pyramid.numLevels; ++n) {
        const Image<unsigned char, 1>& image = pyramid.GetLevelImage(n);
        const int gap = std::abs(std::min(image.width, image.height) - LANDMARK_LEVEL_SIDE);
        if (bestGap < 0 || gap < bestGap) {
            bestGap = gap;
            level = n;
        }
    }
    KeypointExtractor extractor(KeypointExtractor::Params{});
    const Keypoints& corners = extractor.ExtractGrid(pyramid, level, level, GRID_CELL, CORNER_THRESHOLD);
    for (const Keypoint& k : corners) {
        Eigen::Vector3d point, normal;
        model->ImageToLandmark(k.positionLevel0, point, normal);
        auto landmark = std::make_unique<Landmark>(point, normal, nullptr, k);
        landmark->status = LANDMARK_STATE;
        landmark->enabled = true;
        // Keypoints and landmarks are filled in step, so one index serves both.
        modelKeypoints.push_back(k);
        landmarks.push_back(std::move(landmark));
    }

    // Scores are negated so that the ascending sort puts the strongest corner first. The sort
    // looks at the score alone, and the shuffle before it varies the order of equals: scores 40,
    // 90, 40 give index 1 first, then 0 and 2 in either order.
    std::vector<std::pair<double, int>> keys;
    keys.reserve(landmarks.size());
    for (std::size_t i = 0; i < landmarks.size(); ++i)
        keys.emplace_back(-landmarks[i]->observations.front().keypoint.score, static_cast<int>(i));
    if (keys.size() >= 2)
        std::shuffle(keys.begin(), keys.end(), sharedRandomEngine());
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& key : keys)
        landmarkOrder.push_back(key.second);
}

// The caches were built from the old landmark order and hand out its indices, so they must go with
// it. Pose and state are kept.
void Tracker::ReInitModel(const ParametricModel* newModel) {
    model = newModel;
    InitModel();
    levelCaches.clear();
}

void Tracker::ClearCache() { levelCaches.clear(); }

// The state is set before TrackGlobal so that this call stores the thumbnail without moving the
// start pose. The high failure count makes the first failed Update end in Lost instead of
// Coasting, as long as maxLostFrames does not exceed it.
void Tracker::Initialise(const FrameData& frame, const Pose& start) {
    pose = start;
    state = Initialising;
    TrackGlobal(frame);
    lostFrameCount = LOST_AT_FIRST_FAILURE;
}

// Update runs TrackGlobal again on the same frame, which is harmless to the pose because the state
// is still Initialising. After a failed trial just the three saved values return; thumbnails and
// measurements stay as the trial left them.
void Tracker::InitialiseAndVerify(const FrameData& frame, const Pose& start) {
    const Pose oldPose = pose;
    const int oldCount = lostFrameCount;
    const State oldState = state;
    Initialise(frame, start);
    Update(frame);
    if (state != Tracking) {
        pose = oldPose;
        lostFrameCount = oldCount;
        state = oldState;
    }
}

void Tracker::TrackGlobal(const FrameData& frame) {
    if (!frame.pyramid)
        return;
    // Counts how often the longer side must be halved to fit THUMBNAIL_MAX_SIDE, and uses that
    // count as the level: 640 goes to 320, 160, 80, 40, which is level 4.
    int m = std::max(frame.pyramid->width, frame.pyramid->height);
    int halvings = 0;
    while (m > THUMBNAIL_MAX_SIDE) {
        m /= 2;
        ++halvings;
    }
    // Pyramids too shallow for the thumbnail level use their smallest level with pixels.
    const int level = usableLevel(frame, halvings);
    if (level < 0)
        return;
    const Image<unsigned char, 1>& image = frame.pyramid->GetLevelImage(level);
    // A first frame or a changed thumbnail size gives nothing to compare with. Both buffers are
    // then allocated anew and the prediction is skipped for this frame.
    const bool history = previousThumbnail.width == image.width && previousThumbnail.height == image.height &&
                         currentThumbnail.width == image.width && currentThumbnail.height == image.height;
    if (!history) {
        previousThumbnail = Image<unsigned char, 1>(image.width, image.height, image.width);
        currentThumbnail = Image<unsigned char, 1>(image.width, image.height, image.width);
    }
    const cv::Mat source = OpenCVImage(const_cast<Image<unsigned char, 1>&>(image));
    // The blur has to land in currentThumbnail itself, so this matrix must share its pixels. The
    // equal sizes ensured above keep GaussianBlur from allocating another buffer.
    cv::Mat destination = OpenCVImage(currentThumbnail);
    cv::GaussianBlur(source, destination, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REFLECT_101);

    const Camera& full = frame.camera;
    // The thumbnail shows the same field of view with fewer pixels. The angles are converted
    // because the frame's camera holds radians and this constructor takes degrees.
    const Camera camera(image.width, image.height, full.fieldOfView.x() * RADIANS_TO_DEGREES,
                        full.fieldOfView.y() * RADIANS_TO_DEGREES, full.distortion.x(), full.distortion.y());
    if (history && (state == Tracking || state == Coasting) && hasTexture(destination) &&
        hasTexture(OpenCVImage(previousThumbnail))) {
        const auto [rotation, scale] =
            ESM::EstimateCameraRotationScale(thumbnailCamera, camera, previousThumbnail, currentThumbnail);
        // The rotation is applied on the camera side of the pose. A growing image means a nearer
        // target, so the translation is divided by the scale: 500 at scale 1.25 becomes 400. An
        // unusable scale leaves the distance unchanged.
        pose = rotation * pose;
        if (std::isfinite(scale) && scale > 0.0)
            pose.SetTranslation(pose.Translation() / scale);
    }
    // Runs even when no prediction was made, so the next frame is compared with this one. The
    // older buffer becomes the target of the next blur.
    std::swap(previousThumbnail, currentThumbnail);
    thumbnailCamera = camera;
}

// A lost tracker ignores frames until it is initialised again. Otherwise the passes run in order,
// each starting from the pose the one before left behind.
void Tracker::Update(const FrameData& frame) {
    if (state == Lost)
        return;
    TrackGlobal(frame);
    captureReliable = false;

    const Params& p = params;
    std::vector<Pass> schedule;
    if (!p.multiLevel) {
        // With one pass there is no coarse result to start from, so the search itself gets two
        // extra levels.
        schedule = {{0, 2, p.subpixelRefinement, p.fineMinScore, 3, p.coarseMaxMeasurements, true}};
    } else if (model && model->codeTarget) {
        const double middle = (p.coarseMinScore + p.fineMinScore) / 2;
        schedule = {{2, 0, false, p.coarseMinScore, 5, p.coarseMaxMeasurements, true},
                    {1, 0, false, middle, 4, p.coarseMaxMeasurements, true},
                    {0, 0, false, p.fineMinScore, 3, p.coarseMaxMeasurements, true},
                    {0, 0, p.subpixelRefinement, p.fineMinScore, 3, p.fineMaxMeasurements, true}};
    } else {
        // The two coarsest passes may improve the pose, but their success alone does not make the
        // frame tracked.
        schedule = {{3, 0, false, p.coarseMinScore, 3, p.coarseMaxMeasurements, false},
                    {2, 0, false, p.coarseMinScore, 3, p.coarseMaxMeasurements, false},
                    {1, 0, false, p.coarseMinScore, 3, p.coarseMaxMeasurements, true},
                    {0, 0, false, p.coarseMinScore, 3, p.coarseMaxMeasurements, true},
                    {0, 0, p.subpixelRefinement, p.fineMinScore, 3, p.fineMaxMeasurements, true}};
    }
    // One counting pass is enough. If level 1 succeeds and both level 0 passes fail, the frame is
    // still tracked, with the pose from level 1.
    bool success = false;
    for (const Pass& pass : schedule) {
        const bool ok =
            Track(frame, pass.level, pass.extraSearchLevels, pass.refine, pass.minScore, pass.radius, pass.budget);
        success = success || (ok && pass.counts);
    }
    if (success) {
        state = Tracking;
        lostFrameCount = 0;
        return;
    }
    // A failed frame keeps the pose of its last successful pass (a failed
    // pass restores the pose it started from), or the thumbnail prediction.
    const int failures = lostFrameCount;
    ++lostFrameCount;
    // Compares the count before this failure: with maxLostFrames 2, the first two failures after a
    // tracked frame coast and the third gives Lost.
    state = failures < params.maxLostFrames ? Coasting : Lost;
}

// Runs one pass and returns whether its pose was accepted. On failure the pose is as before the
// call and the measurements are empty; on success the measurements stay for
// isModelCaputreReliable, until the next pass clears them.
bool Tracker::Track(const FrameData& frame, int level, int extraSearchLevels, bool subpixelRefinement, double minScore,
                    int searchRadius, int maxMeasurements) {
    measurements.clear();
    captureReliable = false;
    if (!model || level < 0)
        return false;
    NFTLandmarkMeasurer measurer(*model, frame, pose);

    if (levelCaches.size() < static_cast<std::size_t>(level) + 1)
        levelCaches.resize(static_cast<std::size_t>(level) + 1);
    // Caches are kept per level and per budget, so the two level 0 passes of a schedule have
    // separate caches when their budgets differ.
    auto& caches = levelCaches[static_cast<std::size_t>(level)];
    auto entry = caches.find(maxMeasurements);
    if (entry == caches.end())
        entry = caches.emplace(maxMeasurements, LandmarkCache(landmarkOrder, maxMeasurements, CACHE_PARAMS)).first;
    LandmarkCache& cache = entry->second;
    // Both later exits call EndFrame, and a return added in between must do so as well.
    cache.BeginFrame();

    std::vector<int> ids;
    int found = 0;
    // Ends when the budget is found or the cache has no further landmark, which it reports with a
    // negative id.
    while (maxMeasurements > 0 && found < maxMeasurements) {
        const int id = cache.GetLandmarkId();
        if (id < 0)
            break;
        if (static_cast<std::size_t>(id) >= landmarks.size()) {
            cache.SetLandmarkStatus(id, LandmarkCache::NotFound);
            continue;
        }
        Landmark* landmark = landmarks[static_cast<std::size_t>(id)].get();
        if (landmark->status == 0 || !landmark->enabled) {
            cache.SetLandmarkStatus(id, LandmarkCache::NotFound);
            continue;
        }
        const Measurement m = measurer.SearchRadialCoarseToFine(landmark, minScore, searchRadius, extraSearchLevels,
                                                                subpixelRefinement, level);
        if (!m.inlier) {
            cache.SetLandmarkStatus(id, LandmarkCache::NotFound);
            continue;
        }
        // Counted before the score test, so a landmark found with a low score uses up budget and
        // lowers the share below.
        ++found;
        if (m.keypoint.score >= minScore) {
            measurements.push_back(m);
            // Stays parallel to measurements, so that the solve's verdict on entry k reaches the
            // right landmark.
            ids.push_back(id);
        } else {
            cache.SetLandmarkStatus(id, LandmarkCache::Rejected);
        }
    }

    const int kept = static_cast<int>(measurements.size());
    const float share = kept == 0 ? 0.0f : static_cast<float>(kept) / static_cast<float>(found);
    // A start pose is unproven and has to meet a stricter share. With 40 found, 4 good ones are
    // enough while tracking, but 30 are needed while initialising.
    const float minShare = state == Initialising ? MIN_FOUND_SHARE_INITIALISING : MIN_FOUND_SHARE;
    if (kept < params.minMeasurements || share < minShare) {
        cache.EndFrame();
        cache.ResetOrder();
        measurements.clear();
        return false;
    }

    const Pose startPose = pose;
    SolvePose(frame.camera, level);
    // The error is measured in pixels of this level, so the threshold shrinks with it: 4 pixels
    // become 1 at level 2. It is squared below to match squaredError.
    const double t = params.inlierThreshold / std::ldexp(1.0, level);
    int inliers = 0;
    for (std::size_t k = 0; k < measurements.size(); ++k) {
        // A NaN error fails the comparison: not an inlier.
        if (measurements[k].squaredError <= t * t) {
            ++inliers;
            cache.SetLandmarkStatus(ids[k], LandmarkCache::Inlier);
        } else {
            cache.SetLandmarkStatus(ids[k], LandmarkCache::Rejected);
        }
    }
    cache.EndFrame();

    // The share test has already turned away a pass with nothing kept, so the divisor is at least
    // 1.
    const float ratio = static_cast<float>(inliers) / static_cast<float>(kept);
    const double minRatio = state == Initialising ? params.minInlierRatioInitialising : params.minInlierRatio;
    if (inliers >= params.minMeasurements && ratio >= minRatio) {
        captureReliable = captureReliableAfter(inliers, kept, level, subpixelRefinement);
        return true;
    }
    pose = startPose;
    measurements.clear();
    cache.ResetOrder();
    return false;
}

// Starts from the current pose and replaces it. The coarse threshold halves with each level,
// giving 1.0 at level 1 and 0.25 at level 3, while level 0 uses its own value of 0.5. Track relies
// on the squared errors of this solve.
void Tracker::SolvePose(const Camera& camera, int level) {
    if (level > 0)
        pose = PoseEstimator::EstimatePose(camera, measurements, pose, COARSE_POSE_THRESHOLD / std::ldexp(1.0, level),
                                           PoseEstimator::Huber, POSE_ITERATIONS, true);
    else
        pose = PoseEstimator::EstimatePose(camera, measurements, pose, FINE_POSE_THRESHOLD, PoseEstimator::Huber,
                                           POSE_ITERATIONS, false);
}

bool Tracker::captureReliableAfter(int inliers, int kept, int level, bool subpixelRefinement) {
    // The comparison is strict: 45 of 50 is exactly the limit and fails, 46 passes.
    const float ratio = kept > 0 ? static_cast<float>(inliers) / static_cast<float>(kept) : 0.0f;
    return ratio > CAPTURE_INLIER_SHARE && level == 0 && subpixelRefinement;
}

bool Tracker::isModelCaputreReliable() const {
    // The expected count cannot exceed the landmarks that exist: a budget of 100 with 60 landmarks
    // asks for 60. A negative budget is raised to 0 before the cast, which would otherwise turn it
    // into a huge number.
    const std::size_t budget =
        std::min(static_cast<std::size_t>(std::max(params.fineMaxMeasurements, 0)), landmarks.size());
    // The test for empty also protects the division below when the budget is 0.
    if (measurements.empty() || measurements.size() < budget || !captureReliable)
        return false;
    double sum = 0.0;
    for (const Measurement& m : measurements)
        sum += m.keypoint.score;
    return sum / static_cast<double>(measurements.size()) > CAPTURE_MEAN_SCORE;
}

}  // namespace OE::NFT
