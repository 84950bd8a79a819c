/*
 * Keeps one HistogramData object, hands it each frame's tracking data and shares it once enabled.
 */
#include "Src/Diorel/Components/Data/InputImageHistogramProvider.h"

#include "Src/Diorel/Components/Data/HistogramData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

InputImageHistogramProvider::InputImageHistogramProvider(Scene* scene)
    : IDataProvider(scene), data_(std::make_shared<HistogramData>()) {}

InputImageHistogramProvider::~InputImageHistogramProvider() = default;

// Null is passed on too: it clears the stored frame, so readings throw until a frame with data
// arrives.
void InputImageHistogramProvider::update(const TrackingData* data) { data_->setTrackingData(data); }

std::shared_ptr<AbstractData> InputImageHistogramProvider::getData() const {
    // Reading too early throws here, so callers never receive null from this provider.
    if (!enabled)
        throwNotEnabled("InputImageHistogramProvider is not enabled in DataComponent\n");
    return data_;
}

uint32_t InputImageHistogramProvider::getTrackingRequirement() const { return TrackingRequirement::HISTOGRAM; }

}  // namespace BV::Diorel::Components
