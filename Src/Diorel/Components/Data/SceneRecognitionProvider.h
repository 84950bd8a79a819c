#pragma once
// Data kind "SceneRecognition" of the data component: what the scene-recognition tracker sees.
// getData before activation throws.

#include <cstdint>
#include <memory>

#include "Src/Diorel/Components/Data/IDataProvider.h"

namespace BV::Diorel::Components {

class SceneRecognition;

class SceneRecognitionProvider final : public IDataProvider {
public:
    explicit SceneRecognitionProvider(Scene* scene);
    ~SceneRecognitionProvider() override;

    void update(const TrackingData* data) override;
    std::shared_ptr<AbstractData> getData() const override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;

private:
    std::shared_ptr<SceneRecognition> data_;
};

}  // namespace BV::Diorel::Components
