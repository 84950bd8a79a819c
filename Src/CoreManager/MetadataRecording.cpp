#include "Src/CoreManager/MetadataRecording.h"

namespace BV::MetadataRecording {

void MetadataRecorder::setIsRecording(bool recording) {
    if (isRecording_.load() == recording)
        return;
    isRecording_.exchange(recording);
    if (recording)
        onRecordingStarted();
    else
        onRecordingFinished();
}

std::shared_ptr<MetadataRecorder> MetadataRecordingFactory::createRecorder(MetadataRecordingType, CoreManager*) {
    return std::make_shared<DummyMetadataRecorder>();
}

std::shared_ptr<MetadataPlayer> MetadataRecordingFactory::createPlayer(MetadataRecordingType, CoreManager*) {
    return std::make_shared<DummyMetadataPlayer>();
}

}  // namespace BV::MetadataRecording
