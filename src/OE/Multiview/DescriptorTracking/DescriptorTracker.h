#pragma once
// Tracks a camera frame to frame against a keyframe map whose measurements
// carry ORB descriptors: predicts the rotation from a small blurred level,
// detects ORB features, matches scheduled keyframe measurements against the
// features near each landmark's projection (a per-level grid of cells), and
// solves the pose twice with inlier checks between. On sharp-ORB maps the
// previous frame's patches are tracked first as a tighter prediction, and
// a frame that only the patches carried is tolerated up to five times.

#include <Eigen/Core>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Pose.h"
#include "src/OE/Image/Image.h"
#include "src/OE/Image/Keypoint.h"
#include "src/OE/Localizer/ORB.h"
#include "src/OE/Multiview/Measurement.h"
#include "src/OE/Multiview/MeasurementCache.h"
#include "src/OE/Multiview/PatchSearch.h"

namespace OE {

class FrameData;
class Map;

// Feature indices bucketed per pyramid level into cells of gridCellSize * 2^level
// level-0 pixels.
struct LeveledGrid {
    LeveledGrid(int width, int height, int cellSize, int levels);
    void Add(int feature, const Eigen::Vector2d& positionLevel0, int level);
    // The cells (at most four per level) that a disc of 2^level * radius around point may touch.
    std::vector<const std::vector<int>*> Query(const Eigen::Vector2d& point, const std::vector<unsigned>& levels,
                                               double radius) const;

    int width;
    int height;
    std::vector<int> cellSizes;
    std::vector<int> columns;
    std::vector<int> rows;
    std::vector<std::vector<std::vector<int>>> cells;  // [level][row * columns + column]
};

class DescriptorTracker {
public:
    struct Params {
        int topLevel = 5;
        int minLevel = 0;
        int maxLevel = 3;
        double levelScale = 2.0;
        int trackIterations = 1;
        int minMeasurements = 10;
        double searchRadius = 5.0;
        double patchSearchRadius = 4.0;
        double inlierRadius = 3.5;
        double minInlierRatio = 0.25;
        std::uint64_t maxMatches = 1000;
        std::uint64_t startupMaxMatches = 3000;
        std::uint64_t startupFrames = 3;
        std::uint64_t cacheKeyframes = 5;
        std::uint64_t numFeatures = 1500;
        std::uint64_t gridCellSize = 20;
        int maxDescriptorDistance = 70;
        int goodDescriptorDistance = 30;
    };

    enum State : std::int32_t { Lost = 0, Initialising = 1, Tracking = 2 };

    // `map` is not owned and must outlive the tracker.
    DescriptorTracker(const Map* map, const Params& params);

    void Initialise(const Pose& start, const std::vector<Eigen::Vector3f>& points, const FrameData& frame, State next);
    void Update(const FrameData& frame);
    void TrackGlobal(const FrameData& frame);
    void ProcessFrame(const cv::Mat& image, LeveledGrid& grid, std::vector<Keypoint>& keypoints,
                      std::vector<Localizer::ORBBase>& descriptors) const;
    bool Track(const Camera& camera, LeveledGrid& grid, std::vector<Keypoint>& keypoints,
               const std::vector<Localizer::ORBBase>& descriptors, const std::vector<unsigned>& levels,
               const double& radius, const std::vector<double>& radiiSquared,
               const std::optional<Eigen::Vector3d>& gravity, int iteration);
    int SearchRadial(const Eigen::Vector2d& point, const Localizer::ORBBase& descriptor,
                     const std::vector<Keypoint>& keypoints, const std::vector<Localizer::ORBBase>& descriptors,
                     LeveledGrid& grid, const std::vector<unsigned>& levels, const double& radius,
                     const std::vector<double>& radiiSquared, int& distance) const;
    // NaN before any verification pass.
    double GetRMSError() const;
    void DebugDraw(const Camera&) const {}

    const Map* map;
    Params params;
    State state = Lost;
    Pose pose;
    double sumSquaredError = 0.0;
    double inlierCount = 0.0;
    std::uint64_t frameCount = 0;
    Image<unsigned char, 1> previousGlobalImage;
    Image<unsigned char, 1> globalImage;
    Camera previousGlobalCamera;
    Measurements trackedMeasurements;
    bool sharpMap = false;
    std::vector<double> inlierRadiiSquared;
    std::vector<double> searchRadiiSquared;
    std::vector<double> patchSearchRadiiSquared;
    std::vector<unsigned> levels;
    MeasurementCache measurementCache;
    std::map<int, PyramidPatch> patches;
    int failCount = 0;
    // Whether the last update's patch prediction succeeded (sharp maps).
    bool lastPatchPredictionSucceeded = false;
};

// Bits that differ between two 32-byte descriptors.
int HammingDistance(const Localizer::ORBBase& a, const Localizer::ORBBase& b);

}  // namespace OE
