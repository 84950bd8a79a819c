#pragma once
// Data kind "AudioAnalysis" of the data component: the frame's audio level in decibels, under "dbLevel" in a store.
// getData before activation throws.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV::Diorel {
class GeneralDataStore;
}

namespace BV::Diorel::Components {

class AudioAnalysisDataProvider final : public IDataProvider {
public:
    explicit AudioAnalysisDataProvider(Scene* scene);
    ~AudioAnalysisDataProvider() override;

    void update(const TrackingData* data) override;
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override;

private:
    std::shared_ptr<GeneralDataStore> data_;
};

}  // namespace BV::Diorel::Components
