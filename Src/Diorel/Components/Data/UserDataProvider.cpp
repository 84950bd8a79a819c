#include "Src/Diorel/Components/Data/UserDataProvider.h"

#include <utility>

#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

UserDataProvider::UserDataProvider(Scene* scene)
    // Immutable for scripts: only the provider writes its store.
    : IDataProvider(scene), data_(std::make_shared<GeneralDataStore>(true)) {}

UserDataProvider::~UserDataProvider() = default;

void UserDataProvider::update(const TrackingData*) {}

std::shared_ptr<AbstractData> UserDataProvider::getData() const {
    if (!enabled)
        throwNotEnabled("UserDataProvider");
    return data_;
}

uint32_t UserDataProvider::getTrackingRequirement() const { return received_ ? 0 : TrackingRequirement::USER_DATA; }

void UserDataProvider::enable(DataCallback callback) {
    enabled = true;
    callback_ = std::move(callback);
}

}  // namespace BV::Diorel::Components
