/*
 * Gives scripts the device's motion by forwarding to a context provider that it owns and that
 * holds the values. Frames enter through update, the getters read the provider's fields as they
 * stand, and updateTrackingParameters lets the provider carry its settings into the parameters.
 */
#include "Src/Diorel/Components/Data/DeviceMotion.h"

#include "Src/CoreManager/ContextProviders/DeviceMotionProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"

namespace BV::Diorel::Components {

// The ::BV:: prefix matters: the data component has a DeviceMotionProvider of its own in this
// namespace.
DeviceMotion::DeviceMotion() : context_(std::make_unique<::BV::DeviceMotionProvider>()) {}
DeviceMotion::~DeviceMotion() = default;

void DeviceMotion::update(const TrackingData* data) { context_->updateContext(data); }
void DeviceMotion::updateTrackingParameters(TrackingParameters& parameters) const {
    context_->updateTrackingParameters(parameters);
}

bool DeviceMotion::isDeviceMotionAvailable() const { return context_->dataAvailable; }
// Neither this nor getRotationMatrix looks at dataAvailable, so a caller that needs to know must
// ask isDeviceMotionAvailable.
glm::vec3 DeviceMotion::getAcceleration() const { return context_->acceleration; }
glm::mat3 DeviceMotion::getRotationMatrix() const { return context_->rotationMatrix; }
bool DeviceMotion::getCompassAligned() const { return context_->compassAligned; }
// Changes the flag in the context provider only; this call itself passes nothing to the tracking
// parameters.
void DeviceMotion::setCompassAligned(bool aligned) { context_->compassAligned = aligned; }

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
