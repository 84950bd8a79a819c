#include "Src/Diorel/Components/Data/LocationProvider.h"

#include <utility>

#include "Src/Diorel/Components/Data/Location.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

LocationProvider::LocationProvider(Scene* scene) : IDataProvider(scene), data_(std::make_shared<Location>()) {}

LocationProvider::~LocationProvider() = default;

// The callback fires once, at the first frame after activation that carries a location.
void LocationProvider::update(const TrackingData* data) {
    data_->update(data);
    if (callback_ && data_->isLocationAvailable()) {
        postData(callback_, getData());
        callback_.reset();
    }
}

// Also while inactive: the data component hands parameters to every provider.
void LocationProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    data_->updateTrackingParameters(parameters);
}

std::shared_ptr<AbstractData> LocationProvider::getData() const {
    if (enabled)
        return data_;
    logNotEnabled("LocationProvider is not enabled in DataComponent\n");
    return nullptr;
}

uint32_t LocationProvider::getTrackingRequirement() const {
    return TrackingRequirement::LOCATION | TrackingRequirement::COMPASS;
}

void LocationProvider::enable(DataCallback callback) {
    enabled = true;
    callback_ = std::move(callback);
}

}  // namespace BV::Diorel::Components
