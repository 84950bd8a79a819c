/*
 * Connects a SceneRecognition object to the data component, passing frames and parameters to it
 * without testing whether the kind is enabled; getData makes that test.
 */
#include "Src/Diorel/Components/Data/SceneRecognitionProvider.h"

#include "Src/Diorel/Components/Data/SceneRecognition.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

// Built here because updateTrackingParameters uses it before activation too.
SceneRecognitionProvider::SceneRecognitionProvider(Scene* scene)
    : IDataProvider(scene), data_(std::make_shared<SceneRecognition>()) {}

SceneRecognitionProvider::~SceneRecognitionProvider() = default;

void SceneRecognitionProvider::update(const TrackingData* data) { data_->update(data); }

// Also while inactive: the data component hands parameters to every provider.
void SceneRecognitionProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    data_->updateTrackingParameters(parameters);
}

std::shared_ptr<AbstractData> SceneRecognitionProvider::getData() const {
    if (!enabled)
        throwNotEnabled("SceneRecognitionProvider is not enabled in DataComponent\n");
    // The live object, not a snapshot: scripts holding it see the results of later updates.
    return data_;
}

uint32_t SceneRecognitionProvider::getTrackingRequirement() const { return TrackingRequirement::SCENE_RECOGNITION; }

}  // namespace BV::Diorel::Components
