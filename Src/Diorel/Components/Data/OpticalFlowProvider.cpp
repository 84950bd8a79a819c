/*
 * Puts an OpticalFlow object into the data component, passing frames and parameters to it without
 * testing enabled; getData makes that test.
 */
#include "Src/Diorel/Components/Data/OpticalFlowProvider.h"

#include "Src/Diorel/Components/Data/OpticalFlow.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

// Created at once rather than on activation, since inactive providers are asked for parameters
// too.
OpticalFlowProvider::OpticalFlowProvider(Scene* scene) : IDataProvider(scene), data_(std::make_shared<OpticalFlow>()) {}

OpticalFlowProvider::~OpticalFlowProvider() = default;

void OpticalFlowProvider::update(const TrackingData* data) { data_->update(data); }

// Also while inactive: the data component hands parameters to every provider.
void OpticalFlowProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    data_->updateTrackingParameters(parameters);
}

std::shared_ptr<AbstractData> OpticalFlowProvider::getData() const {
    if (!enabled)
        throwNotEnabled("OpticalFlowProvider is not enabled in DataComponent\n");
    return data_;
}

uint32_t OpticalFlowProvider::getTrackingRequirement() const {
    // Read afresh at each call, so a script that switches compensation off also drops the request
    // for device motion.
    return data_->getDeviceMotionCompensationEnabled()
               ? (TrackingRequirement::OPTICAL_FLOW | TrackingRequirement::DEVICE_MOTION)
               : TrackingRequirement::OPTICAL_FLOW;
}

}  // namespace BV::Diorel::Components
