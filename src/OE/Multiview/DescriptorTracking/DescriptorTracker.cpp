/*
 * Tracks the camera pose against a map by matching ORB features of each frame to stored landmark
 * descriptors. Initialise must come first: it sets the pose, the search levels and the order in
 * which keyframes are tried. Update then predicts the pose from a small blurred image, for sharp
 * maps also from image patches, and refines it in Track, which matches, solves, drops outliers and
 * solves again. A failed Track restores the pose and measurements it started with, and Update
 * decides whether the failure means Lost.
 */
#include "src/OE/Multiview/DescriptorTracking/DescriptorTracker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <opencv2/imgproc.hpp>
#include <unordered_set>

#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Multiview/CovisibilityGraph.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Map.h"
#include "src/OE/esm/ESM.h"

namespace OE {

namespace {

constexpr int GLOBAL_MAX_SIDE = 60;
constexpr int SHARP_MIN_MEASUREMENTS = 20;
constexpr int SHARP_FEATURES = 500;
constexpr int SHARP_PATCH_FAILURES = 5;
constexpr double FIRST_CHECK_SLACK = 1.25;
constexpr int TRACKING_ALIAS = 3;
constexpr std::uint64_t EMPTY_CACHE_KEYFRAMES = 4;
constexpr std::uint64_t EMPTY_CACHE_MEASUREMENTS = 80;
constexpr double RADIANS_TO_DEGREES = 180.0 / M_PI;

// Gives one squared radius per level, and at least one entry even for a negative top. Radius 10
// with scale 2 and top 2 gives 100, 400, 1600. Squares spare the callers a root when they compare
// with squaredNorm.
std::vector<double> radiiSquared(double radius, double scale, int top) {
    std::vector<double> out;
    for (int l = 0; l <= std::max(top, 0); ++l) {
        const double r = radius * std::pow(scale, l);
        out.push_back(r * r);
    }
    return out;
}

// Picks the first level whose longer side is at most GLOBAL_MAX_SIDE, capped at the last level
// present. A width of 640 halves to 320, 160, 80 and 40, which is level 4. Without a usable
// pyramid it returns -1.
int globalLevel(const FrameData& frame) {
    if (!frame.pyramid || frame.pyramid->numLevels <= 0)
        return -1;
    int m = std::max(frame.pyramid->width, frame.pyramid->height);
    int count = 0;
    while (m > GLOBAL_MAX_SIDE) {
        m /= 2;
        ++count;
    }
    int level = std::min(count, frame.pyramid->numLevels - 1);
    // An empty level (a frame too small for it) has nothing to align.
    while (level > 0 && frame.pyramid->GetLevelImage(level).empty())
        --level;
    return level;
}

// The result is a squared radius, as the tables hold squares. Levels beyond the table use its last
// entry.
double radiusAt(const std::vector<double>& table, int level) {
    if (table.empty())
        return 0.0;
    return table[static_cast<std::size_t>(std::clamp(level, 0, static_cast<int>(table.size()) - 1))];
}

}  // namespace

// XOR leaves a one for each differing bit, and popcount adds them up. The loop reads 8 bytes at a
// time, so the descriptor size must be a multiple of 8; memcpy avoids any alignment demand on the
// byte array.
int HammingDistance(const Localizer::ORBBase& a, const Localizer::ORBBase& b) {
    int bits = 0;
    for (std::size_t i = 0; i < a.bits.size(); i += 8) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a.bits.data() + i, 8);
        std::memcpy(&y, b.bits.data() + i, 8);
        bits += std::popcount(x ^ y);
    }
    return bits;
}

// Cells double in size with each level, but all levels cover the same level-0 area. The extra
// column and row take points on the far border: with w = 640 and cells of 40 there are 17 columns,
// so x = 640 falls into column 16.
LeveledGrid::LeveledGrid(int w, int h, int cellSize, int levelCount) : width(w), height(h) {
    for (int l = 0; l < levelCount; ++l) {
        const int c = std::max(cellSize, 1) << l;
        cellSizes.push_back(c);
        columns.push_back((w + c - 1) / c + 1);
        rows.push_back((h + c - 1) / c + 1);
        cells.emplace_back(static_cast<std::size_t>(columns.back()) * static_cast<std::size_t>(rows.back()));
    }
}

