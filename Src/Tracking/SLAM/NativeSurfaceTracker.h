#pragma once
// The own surface tracker handing over to the platform's world tracking: the
// own tracker runs every frame; once the platform accepts its pose the platform
// tracks, and the transform between the two poses keeps the lens world
// continuous. A failing platform frame falls back to the own tracker.

#include "Src/Tracking/SLAM/SLAMBase.h"

#include <glm/mat4x4.hpp>

#include <memory>

namespace BV {

class SurfaceTracker;
struct TrackingParameters;

class NativeSurfaceTracker final : public SLAMBase {
public:
    NativeSurfaceTracker();
    ~NativeSurfaceTracker() override;

    void trackSLAM(const ImageObjC* image, TrackingData* data) override;
    void restartTracking(const TrackingRequestInfo& request) override;
    void setTrackingParameters(const SLAMTracker::Parameters& parameters) override;
    void setDebugDelegate(std::weak_ptr<DebugDelegate>) override {}

    bool isHandedOver() const { return handedOver_; }
    // The platform's pose of the own tracker's pose.
    const glm::mat4& nativeFromLocal() const { return nativeFromLocal_; }

private:
    void restartTrackingWithPoint(glm::vec2 point);
    // Whether the platform takes over at the frame's pose; false without a delegate.
    bool attemptHandover(const TrackingData& data);

    std::unique_ptr<SurfaceTracker> surfaceTracker_;
    bool restartPending_ = false;
    bool parametersSent_ = false;
    bool handedOver_ = false;
    glm::mat4 nativeFromLocal_{1.0f};
    glm::vec3 lastTargetPoint_{0.0f};
    std::unique_ptr<TrackingParameters> platformParameters_;
};

}  // namespace BV
