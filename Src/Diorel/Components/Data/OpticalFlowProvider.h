#pragma once
// Data kind "OpticalFlow" of the data component: the picture's motion between frames; with device-motion compensation
// on it also asks for device motion. getData before activation throws.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV::Diorel::Components {

class OpticalFlow;

class OpticalFlowProvider final : public IDataProvider {
public:
    explicit OpticalFlowProvider(Scene* scene);
    ~OpticalFlowProvider() override;

    void update(const TrackingData* data) override;
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;

private:
    std::shared_ptr<OpticalFlow> data_;
};

}  // namespace BV::Diorel::Components