// p is in level-0 pixels whatever the level. Features outside the grid or its levels are dropped
// silently and so are never found by Query. floor sends -0.3 to cell -1, where a plain cast would
// give 0.
void LeveledGrid::Add(int feature, const Eigen::Vector2d& p, int level) {
    if (level < 0 || level >= static_cast<int>(cells.size()))
        return;
    const int c = cellSizes[static_cast<std::size_t>(level)];
    const int col = static_cast<int>(std::floor(p.x() / c));
    const int row = static_cast<int>(std::floor(p.y() / c));
    const int cols = columns[static_cast<std::size_t>(level)];
    if (col < 0 || row < 0 || col >= cols || row >= rows[static_cast<std::size_t>(level)])
        return;
    cells[static_cast<std::size_t>(level)][static_cast<std::size_t>(row * cols + col)].push_back(feature);
}

// Returns pointers into the grid, valid as long as the grid lives and is not changed.
std::vector<const std::vector<int>*> LeveledGrid::Query(const Eigen::Vector2d& point,
                                                        const std::vector<unsigned>& levels, double radius) const {
    std::vector<const std::vector<int>*> out;
    for (const unsigned level : levels) {
        if (level >= cells.size())
            continue;
        const int c = cellSizes[level];
        const double r = std::ldexp(radius, static_cast<int>(level));
        // Chooses the point's own cell and at most one neighbour per axis, trying the lower side
        // first. With c = 40 and r = 10, v = 85 gives cells 2 and 1, v = 115 gives 2 and 3, and v
        // = 100 gives just 2. Two cells cover the circle while r is at most half a cell; radius
        // and cell double together, so this carries over from level 0 to the others.
        const auto neighbours = [c, r](double v, int count) {
            const int e = static_cast<int>(std::floor(v / c));
            if (e > 0 && c * e > v - r)
                return std::vector<int>{e, e - 1};
            if (v + r > c + c * e && e + 1 < count)
                return std::vector<int>{e, e + 1};
            return std::vector<int>{e};
        };
        const int cols = columns[level];
        for (const int col : neighbours(point.x(), cols))
            for (const int row : neighbours(point.y(), rows[level]))
                if (col >= 0 && row >= 0 && col < cols && row < rows[level])
                    out.push_back(&cells[level][static_cast<std::size_t>(row * cols + col)]);
    }
    return out;
}

// The measurement cache is a placeholder until Initialise builds one from the keyframes. For a
// sharp map the fixed minimum replaces the caller's minMeasurements. A null map is accepted here,
// but Initialise dereferences it.
DescriptorTracker::DescriptorTracker(const Map* m, const Params& p)
    : map(m), params(p), measurementCache(EMPTY_CACHE_KEYFRAMES, EMPTY_CACHE_MEASUREMENTS) {
    sharpMap = map && map->descriptorType == FeatureDescriptorType::ORB_SHARP;
    if (sharpMap)
        params.minMeasurements = SHARP_MIN_MEASUREMENTS;
    inlierRadiiSquared = radiiSquared(params.inlierRadius, params.levelScale, params.topLevel);
    searchRadiiSquared = radiiSquared(params.searchRadius, params.levelScale, params.topLevel);
    patchSearchRadiiSquared = radiiSquared(params.patchSearchRadius, params.levelScale, params.topLevel);
}

