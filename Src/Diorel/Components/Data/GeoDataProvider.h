#pragma once
// Data kind "GeoData" of the data component: the place around the device.
// getData before activation logs an error and answers null.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV::Diorel::Components {

class GeoData;

class GeoDataProvider final : public IDataProvider {
public:
    explicit GeoDataProvider(Scene* scene);
    ~GeoDataProvider() override;

    void update(const TrackingData* data) override;
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override;

private:
    std::shared_ptr<GeoData> data_;
};

}  // namespace BV::Diorel::Components
