/*
 * Finds small grey patches from an earlier frame again in a new one and refines the camera pose
 * from the matches. ExtractPatches cuts a stack of patches around each inlier measurement and keys
 * it by that measurement's index in the returned set, so TrackSSDPatchInPyramid needs that set and
 * its map passed together. Each level projects the landmarks with the current pose, searches a
 * window around each projection and refines the pose, so the coarse result decides where the finer
 * search looks.
 */
#include "src/OE/Multiview/PatchSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "src/OE/Common/Camera.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/PoseEstimator.h"

namespace OE {

using namespace PatchSearchConstants;

namespace {

constexpr int POSE_ITERATIONS = 2;
constexpr int GRAVITY_POSE_ITERATIONS = 5;
constexpr double LEVEL_THRESHOLD = 4.0;
constexpr int FIRST_TRACKING_LEVEL = 2;
constexpr int LAST_TRACKING_LEVEL = 1;

int frameLevels(const FrameData& frame) { return frame.pyramid ? frame.pyramid->numLevels : 0; }

// Both branches pass false for marking, so a refinement rewrites the squared errors of the inlier
// measurements but leaves their inlier flags alone. A gravity direction selects the constrained
// solver with its larger iteration limit.
Pose refine(const Camera& camera, Measurements& measurements, const Pose& pose,
            const std::optional<Eigen::Vector3d>& gravity, double threshold) {
    if (gravity)
        return PoseEstimator::EstimatePoseWithGravityConstraint(camera, measurements, pose, *gravity, threshold,
                                                                GRAVITY_POSE_ITERATIONS, false);
    return PoseEstimator::EstimatePose(camera, measurements, pose, threshold, PoseEstimator::Cauchy, POSE_ITERATIONS,
                                       false);
}

}  // namespace

// Stops at the first level that is too small instead of skipping it, so an index into the result
// is the pyramid level. A frame without a pyramid, or a size of zero or less, gives an empty
// vector.
std::vector<Image<unsigned char, 1>> ComputePatchPyramid(const FrameData& frame, const Eigen::Vector2d& centre,
                                                         int size, int minLevelSize) {
    std::vector<Image<unsigned char, 1>> levels;
    if (size <= 0)
        return levels;
    Eigen::Vector2f q = centre.cast<float>();
    // Integer halving puts the centre at row and column size / 2. For a size of 8 that is index 4,
    // the same offset SearchForBestSSDMatch adds to a block's corner.
    const float half = static_cast<float>(size / 2);
    for (int n = 0; n < frameLevels(frame); ++n) {
        const Image<unsigned char, 1>& level = frame.pyramid->GetLevelImage(n);
        if (std::min(level.width, level.height) < minLevelSize)
            break;
        Image<unsigned char, 1> patch(size, size, size);
        const float maxX = static_cast<float>(level.width - 1);
        const float maxY = static_cast<float>(level.height - 1);
        for (int i = 0; i < size; ++i) {
            unsigned char* out = patch.Row(i);
            const float y = static_cast<float>(i) + q.y() - half;
            for (int j = 0; j < size; ++j) {
                const float x = static_cast<float>(j) + q.x() - half;
                // The bounds are tested before the cast, since truncation would turn -0.3 into
                // column 0 and copy an edge pixel. Inside the level the cast drops the fraction,
                // without interpolation.
                out[j] = (x < 0.0f || y < 0.0f || x > maxX || y > maxY)
                             ? 0
                             : level.Row(static_cast<int>(y))[static_cast<int>(x)];
            }
        }
        levels.push_back(std::move(patch));
        // Halving is done about the pixel's outer corner, not its centre: 100 becomes 49.75 and
        // then 24.625. GetPointAtPyramidLevel does the same mapping in one step.
        q = (q + Eigen::Vector2f::Constant(0.5f)) * 0.5f - Eigen::Vector2f::Constant(0.5f);
    }
    return levels;
}

bool PointVisible(const Camera& camera, const Eigen::Vector3d& point, Eigen::Vector2d& pixel) {
    const bool inFront = camera.CameraToImage(pixel, point);
    return inFront && pixel.x() >= 0.0 && pixel.y() >= 0.0 && pixel.x() <= camera.width - 1 &&
           pixel.y() <= camera.height - 1;
}

Pose SolvePose(const Camera& camera, Measurements& measurements, const Pose& pose,
               const std::optional<Eigen::Vector3d>& gravity, int level) {
    return refine(camera, measurements, pose, gravity, LEVEL_THRESHOLD / std::ldexp(1.0, level));
}

std::optional<Eigen::Vector3d> ComputeGravityDirection(const FrameData& frame) {
    if (!frame.attitudeValid)
        return std::nullopt;
    const Eigen::Quaterniond& q = frame.attitude;
    const double x = q.x(), y = q.y(), z = q.z(), w = q.w();
    // For a unit quaternion this is the negated third row of its rotation matrix, that is the
    // inverse rotation applied to (0, 0, -1). The identity attitude gives (0, 0, -1).
    return Eigen::Vector3d(2 * y * w - 2 * x * z, -2 * y * z - 2 * x * w, 2 * x * x + 2 * y * y - 1);
}

namespace SSD {

std::optional<Rect> DefineSSDSearchPatchArea(const FrameData& frame, const Eigen::Vector2d& c, int level,
                                             int lastPatchLevel) {
    if (level > lastPatchLevel || level < 0 || level >= frameLevels(frame))
        return std::nullopt;
    const Image<unsigned char, 1>& image = frame.pyramid->GetLevelImage(level);
    if (image.width < PATCH_SIZE || image.height < PATCH_SIZE)
        return std::nullopt;
    // The negated form also rejects a NaN coordinate, for which the comparisons are false.
    if (!(c.x() >= 0.0 && c.y() >= 0.0 && c.x() <= image.width - 1 && c.y() <= image.height - 1))
        return std::nullopt;
    // The centre is in this level's own pixels and the far edges are exclusive. At level 2 the
    // half side is 10, so an x of 30.5 gives columns 20 up to but not including 40.
    const double r = static_cast<double>(searchAreaSizes[std::min(level, 4)] / 2);
    const int x0 = std::max(0, static_cast<int>(std::trunc(c.x() - r)));
    const int y0 = std::max(0, static_cast<int>(std::trunc(c.y() - r)));
    const int x1 = std::min(image.width, static_cast<int>(std::trunc(c.x() + r)));
    const int y1 = std::min(image.height, static_cast<int>(std::trunc(c.y() + r)));
    if (x1 - x0 < PATCH_SIZE || y1 - y0 < PATCH_SIZE)
        return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

namespace {

constexpr int LANES = 4;
constexpr int GROUPS_PER_ROW = PATCH_SIZE / LANES;
typedef std::int32_t Lanes __attribute__((vector_size(LANES * sizeof(std::int32_t))));

// Widens the bytes to signed 32-bit lanes, so a difference can be negative and its square, up to
// 65025, does not wrap.
Lanes lanesOf(const unsigned char* pixels) { return Lanes{pixels[0], pixels[1], pixels[2], pixels[3]}; }

}  // namespace

std::optional<Eigen::Vector2d> SearchForBestSSDMatch(const Image<unsigned char, 1>& image,
                                                     const Image<unsigned char, 1>& patch, const Rect& area) {
    if (patch.width < PATCH_SIZE || patch.height < PATCH_SIZE)
        return std::nullopt;
    // The area must lie in the image; the candidates stop 8 pixels short of its far edges.
    const int x0 = std::max(area.x, 0);
    const int y0 = std::max(area.y, 0);
    const int xEnd = std::min(area.x + area.width, image.width) - PATCH_SIZE;
    const int yEnd = std::min(area.y + area.height, image.height) - PATCH_SIZE;
    // The patch is loaded once; each row of 8 pixels is two groups of four
    // 32-bit lanes (the largest sum, 64 * 255^2, fits them).
    Lanes reference[PATCH_SIZE * GROUPS_PER_ROW];
    for (int r = 0; r < PATCH_SIZE; ++r)
        for (int g = 0; g < GROUPS_PER_ROW; ++g)
            reference[r * GROUPS_PER_ROW + g] = lanesOf(patch.Row(r) + g * LANES);

    // With no candidate position this maximum stays in place, exceeds MAX_SSD and leads to an
    // empty result.
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    int bestX = 0;
    int bestY = 0;
    for (int y = y0; y < yEnd; ++y) {
        for (int x = x0; x < xEnd; ++x) {
            Lanes sums = {0, 0, 0, 0};
            for (int r = 0; r < PATCH_SIZE; ++r) {
                const unsigned char* row = image.Row(y + r) + x;
                for (int g = 0; g < GROUPS_PER_ROW; ++g) {
                    const Lanes d = reference[r * GROUPS_PER_ROW + g] - lanesOf(row + g * LANES);
                    sums += d * d;
                }
            }
            const auto ssd = static_cast<std::uint32_t>(sums[0] + sums[1] + sums[2] + sums[3]);
            if (ssd < best) {
                best = ssd;
                bestX = x;
                bestY = y;
            }
        }
    }
    if (best > MAX_SSD)
        return std::nullopt;
    return Eigen::Vector2d(bestX + PATCH_SIZE / 2, bestY + PATCH_SIZE / 2);
}

std::optional<Eigen::Vector2d> SearchSSDPatchInPyrLevel(const FrameData& frame, const Eigen::Vector2d& position,
                                                        const PyramidPatch& patch, int level) {
    const int last = static_cast<int>(patch.levels.size()) - 1;
    // A frame without a pyramid counts zero levels, which makes the limit negative and rejects
    // every level before the pyramid is dereferenced below.
    if (level < 0 || level > std::min(frameLevels(frame) - 1, last))
        return std::nullopt;
    const std::optional<Rect> area = DefineSSDSearchPatchArea(frame, position, level, last);
    if (!area)
        return std::nullopt;
    return SearchForBestSSDMatch(frame.pyramid->GetLevelImage(level), patch.levels[static_cast<std::size_t>(level)],
                                 *area);
}

Eigen::Vector2d GetPointAtPyramidLevel(const Eigen::Vector2d& p, int level) {
    return (p + Eigen::Vector2d::Constant(0.5)) / std::ldexp(1.0, level) - Eigen::Vector2d::Constant(0.5);
}

SSDPatchSet ExtractPatches(const FrameData& frame, const Measurements& measurements) {
    SSDPatchSet set;
    for (const Measurement& m : measurements) {
        if (!m.inlier)
            continue;
        // The size before the push is the index the measurement is about to get. Skipped outliers
        // leave no gaps: if the second of three inputs is an outlier, the third gets key 1.
        const int key = static_cast<int>(set.measurements.size());
        set.measurements.push_back(m);
        set.patches[key].levels =
            ComputePatchPyramid(frame, m.keypoint.positionLevel0, PATCH_SIZE, MIN_PATCH_LEVEL_SIZE);
    }
    return set;
}

SSDTrackingResult TrackSSDPatchInPyramid(const FrameData& frame, const Camera& camera, const Pose& start,
                                         Measurements& measurements, const std::map<int, PyramidPatch>& patches,
                                         const std::optional<Eigen::Vector3d>& gravity) {
    SSDTrackingResult result{{}, start};
    // Each pass walks all the patches and not the previous matches, so a landmark lost at level 2
    // is tried again at level 1. The unclipped window shrinks from 80 to 60 level-0 pixels, which
    // relies on the pose having been refined in between.
    for (int n = FIRST_TRACKING_LEVEL; n >= LAST_TRACKING_LEVEL; --n) {
        Measurements found;
        const double s = std::ldexp(1.0, n);
        for (const auto& [key, patch] : patches) {
            if (key < 0 || static_cast<std::size_t>(key) >= measurements.size())
                continue;
            Landmark* landmark = measurements[static_cast<std::size_t>(key)].landmark;
            if (!landmark)
                continue;
            Eigen::Vector2d u;
            if (!PointVisible(camera, result.pose * landmark->position, u))
                continue;
            const std::optional<Eigen::Vector2d> m =
                SearchSSDPatchInPyrLevel(frame, GetPointAtPyramidLevel(u, n), patch, n);
            if (!m)
                continue;
            Keypoint k;
            k.position = *m;
            // Inverse of GetPointAtPyramidLevel: a match at 60 on level 1 becomes 2 * 60.5 - 0.5 =
            // 120.5 on level 0.
            k.positionLevel0 = s * (*m + Eigen::Vector2d::Constant(0.5)) - Eigen::Vector2d::Constant(0.5);
            k.score = 0.0;
            k.level = n;
            k.orientation = 0.0;
            k.scaleFactor = 2.0;
            k.scale = s;
            // The estimator multiplies residuals by this, which makes TRACKING_THRESHOLD a
            // distance in pixels of the searched level: 4 level-0 pixels count as 1 at level 2.
            k.invScale = 1.0 / s;
            Measurement measurement(landmark, k);
            found.push_back(measurement);
        }
        // Takes at least 20 matches. With fewer, the pose of the level before, or the start pose,
        // is carried on.
        if (found.size() > MIN_MATCHES_FOR_POSE)
            result.pose = refine(camera, found, result.pose, gravity, TRACKING_THRESHOLD);
        result.measurements = std::move(found);
    }
    return result;
}

}  // namespace SSD

}  // namespace OE
