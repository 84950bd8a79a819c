#include "Src/Diorel/Components/Data/SegmentationProvider.h"

#include "Src/Diorel/Components/Data/Segmentation.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

SegmentationProvider::SegmentationProvider(Scene* scene)
    : IDataProvider(scene), data_(std::make_shared<Segmentation>(scene)) {}

SegmentationProvider::~SegmentationProvider() = default;

void SegmentationProvider::update(const TrackingData* data) { data_->update(data); }

void SegmentationProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    data_->updateTrackingParameters(parameters);
}

std::shared_ptr<AbstractData> SegmentationProvider::getData() const {
    if (!enabled)
        throwNotEnabled("SegmentationProvider is not enabled in DataComponent\n");
    return data_;
}

uint32_t SegmentationProvider::getTrackingRequirement() const {
    return TrackingRequirement::SEGMENTATION | TrackingRequirement::DEVICE_MOTION;
}

}  // namespace BV::Diorel::Components
