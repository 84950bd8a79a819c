/*
 * Keeps one GeoData object, refreshes it from each frame and shares it with callers while enabled.
 */
#include "Src/Diorel/Components/Data/GeoDataProvider.h"

#include "Src/Diorel/Components/Data/GeoData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

GeoDataProvider::GeoDataProvider(Scene* scene) : IDataProvider(scene), data_(std::make_shared<GeoData>()) {}

GeoDataProvider::~GeoDataProvider() = default;

void GeoDataProvider::update(const TrackingData* data) { data_->update(data); }

std::shared_ptr<AbstractData> GeoDataProvider::getData() const {
    if (enabled)
        return data_;
    // The logged text says TaxonomyProvider, so that is the name to search for when GeoData was
    // read before activation.
    logNotEnabled("TaxonomyProvider is not enabled in DataComponent\n");
    return nullptr;
}

uint32_t GeoDataProvider::getTrackingRequirement() const { return TrackingRequirement::GEO_DATA; }

}  // namespace BV::Diorel::Components
