#pragma once
// A world-pose source over the planar-surface engine: every frame it predicts a
// rotation-only pose from the device attitude, feeds the engine the frame's
// luminance and the attitude, and, when the engine's pose is reliable, writes
// the six-degree-of-freedom pose in the lenses' GL convention. It anchors and
// re-anchors the engine on the floor (or a wall) by itself: at a requested
// screen point, at the lens's target, or at a default point, within a device
// tilt limit and a view-ray angle limit. Back-camera frames with device motion only.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

namespace BV {

class DebugDelegate;
class ImageObjC;
class TrackingData;
struct TrackingRequestInfo;

namespace SurfaceTrackerLimits {
// Cosines of 92° and 130°: the device tilt (attitude element 8) below which the
// engine is not updated, on the floor and on a wall.
constexpr float FLOOR_TILT_LIMIT = -0.0348995f;
constexpr float WALL_TILT_LIMIT = -0.6427876f;
// Frames after an engine reset from which a clean status alone re-anchors.
constexpr int FRAME_LIMIT = 90;
constexpr int POST_CAPTURE_FRAME_LIMIT = 30;
// The anchor re-anchors on the target once they are this share of the image apart.
constexpr float MOVE_THRESHOLD_SHARE = 0.05f;
// Engine status bits.
constexpr std::uint32_t STATUS_NOT_RELIABLE = 0x2;
constexpr std::uint32_t STATUS_NOT_CLEAN = 0x1022;
constexpr std::uint32_t STATUS_WALL = 0x2000;
}  // namespace SurfaceTrackerLimits

class SurfaceTracker {
public:
    struct Parameters {
        glm::vec3 originOffset{0.0f, 1.0f, 2.0f};
        std::vector<glm::vec3> targetPoints;  // only the first is used
        glm::vec2 startPoint{FLT_MAX, FLT_MAX};
        bool wallMode = false;
        bool postCapture = false;
    };

    SurfaceTracker();
    virtual ~SurfaceTracker();
    SurfaceTracker(const SurfaceTracker&) = delete;
    SurfaceTracker& operator=(const SurfaceTracker&) = delete;

    // `image`'s first plane is 8-bit luminance.
    virtual void trackSLAM(const ImageObjC* image, TrackingData* data);
    // From any thread: an unset point drops the anchor, a set one asks to anchor there.
    virtual void restartTracking(const TrackingRequestInfo& request);
    virtual void setTrackingParameters(const Parameters& parameters);
    virtual void setDebugDelegate(std::weak_ptr<DebugDelegate> delegate);

    // 0 not anchored, 1 anchored but tilted above the limit, 2 anchored and tracking.
    int state() const;
    int frameLimit() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace BV
