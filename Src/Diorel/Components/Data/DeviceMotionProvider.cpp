/*
 * Keeps one DeviceMotion object for the provider's whole life, feeds it each frame and lends it to
 * callers, so a script that holds on to it sees later readings without asking again.
 */
#include "Src/Diorel/Components/Data/DeviceMotionProvider.h"

#include "Src/Diorel/Components/Data/DeviceMotion.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

DeviceMotionProvider::DeviceMotionProvider(Scene* scene)
    : IDataProvider(scene), data_(std::make_shared<DeviceMotion>()) {}

DeviceMotionProvider::~DeviceMotionProvider() = default;

void DeviceMotionProvider::update(const TrackingData* data) { data_->update(data); }

// Also while inactive: the data component hands parameters to every provider.
void DeviceMotionProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    data_->updateTrackingParameters(parameters);
}

std::shared_ptr<AbstractData> DeviceMotionProvider::getData() const {
    // Only handing out the object depends on the flag; update and updateTrackingParameters pass
    // through without checking it.
    if (enabled)
        return data_;
    logNotEnabled("DeviceMotionProvider is not enabled in DataComponent\n");
    return nullptr;
}

uint32_t DeviceMotionProvider::getTrackingRequirement() const { return TrackingRequirement::DEVICE_MOTION; }

}  // namespace BV::Diorel::Components