void DescriptorTracker::Initialise(const Pose& start, const std::vector<Eigen::Vector3f>& points,
                                   const FrameData& frame, State next) {
    // While the state is Initialising, TrackGlobal just records the image and leaves the start
    // pose unrotated, even if images of an earlier run remain. That is why `next` is assigned
    // after the call.
    state = Initialising;
    pose = start;
    frameCount = 0;
    params.topLevel = std::max(globalLevel(frame), 0);
    TrackGlobal(frame);
    state = next;
    levels.clear();
    for (int l = params.minLevel; l <= params.maxLevel; ++l)
        levels.push_back(static_cast<unsigned>(std::max(l, 0)));

    const std::size_t n = map->keyframes.size();
    std::vector<int> counts(n, 0);
    for (std::size_t k = 0; k < n; ++k)
        for (const Eigen::Vector3f& p : points)
            counts[k] += map->keyframes[k]->HasMeasurementForLandmarkPosition(p) ? 1 : 0;
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // pose takes map points into the camera, so the translation of its inverse is the camera
    // position in the map.
    const Eigen::Vector3d centre = pose.Inverse().Translation();
    const auto distance = [&](int k) {
        return (map->keyframes[static_cast<std::size_t>(k)]->inversePose.Translation() - centre).squaredNorm();
    };
    // Keyframes that measure more of the given points come first; those with none follow by
    // distance to the camera. Counts {0, 5, 0, 5} with keyframe 2 nearer than keyframe 0 give the
    // order 1, 3, 2, 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int ca = counts[static_cast<std::size_t>(a)], cb = counts[static_cast<std::size_t>(b)];
        if (ca != cb)
            return ca > cb;
        return ca == 0 && distance(a) < distance(b);
    });
    // The match budget is split evenly, rounding down, and the test avoids a division by zero.
    const std::uint64_t perKeyframe = params.cacheKeyframes ? params.maxMatches / params.cacheKeyframes : 0;
    measurementCache = MeasurementCache(map->keyframes, order, params.cacheKeyframes, perKeyframe);
    failCount = 0;
    trackedMeasurements.clear();
    patches.clear();
}

void DescriptorTracker::TrackGlobal(const FrameData& frame) {
    const int level = globalLevel(frame);
    if (level < 0)
        return;
    const Image<unsigned char, 1>& image = frame.pyramid->GetLevelImage(level);
    if (image.empty())
        return;
    // A rotation can be estimated only between two images of equal size. On the first frame or
    // after a size change, both buffers are made anew and the pose is left alone.
    const bool history = previousGlobalImage.width == image.width && previousGlobalImage.height == image.height &&
                         globalImage.width == image.width && globalImage.height == image.height;
    if (!history) {
        previousGlobalImage = Image<unsigned char, 1>(image.width, image.height, image.width);
        globalImage = Image<unsigned char, 1>(image.width, image.height, image.width);
    }
    const cv::Mat source = OpenCVImage(const_cast<Image<unsigned char, 1>&>(image));
    cv::Mat destination = OpenCVImage(globalImage);
    // destination wraps the pixels of globalImage. Its size and type already fit, so GaussianBlur
    // writes there and does not allocate.
    cv::GaussianBlur(source, destination, cv::Size(5, 5), 1.0, 1.0, cv::BORDER_REFLECT_101);
    const Camera& full = frame.camera;
    // The small image keeps the full field of view and distortion, so just the pixel size differs.
    // Camera takes its angles in degrees here, while fieldOfView is in radians.
    const Camera camera(image.width, image.height, full.fieldOfView.x() * RADIANS_TO_DEGREES,
                        full.fieldOfView.y() * RADIANS_TO_DEGREES, full.distortion.x(), full.distortion.y());
    // A state of 3 is taken at Initialise and tracks like Tracking.
    if (history && (state == Tracking || static_cast<int>(state) == TRACKING_ALIAS))
        pose = ESM::EstimateCameraRotation(previousGlobalCamera, camera, previousGlobalImage, globalImage) * pose;
    // The current image becomes the previous one for the next frame, and the older buffer is
    // reused as the next target.
    std::swap(globalImage, previousGlobalImage);
    previousGlobalCamera = camera;
}

