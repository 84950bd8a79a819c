#pragma once
// Data kind "HistogramData" of the data component: the camera picture's luminance histogram.
// getData before activation throws.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV::Diorel::Components {

class HistogramData;

class InputImageHistogramProvider final : public IDataProvider {
public:
    explicit InputImageHistogramProvider(Scene* scene);
    ~InputImageHistogramProvider() override;

    void update(const TrackingData* data) override;
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override;

private:
    std::shared_ptr<HistogramData> data_;
};

}  // namespace BV::Diorel::Components
