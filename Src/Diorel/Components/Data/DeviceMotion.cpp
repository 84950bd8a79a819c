#include "Src/Diorel/Components/Data/DeviceMotion.h"

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Diorel::Components {

DeviceMotion::~DeviceMotion() = default;

void DeviceMotion::update(const TrackingData* data) {
    if (!data)
        return;
    const DeviceMotionTrackingData& motion = data->deviceMotionTrackingData;
    available_ = motion.isDataAvailable;
    if (!available_)
        return;
    rotation_ = motion.rotationMatrix;
    acceleration_ = motion.acceleration;
}

void DeviceMotion::updateTrackingParameters(TrackingParameters& parameters) const {
    parameters.deviceMotionParameters.compassAligned = compassAligned_;
    parameters.deviceMotionParameters.hostFlag = hostFlag_;
}

void DeviceMotion::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::RESTRICTED;
    binder.beginClass<DeviceMotion, AbstractData>("DeviceMotion", RESTRICTED);
    binder.addProperty(
        "compassAligned", [](DeviceMotion& d) { return d.getCompassAligned(); },
        [](DeviceMotion& d, bool aligned) { d.setCompassAligned(aligned); }, RESTRICTED);
    binder.addExternalMethod(
        "isDeviceMotionAvailable", [](DeviceMotion& d) { return d.isDeviceMotionAvailable(); }, RESTRICTED);
    binder.addExternalMethod(
        "getAcceleration", [](DeviceMotion& d) { return d.getAcceleration(); }, RESTRICTED);
    binder.addExternalMethod(
        "getRotationMatrix", [](DeviceMotion& d) { return d.getRotationMatrix(); }, RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
