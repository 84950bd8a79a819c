#pragma once
// The SLAM section of the per-frame tracking parameters, SLAMTracker::Parameters:
// the scene host, the tracking manager and the world-tracking consumers fill it,
// and the SLAM implementations take it whole.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cfloat>
#include <cstdint>
#include <vector>

namespace BV {

struct SLAMTrackerParameters {
    std::int32_t trackerType = 0;  // a SLAMTracker::TrackerType
    // Where the camera stands relative to the world origin when the origin is set.
    glm::vec3 originOffset{0.0f, 1.0f, 2.0f};
    std::vector<glm::vec3> targetPoints;  // metres, GL world axes
    // The normalised screen point of a restart; also where the surface tracker starts.
    glm::vec2 restartPoint{FLT_MAX, FLT_MAX};
    // Four flags; the platform trackers take the block whole, so the unused third keeps its place.
    bool wallMode = false;
    bool restartRequested = false;  // for one frame
    bool reservedFlag = false;      // read by nothing on this host
    bool postCapture = false;       // the tracking manager's: frames come after capture
    // Passed through to the platform's world tracking.
    bool pointCloud = false;
    bool horizontalPlanes = true;
    bool verticalPlanes = false;
    bool worldMeshes = false;
    bool meshClassification = false;
};

}  // namespace BV
