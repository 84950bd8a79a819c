#pragma once
// Scene entities that need tracking. The scene's tracking system walks the registered
// ones each frame and, for those in use (checkActive), ORs their requirement bits into the
// scene's mask and lets them add to the frame's tracking parameters.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Core/IUseActivity.h"

namespace BV {
struct TrackingParameters;
}

namespace BV::Diorel::Infrastructure {

class SceneEntity;
class ITrackingFrame;

class IUseTracking : public virtual IUseActivity {
public:
    IUseTracking();
    ~IUseTracking() override;

    // Starts the activity test, then registers under IUseTracking, so binding any activity
    // to its scene lists a tracking user too; registering twice only logs a warning.
    void init(Scene* scene) override;
    virtual uint32_t getTrackingRequirement() const = 0;
    virtual void updateTrackingParameters(TrackingParameters&) const {}
    // The frame's tracking results, once per scene update before the components update;
    // null before the first frame.
    virtual void onTrackingDataUpdated(const ITrackingFrame*) {}

private:
    std::unique_ptr<SceneEntity> trackingRegistration_;
};

}  // namespace BV::Diorel::Infrastructure
