#include "Src/Diorel/Components/Data/LocationProvider.h"

#include <utility>

#include "Src/Diorel/Components/Data/Location.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

LocationProvider::LocationProvider(Scene* scene) : IDataProvider(scene), data_(std::make_shared<Location>()) {}

LocationProvider::~LocationProvider() = default;

void LocationProvider::update(const TrackingData*) {}

std::shared_ptr<AbstractData> LocationProvider::getData() const {
    if (enabled)
        return data_;
    logNotEnabled("LocationProvider");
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
