#pragma once
// Gives every camera frame the device's attitude and acceleration at the
// frame's time. The host pushes timestamped samples (from any thread) and
// answers point queries; the tracker keeps them newest first and picks or
// interpolates the sample for each frame.

#include "Src/Tracking/BaseTracker.h"

#include <glm/ext/quaternion_float.hpp>
#include <glm/mat3x3.hpp>

#include <memory>

namespace BV {
class DeviceMotionTrackerDelegate;
struct DeviceMotionTrackingData;
}  // namespace BV

namespace BV::Tracking {

namespace DeviceMotionLimits {
constexpr std::size_t HISTORY_SIZE = 1000;
// A frame further than this from the newest sample takes the newest as it is.
constexpr double MAX_INTERPOLATION_GAP_SECONDS = 60.0;
// Above this dot product two attitudes are blended linearly.
constexpr float LINEAR_BLEND_DOT = 0.9999999f;
}  // namespace DeviceMotionLimits

// The rotation a frame's device-motion data holds, as a quaternion of `rotationMatrix`
// read column-major; the host's sample quaternion is its conjugate (the tracker stores
// the rows of the sample's matrix one after another).
glm::quat deviceAttitude(const DeviceMotionTrackingData& data);

class DeviceMotionTracker : public BaseTracker, public std::enable_shared_from_this<DeviceMotionTracker> {
public:
    explicit DeviceMotionTracker(const TrackingParameters& parameters);
    ~DeviceMotionTracker() override;

    using BaseTracker::track;
    void track(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
               const TrackingParameters& parameters) override;
    void endTracking() override;

    // Starts the host's updates once, while a delegate is there.
    void startDeviceMotionTracking(bool hostFlag);
    // Replaces the delegate; starts and stops nothing.
    void setDelegate(const std::weak_ptr<DeviceMotionTrackerDelegate>& delegate);

    class Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace BV::Tracking
