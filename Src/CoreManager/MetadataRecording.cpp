/*
 * Switches recorders on and off and assembles the recorder and player sets for a metadata type.
 * For the multipart type the factory fills a container with one child per part; for other types it
 * returns a dummy object.
 */
#include "Src/CoreManager/internal/MetadataRecording.h"

#include "Src/CoreManager/internal/ImageProcessingConfigRecording.h"
#include "Src/CoreManager/internal/MultipartRecording.h"
#include "Src/CoreManager/internal/PellinCVVioRecorder.h"
#include "Src/CoreManager/internal/TrackingDataRecording.h"

namespace BV::MetadataRecording {

void MetadataRecorder::setIsRecording(bool recording) {
    if (isRecording_.load() == recording)
        return;
    // The flag changes before the hook runs, so isRecording() is already false inside
    // onRecordingFinished().
    isRecording_.exchange(recording);
    if (recording)
        onRecordingStarted();
    else
        onRecordingFinished();
}

std::shared_ptr<MetadataRecorder> MetadataRecordingFactory::createRecorder(MetadataRecordingType type,
                                                                           CoreManager* owner) {
    if (type != MetadataRecordingType::Multipart)
        return std::make_shared<DummyMetadataRecorder>();
    auto recorder = std::make_shared<MultipartRecorder>();
    recorder->addRecorder(PartType::TrackingData, std::make_unique<TrackingDataRecorder>());
    recorder->addRecorder(PartType::ImageProcessingConfig, std::make_unique<ImageProcessingConfigRecorder>());
    recorder->addRecorder(PartType::Vio, std::make_unique<PellinCVVioRecorder>(owner));
    return recorder;
}

std::shared_ptr<MetadataPlayer> MetadataRecordingFactory::createPlayer(MetadataRecordingType type, CoreManager* owner) {
    if (type != MetadataRecordingType::Multipart)
        return std::make_shared<DummyMetadataPlayer>();
    auto player = std::make_shared<MultipartPlayer>();
    // The configuration has a part and a player of its own, hence the Separate mode here. The Vio
    // part that createRecorder() adds gets no player, and MultipartPlayer skips it when reading.
    player->addPlayer(PartType::TrackingData,
                      std::make_unique<TrackingDataPlayer>(ImageProcessingConfigMode::Separate, owner));
    player->addPlayer(PartType::ImageProcessingConfig, std::make_unique<ImageProcessingConfigPlayer>(owner));
    return player;
}

}  // namespace BV::MetadataRecording
