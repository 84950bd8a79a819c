#pragma once
// The interface of the world-tracking implementations the SLAM tracker runs:
// the own surface tracker and the trackers over the platform's world tracking.
// Each writes the frame's SLAM data from the frame's luminance.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

namespace BV {

class DebugDelegate;
class ImageObjC;
class PlatformTrackingDelegate;
class TrackingData;
struct TrackingRequestInfo;

namespace SLAMTracker {
enum class TrackerType : std::int32_t { Local = 0, Global = 1, GlobalOnly = 2 };

// What the SLAM implementations take from the frame's tracking parameters.
struct Parameters {
    std::int32_t trackerType = 0;
    glm::vec3 originOffset{0.0f, 1.0f, 2.0f};
    std::vector<glm::vec3> targetPoints;  // metres, GL world axes
    glm::vec2 restartPoint{FLT_MAX, FLT_MAX};
    bool wallMode = false;
    bool restartRequested = false;
    bool postCapture = false;
    // Passed through to the platform.
    bool pointCloud = false;
    bool horizontalPlanes = true;
    bool verticalPlanes = false;
    bool worldMeshes = false;
    bool meshClassification = false;
};
}  // namespace SLAMTracker

class SLAMBase {
public:
    virtual ~SLAMBase() = default;
    // `image`'s first plane is 8-bit luminance; null tracks nothing new.
    virtual void trackSLAM(const ImageObjC* image, TrackingData* data) = 0;
    virtual void restartTracking(const TrackingRequestInfo& request) = 0;
    virtual void setTrackingParameters(const SLAMTracker::Parameters& parameters) = 0;
    virtual void setDebugDelegate(std::weak_ptr<DebugDelegate> delegate) = 0;

    void setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) {
        platformTrackingDelegate_ = std::move(delegate);
    }

protected:
    std::weak_ptr<PlatformTrackingDelegate> platformTrackingDelegate_;
};

}  // namespace BV