void DescriptorTracker::ProcessFrame(const cv::Mat& image, LeveledGrid& grid, std::vector<Keypoint>& keypoints,
                                     std::vector<Localizer::ORBBase>& descriptors) const {
    Localizer::DetectParams detect;
    Localizer::ORBFeatures features;
    if (sharpMap) {
        detect.sharp = {params.minLevel, params.maxLevel, SHARP_FEATURES, 2.0f};
        features = Localizer::ORBSharp::extractFeatures(image, detect);
    } else {
        detect.blurry = {params.minLevel, params.maxLevel, static_cast<std::int32_t>(params.numFeatures), 2.0f};
        features = Localizer::ORBBlurry::extractFeatures(image, detect);
    }
    for (std::size_t i = 0; i < features.keypoints.size(); ++i) {
        const cv::KeyPoint& f = features.keypoints[i];
        Keypoint k;
        k.position = Eigen::Vector2d(f.pt.x, f.pt.y);
        k.score = 0.0;
        k.level = f.octave;
        k.orientation = 0.0;
        k.scaleFactor = 2.0;
        k.scale = std::ldexp(1.0, f.octave);
        k.invScale = 1.0 / k.scale;
        // Scales about pixel centres: at level 1, position 10 becomes 2 * 10.5 - 0.5 = 20.5.
        // Multiplying without the half-pixel shift would bias coarse levels.
        k.positionLevel0 = k.scale * (k.position + Eigen::Vector2d::Constant(0.5)) - Eigen::Vector2d::Constant(0.5);
        // The index is taken before push_back, so grid entries, keypoints and descriptors refer to
        // the same feature. This needs both vectors to start out equally long.
        grid.Add(static_cast<int>(keypoints.size()), k.positionLevel0, k.level);
        keypoints.push_back(k);
        descriptors.emplace_back(features.descriptors.ptr<unsigned char>(static_cast<int>(i)));
    }
}

// Returns the index of the best feature near the point, or -1 with distance at INT_MAX if none is
// in reach. `radius` selects grid cells, while `radii` holds squared limits that are applied by
// the level of each feature. The search ends early at the first distance below
// goodDescriptorDistance, so a closer one further on may go unseen.
int DescriptorTracker::SearchRadial(const Eigen::Vector2d& point, const Localizer::ORBBase& descriptor,
                                    const std::vector<Keypoint>& keypoints,
                                    const std::vector<Localizer::ORBBase>& descriptors, LeveledGrid& grid,
                                    const std::vector<unsigned>& searchLevels, const double& radius,
                                    const std::vector<double>& radii, int& distance) const {
    distance = std::numeric_limits<int>::max();
    int best = -1;
    for (const std::vector<int>* cell : grid.Query(point, searchLevels, radius)) {
        for (const int f : *cell) {
            const Keypoint& k = keypoints[static_cast<std::size_t>(f)];
            if ((k.positionLevel0 - point).squaredNorm() > radiusAt(radii, k.level))
                continue;
            const int d = HammingDistance(descriptor, descriptors[static_cast<std::size_t>(f)]);
            if (d <= distance) {
                distance = d;
                best = f;
            }
            if (distance < params.goodDescriptorDistance)
                return best;
        }
    }
    return best;
}

