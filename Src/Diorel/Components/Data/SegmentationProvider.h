#pragma once
// Data kind "Segmentation" of the data component: the registered segmentation systems and their masks (their
// orientation follows the device's motion). getData before activation throws.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV::Diorel::Components {

class Segmentation;

class SegmentationProvider final : public IDataProvider {
public:
    explicit SegmentationProvider(Scene* scene);
    ~SegmentationProvider() override;

    void update(const TrackingData* data) override;
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override;
    // The registered systems and their settings, every frame, active or not.
    void updateTrackingParameters(TrackingParameters& parameters) const override;

private:
    std::shared_ptr<Segmentation> data_;
};

}  // namespace BV::Diorel::Components
