#pragma once
// Data kind "Location" of the data component: the device's location and compass. It takes a data callback on
// activation. getData before activation logs an error and answers null.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV::Diorel::Components {

class Location;

class LocationProvider final : public IDataProvider {
public:
    explicit LocationProvider(Scene* scene);
    ~LocationProvider() override;

    void update(const TrackingData* data) override;
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    using IDataProvider::enable;
    // Enables and keeps the callback, replacing an earlier one.
    void enable(DataCallback callback) override;

private:
    std::shared_ptr<Location> data_;
    DataCallback callback_;
};

}  // namespace BV::Diorel::Components
