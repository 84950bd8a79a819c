#pragma once
// Tracks a camera frame to frame against a fixed keyframe map: predicts the
// rotation by direct alignment of a small pyramid level, then measures map
// landmarks coarse to fine (in orders that per-level landmark caches learn),
// refines the pose at every level and accepts a level by its inliers. After
// a fine-stage failure it coasts for up to maxLostFrames frames. It writes
// the landmarks' tracking counters (and may disable landmarks); nothing
// else in the map changes.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "src/OE/Common/Camera.h"
#include "src/OE/Common/Pose.h"
#include "src/OE/Image/Image.h"
#include "src/OE/Multiview/LandmarkCache.h"
#include "src/OE/Multiview/Measurement.h"

namespace OE {

class FrameData;
class Map;

class MapTracker {
public:
    struct Params {
        struct TrackingStageConfig {
            int maxMeasurements = 0;
            int firstLevel = 0;
            int lastLevel = 0;
            int extraSearchLevels = 0;
            int searchRadius = 0;
            double minScore = 0.0;
            // Applied at the stage's last level only.
            bool subpixelRefinement = false;
            // Pixels at level 0, times 2^level of the measurement.
            double inlierThreshold = 0.0;
            double minInlierRatio = 0.0;
            double minViewCosine = 0.0;
        };

        bool useAttitudeRotation = false;
        int globalTrackingLevel = 0;
        int minMeasurements = 0;
        bool disableUnreliableLandmarks = false;
        int maxLostFrames = 0;
        bool coarseStageEnabled = false;
        TrackingStageConfig coarseStage;
        TrackingStageConfig fineStage;
    };

    enum State : std::int32_t { Lost = 0, Initialising = 1, Tracking = 2, Coasting = 3 };

    // `map` is not owned and must outlive the tracker.
    MapTracker(const Map* map, const Params& params);

    void Initialise(const Pose& start, const FrameData& frame, State next);
    void Update(const FrameData& frame);
    // Rotation prediction from the previous frame's small level; the level
    // used is the nearest existing one with pixels.
    void TrackGlobal(const FrameData& frame);
    bool ExecuteTrackingStage(const FrameData& frame, const Params::TrackingStageConfig& stage);
    bool Track(const FrameData& frame, std::size_t maxMeasurements, double minScore, int searchRadius,
               int extraSearchLevels, bool subpixelRefinement, int level, double inlierThreshold, double minInlierRatio,
               double minViewCosine);
    void SolvePose(const FrameData& frame, int level);
    // NaN before any inlier.
    double GetRMSError() const;
    void DebugDraw(const Camera&) const {}

    const Map* map;
    Params params;
    State state = Lost;
    Pose pose;
    int inlierCount = 0;
    double squaredErrorSum = 0.0;
    int lostFrameCount = 0;
    Image<unsigned char, 1> previousLevelImage;
    Camera previousLevelCamera;
    Measurements measurements;
    std::vector<std::int64_t> measuredLandmarkIds;
    std::vector<std::unordered_map<int, LandmarkCache>> levelCaches;
};

}  // namespace OE
