#pragma once
// Data kind "DeviceMotion" of the data component: the device's attitude and acceleration.
// getData before activation logs an error and answers null.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV::Diorel::Components {

class DeviceMotion;

class DeviceMotionProvider final : public IDataProvider {
public:
    explicit DeviceMotionProvider(Scene* scene);
    ~DeviceMotionProvider() override;

    void update(const TrackingData* data) override;
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;

private:
    std::shared_ptr<DeviceMotion> data_;
};

}  // namespace BV::Diorel::Components