// Runs one round of matching and pose solving. On success trackedMeasurements holds the inliers,
// which the next round or the patch extraction takes up.
bool DescriptorTracker::Track(const Camera& camera, LeveledGrid& grid, std::vector<Keypoint>& keypoints,
                              const std::vector<Localizer::ORBBase>& descriptors,
                              const std::vector<unsigned>& searchLevels, const double& radius,
                              const std::vector<double>& radii, const std::optional<Eigen::Vector3d>& gravity,
                              int iteration) {
    const Pose savedPose = pose;
    const Measurements savedTracked = trackedMeasurements;
    measurementCache.BeginFrame();
    // Used for each failing exit, so a bad solve cannot leak into the next prediction.
    const auto fail = [&] {
        measurementCache.ResetOrder();
        pose = savedPose;
        trackedMeasurements = savedTracked;
        return false;
    };
    const std::uint64_t budget = frameCount <= params.startupFrames ? params.startupMaxMatches : params.maxMatches;
    struct Match {
        std::pair<int, int> id;
        int feature;
    };
    Measurements matches;
    std::vector<Match> matched;
    std::uint64_t searched = 0;
    while (budget > 0 && searched < budget) {
        const std::pair<int, int> id = measurementCache.GetKeyframeMeasurementId();
        // A negative measurement index means that the cache has nothing more to offer.
        if (id.second < 0)
            break;
        const Measurement& stored =
            map->keyframes[static_cast<std::size_t>(id.first)]->measurements[static_cast<std::size_t>(id.second)];
        Landmark* landmark = stored.landmark;
        Eigen::Vector2d u;
        if (stored.keypoint.descriptor.cols == 0 ||
            stored.keypoint.descriptor.cols != Localizer::ORBConstants::DESCRIPTOR_BYTES || !landmark ||
            !PointVisible(camera, pose * landmark->position, u)) {
            measurementCache.SetMeasurementStatus(id, LandmarkCache::NotFound);
            continue;
        }
        const Localizer::ORBBase descriptor(stored.keypoint.descriptor.ptr<unsigned char>(0));
        int distance = 0;
        const int f = SearchRadial(u, descriptor, keypoints, descriptors, grid, searchLevels, radius, radii, distance);
        if (f < 0) {
            measurementCache.SetMeasurementStatus(id, LandmarkCache::Rejected);
            continue;
        }
        // Counts landmarks that had a feature in reach, even if its descriptor is then refused.
        // Landmarks out of view or without a nearby feature do not use up the budget.
        ++searched;
        if (distance > params.maxDescriptorDistance) {
            measurementCache.SetMeasurementStatus(id, LandmarkCache::Rejected);
            continue;
        }
        matches.emplace_back(landmark, keypoints[static_cast<std::size_t>(f)]);
        // matched[i] belongs to matches[i]; the later loops rely on this to report each status to
        // the right cache entry.
        matched.push_back({id, f});
    }
    if (static_cast<int>(matches.size()) < params.minMeasurements)
        return fail();

    // Falls with each round: three iterations pass 3, 2 and 1.
    const int solveLevel = params.trackIterations - iteration;
    pose = SolvePose(camera, matches, pose, gravity, solveLevel);

    trackedMeasurements.clear();
    std::vector<Match> trackedMatches;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        Eigen::Vector2d u;
        if (!PointVisible(camera, pose * matches[i].landmark->position, u)) {
            measurementCache.SetMeasurementStatus(matched[i].id, LandmarkCache::NotFound);
            continue;
        }
        const double e2 = (u - matches[i].keypoint.positionLevel0).squaredNorm();
        // The first solve still contains wrong matches, so the check is looser here. Survivors
        // feed the second solve, and the plain radius applies after that.
        if (e2 < FIRST_CHECK_SLACK * radiusAt(inlierRadiiSquared, matches[i].keypoint.level)) {
            trackedMeasurements.push_back(matches[i]);
            trackedMatches.push_back(matched[i]);
        } else {
            measurementCache.SetMeasurementStatus(matched[i].id, LandmarkCache::Rejected);
        }
    }
    if (static_cast<int>(trackedMeasurements.size()) < params.minMeasurements)
        return fail();

    pose = SolvePose(camera, trackedMeasurements, pose, gravity, solveLevel);

    inlierCount = 0;
    sumSquaredError = 0;
    int outliers = 0;
    std::unordered_set<int> used;
    Measurements kept;
    for (std::size_t i = 0; i < trackedMeasurements.size(); ++i) {
        const Measurement& m = trackedMeasurements[i];
        Eigen::Vector2d u;
        if (!PointVisible(camera, pose * m.landmark->position, u)) {
            measurementCache.SetMeasurementStatus(trackedMatches[i].id, LandmarkCache::NotFound);
            continue;
        }
        const double e2 = (u - m.keypoint.positionLevel0).squaredNorm();
        if (e2 >= radiusAt(inlierRadiiSquared, m.keypoint.level)) {
            measurementCache.SetMeasurementStatus(trackedMatches[i].id, LandmarkCache::Rejected);
            ++outliers;
        } else if (!used.insert(trackedMatches[i].feature).second) {
            measurementCache.SetMeasurementStatus(trackedMatches[i].id, LandmarkCache::NotFound);
        } else {
            inlierCount += 1;
            sumSquaredError += e2;
            measurementCache.SetMeasurementStatus(trackedMatches[i].id, LandmarkCache::Inlier);
            kept.push_back(m);
        }
    }
    measurementCache.EndFrame();
    if (map->covisibilityGraph)
        measurementCache.UpdateCache(*map->covisibilityGraph);
    const double total = inlierCount + outliers;
    // 30 inliers and 10 outliers give 0.75. With neither, the ratio is 0 and no division takes
    // place.
    const double ratio = total > 0 ? inlierCount / total : 0.0;
    if (inlierCount >= params.minMeasurements && ratio >= params.minInlierRatio) {
        trackedMeasurements = std::move(kept);
        return true;
    }
    return fail();
}

