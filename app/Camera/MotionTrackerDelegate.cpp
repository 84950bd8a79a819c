#include "app/Camera/internal/MotionTrackerDelegate.h"

#include <glm/gtc/quaternion.hpp>

#include "Src/Tracking/TrackingRecords.h"

namespace VCam {

void MotionTrackerDelegate::startDeviceMotionUpdates(const Settings*, UpdateCallback callback) {
    if (!callback)
        return;
    BV::DeviceMotionTrackingData sample;
    sample.isDataAvailable = true;
    // The quaternion (x 0.70710677, y 0, z 0, w 0.70710677): a quarter turn about x.
    sample.rotationMatrix = glm::mat3_cast(glm::quat(0.70710677f, 0.70710677f, 0.0f, 0.0f));
    callback(sample);
}

}  // namespace VCam
