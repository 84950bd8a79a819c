/*
 * Holds the recogniser's last predictions and the settings sent to it. updateContext replaces the
 * whole list, the label queries search it in stored order, and updateTrackingParameters copies the
 * settings into the request.
 */
#include "Src/CoreManager/ContextProviders/SceneRecognitionProvider.h"

#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV {

// A record with an empty list does replace the old one, and sceneRecognitionDataAvailable then
// turns false.
void SceneRecognitionProvider::updateContext(const TrackingData* data) {
    // A frame without the recogniser's record keeps the last predictions.
    if (data && data->sceneRecognitionTrackerData)
        predictions_ = data->sceneRecognitionTrackerData->predictions;
}

void SceneRecognitionProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    auto& entry = *parameters.sceneRecognitionParameters;
    entry.modelDataPath = modelDataPath_;
    entry.pastWeight = pastWeight_;
    entry.numFramesInWindow = framesInWindow_;
    entry.minFramesInWindow = minFramesInWindow_;
    entry.shouldWarpImage = shouldWarpImage_;
    entry.enableCatalystSgemmTuning = enableTuning_;
}

const std::unordered_map<std::string, uint32_t>& SceneRecognitionProvider::getRequestMappings() const {
    static const std::unordered_map<std::string, uint32_t> MAPPINGS{{"scenerecognition", 0x40000}};
    return MAPPINGS;
}

// Predictions named beach and sunset give "beach,sunset"; without predictions the string is empty.
std::string SceneRecognitionProvider::getPredictionsCsv() const {
    std::string csv;
    for (size_t i = 0; i < predictions_.size(); ++i)
        csv += (i ? "," : "") + predictions_[i].name;
    return csv;
}

bool SceneRecognitionProvider::hasLabel(const std::string& label) const {
    for (const auto& p : predictions_)
        if (p.name == label)
            return true;
    return false;
}

// A result of 0 can mean a missing label or a real score of 0; hasLabel tells the two apart.
float SceneRecognitionProvider::getLabelScore(const std::string& label) const {
    for (const auto& p : predictions_)
        if (p.name == label)
            return p.score;
    return 0.0f;
}

}  // namespace BV