// Root mean square distance in level-0 pixels over the inliers of the last Track call that reached
// its final check. Four inliers with a sum of 16 give 2; no inliers give NaN.
double DescriptorTracker::GetRMSError() const {
    if (inlierCount == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return std::sqrt(sumSquaredError / inlierCount);
}

// Handles one frame. Once Lost, frames are ignored until Initialise sets a new state.
void DescriptorTracker::Update(const FrameData& frame) {
    if (state == Lost || !frame.pyramid || frame.pyramid->numLevels <= 0)
        return;
    TrackGlobal(frame);
    const Camera& camera = frame.camera;
    // maxLevel + 1 levels are needed so that features of octave maxLevel have a grid of their own.
    LeveledGrid grid(camera.width, camera.height, static_cast<int>(params.gridCellSize), params.maxLevel + 1);
    std::vector<Keypoint> keypoints;
    std::vector<Localizer::ORBBase> descriptors;
    cv::Mat image = OpenCVImage(const_cast<Image<unsigned char, 1>&>(frame.pyramid->GetLevelImage(0)));
    ProcessFrame(image, grid, keypoints, descriptors);
    ++frameCount;

    std::optional<Eigen::Vector3d> gravity;
    bool patchPrediction = false;
    if (sharpMap) {
        if (map->gravityAligned)
            gravity = ComputeGravityDirection(frame);
        // Patches and measurements come from the previous frame. With too few results the
        // prediction is ignored, and the pose from TrackGlobal stays.
        SSD::SSDTrackingResult result =
            SSD::TrackSSDPatchInPyramid(frame, camera, pose, trackedMeasurements, patches, gravity);
        if (static_cast<int>(result.measurements.size()) >= params.minMeasurements) {
            trackedMeasurements = std::move(result.measurements);
            pose = result.pose;
            patchPrediction = true;
        }
    }
    lastPatchPredictionSucceeded = patchPrediction;
    // The radius and its table must be chosen together: one selects the cells, the other filters
    // the features inside them.
    const double radius = patchPrediction ? params.patchSearchRadius : params.searchRadius;
    const std::vector<double>& table = patchPrediction ? patchSearchRadiiSquared : searchRadiiSquared;
    // Zero iterations count as a failure. Otherwise the first failing round ends the loop.
    bool tracked = params.trackIterations > 0;
    for (int iteration = 0; iteration < params.trackIterations && tracked; ++iteration)
        tracked = Track(camera, grid, keypoints, descriptors, levels, radius, table, gravity, iteration);

    // Fresh patches are also cut when Track failed but the patch prediction held, so the next
    // frame can still be predicted from them.
    if (sharpMap && (tracked || patchPrediction)) {
        SSD::SSDPatchSet set = SSD::ExtractPatches(frame, trackedMeasurements);
        trackedMeasurements = std::move(set.measurements);
        patches = std::move(set.patches);
    }
    if (tracked) {
        failCount = 0;
        return;
    }
    ++failCount;
    // With a patch prediction, four failures in a row are tolerated and the fifth loses tracking.
    // Otherwise the limit is 0 and a single failure is enough.
    const int limit = sharpMap && patchPrediction ? SHARP_PATCH_FAILURES : 0;
    if (failCount >= limit) {
        state = Lost;
        failCount = 0;
        trackedMeasurements.clear();
        patches.clear();
    }
}

}  // namespace OE
