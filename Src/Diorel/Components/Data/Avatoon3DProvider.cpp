#include "Src/Diorel/Components/Data/Avatoon3DProvider.h"

#include "Src/Diorel/Components/Data/Avatoon3D.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

Avatoon3DProvider::Avatoon3DProvider(Scene* scene) : IDataProvider(scene), data_(std::make_shared<Avatoon3D>()) {}

Avatoon3DProvider::~Avatoon3DProvider() = default;

void Avatoon3DProvider::update(const TrackingData*) {}

std::shared_ptr<AbstractData> Avatoon3DProvider::getData() const {
    if (!enabled)
        throwNotEnabled("Avatoon3DProvider");
    return data_;
}

uint32_t Avatoon3DProvider::getTrackingRequirement() const { return TrackingRequirement::AVATOON_3D; }

}  // namespace BV::Diorel::Components
