#include "Src/Tracking/ManagerController.h"

namespace BV::Tracking {

ManagerController::ManagerController(std::int32_t runMode, std::uint32_t allowedRequirements)
    : runMode_(runMode), allowedRequirements_(allowedRequirements), current_(std::make_shared<TrackingData>()) {}

void ManagerController::setRecordingState(std::uint8_t state) {
    if (state != recordingState_)
        clearCachedTrackingData();
    recordingState_ = state;
}

std::int32_t ManagerController::getEffectiveRunMode() const {
    return (recordingState_ == 1 || recordingState_ == 3) ? 0 : runMode_;
}

void ManagerController::track(TrackingInput input, Size<int>) {
    auto data = std::make_shared<TrackingData>();
    data->timestamp = input.timestamp;
    data->imageProcessingConfig = input.config;
    if (input.config && !input.config->imageCameras.empty() && input.config->imageCameras.front())
        data->cameraInfo = ImageProcessingConfig::getSelectedCamera(*input.config);
    data->imageTrackingData.cameraTexture = input.texture;
    std::lock_guard lock(resultMutex_);
    current_ = std::move(data);
    resultTexture_ = std::move(input.texture);
}

std::shared_ptr<TrackingData> ManagerController::getTrackingDataPtr() {
    std::lock_guard lock(resultMutex_);
    return current_;
}

std::shared_ptr<TextureBase> ManagerController::takeTextureForProcessing() {
    std::lock_guard lock(resultMutex_);
    return std::move(resultTexture_);
}

void ManagerController::clearCachedTrackingData() {
    std::lock_guard lock(resultMutex_);
    current_ = std::make_shared<TrackingData>();
    resultTexture_.reset();
}

bool ManagerController::currentResultHasTimestamp(const Timestamp& timestamp) {
    std::lock_guard lock(resultMutex_);
    return current_ && current_->timestamp.valid == timestamp.valid && current_->timestamp.seconds == timestamp.seconds;
}

}  // namespace BV::Tracking
