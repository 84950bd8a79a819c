#pragma once
// Frame-to-frame patch tracking for the descriptor tracker: tiny grey patches
// cut around measured landmarks at every usable pyramid level, found again by
// exhaustive sum-of-squared-differences search around each landmark's
// projection on two coarse levels, with a pose refinement after each level;
// and the small geometry helpers that tracker uses. Positions at level n
// are in that level's pixel grid, pixel centres at integer coordinates.

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <map>
#include <optional>
#include <vector>

#include "src/OE/Common/Pose.h"
#include "src/OE/Common/Rect.h"
#include "src/OE/Image/Image.h"
#include "src/OE/Multiview/Measurement.h"

namespace OE {

class Camera;
class FrameData;

namespace PatchSearchConstants {
constexpr int PATCH_SIZE = 8;
// A level takes a patch while its shorter side has this many pixels.
constexpr int MIN_PATCH_LEVEL_SIZE = 80;
// Best SSD accepted: a mean squared difference of 100 per pixel.
constexpr unsigned MAX_SSD = 6400;
// Window side per level 0..4; higher levels use the last.
constexpr int searchAreaSizes[] = {40, 30, 20, 10, 8};
// A level's matches refine the pose only when there are more than this.
constexpr std::size_t MIN_MATCHES_FOR_POSE = 19;
constexpr double TRACKING_THRESHOLD = 1.0;
}  // namespace PatchSearchConstants

struct PyramidPatch {
    // Entry n: the patch cut at pyramid level n.
    std::vector<Image<unsigned char, 1>> levels;
};

// size x size patches centred on a level-0 position, one per level from 0 up
// while the level's shorter side is at least minLevelSize; pixels outside
// the level are 0.
std::vector<Image<unsigned char, 1>> ComputePatchPyramid(const FrameData& frame, const Eigen::Vector2d& centre,
                                                         int size, int minLevelSize);

// Whether `point` (camera coordinates) is in front and projects into the image.
bool PointVisible(const Camera& camera, const Eigen::Vector3d& point, Eigen::Vector2d& pixel);

// The pose refined at a pyramid level's threshold (4 / 2^level pixels).
Pose SolvePose(const Camera& camera, Measurements& measurements, const Pose& pose,
               const std::optional<Eigen::Vector3d>& gravity, int level);

// Gravity in camera coordinates from the frame's attitude, when it has one.
std::optional<Eigen::Vector3d> ComputeGravityDirection(const FrameData& frame);

namespace SSD {

struct SSDPatchSet {
    Measurements measurements;
    // Key k belongs to measurements[k].
    std::map<int, PyramidPatch> patches;
};

struct SSDTrackingResult {
    Measurements measurements;
    Pose pose;
};

std::optional<Rect> DefineSSDSearchPatchArea(const FrameData& frame, const Eigen::Vector2d& centre, int level,
                                             int lastPatchLevel);
// Centre of the first block (top to bottom, left to right) of least SSD with
// the patch's top-left 8 x 8 pixels, when that SSD is at most MAX_SSD.
std::optional<Eigen::Vector2d> SearchForBestSSDMatch(const Image<unsigned char, 1>& image,
                                                     const Image<unsigned char, 1>& patch, const Rect& area);
std::optional<Eigen::Vector2d> SearchSSDPatchInPyrLevel(const FrameData& frame, const Eigen::Vector2d& position,
                                                        const PyramidPatch& patch, int level);
Eigen::Vector2d GetPointAtPyramidLevel(const Eigen::Vector2d& position, int level);
// The inlier measurements with their patches.
SSDPatchSet ExtractPatches(const FrameData& frame, const Measurements& measurements);
// Searches at levels 2 then 1; returns the level-1 matches and the pose.
// Patch keys that do not index `measurements` are skipped.
SSDTrackingResult TrackSSDPatchInPyramid(const FrameData& frame, const Camera& camera, const Pose& start,
                                         Measurements& measurements, const std::map<int, PyramidPatch>& patches,
                                         const std::optional<Eigen::Vector3d>& gravity);

}  // namespace SSD

}  // namespace OE
