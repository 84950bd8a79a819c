/*
 * Copies the audio level from the tracking data into a single store on update, and getData hands
 * out that same store on every call.
 */
#include "Src/Diorel/Components/Data/AudioAnalysisDataProvider.h"

#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

AudioAnalysisDataProvider::AudioAnalysisDataProvider(Scene* scene)
    // Immutable for scripts: only the provider writes its store.
    : IDataProvider(scene), data_(std::make_shared<GeneralDataStore>(true)) {}

AudioAnalysisDataProvider::~AudioAnalysisDataProvider() = default;

void AudioAnalysisDataProvider::update(const TrackingData* data) {
    // Without tracking data the store keeps the level from the last update that had some.
    if (data)
        data_->putFloat("dbLevel", data->audioAnalysisData.dbLevel);
}

std::shared_ptr<AbstractData> AudioAnalysisDataProvider::getData() const {
    // The check comes first, so a caller never receives the store while the provider is disabled.
    if (!enabled)
        throwNotEnabled("AudioAnalysisDataProvider is not enabled in DataComponent\n");
    return data_;
}

uint32_t AudioAnalysisDataProvider::getTrackingRequirement() const { return TrackingRequirement::AUDIO_ANALYSIS; }

}  // namespace BV::Diorel::Components
