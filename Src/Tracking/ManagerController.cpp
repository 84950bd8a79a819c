/*
 * Turns each input into a new TrackingData, lets the manager fill it, and then swaps it in as the
 * current result. resultMutex_ guards the result, its texture and the pending error together, so a
 * reader does not see a half-published frame.
 */
#include "Src/Tracking/ManagerController.h"

#include <utility>

namespace BV::Tracking {

ManagerController::ManagerController(std::int32_t runMode, std::uint32_t allowedRequirements)
    : runMode_(runMode),
      allowedRequirements_(allowedRequirements),
      manager_(std::make_unique<TrackingManager>()),
      current_(std::make_shared<TrackingData>()) {
    manager_->setUseTrackers(0, Timestamp{});
}

void ManagerController::setUseTrackers(TrackingRequirements requirements, const Timestamp& timestamp) {
    // Bits outside the allowed mask are dropped silently.
    manager_->setUseTrackers(requirements & allowedRequirements_, timestamp);
}

void ManagerController::setRecordingState(std::uint8_t state) {
    // A change of state discards the result and any unread error from the previous state.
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
    data->imageTrackingData.cameraTexture = input.texture;
    // Without a first camera, cameraInfo keeps its default and the manager keeps the camera it was
    // last given.
    if (input.config && !input.config->imageCameras.empty() && input.config->imageCameras.front()) {
        data->cameraInfo = ImageProcessingConfig::getSelectedCamera(*input.config);
        manager_->setCameraInfo(data->cameraInfo);
    }
    std::exception_ptr error;
    if (trackingEnabled_) {
        try {
            manager_->track(input.image, input.texture, data, input.timestamp, input.config);
        } catch (...) {
            // Held back so that the frame's data and texture are still published below.
            error = std::current_exception();
        }
    }
    // Taken only after tracking, so readers are not blocked while the trackers run.
    std::lock_guard lock(resultMutex_);
    current_ = std::move(data);
    resultTexture_ = std::move(input.texture);
    if (error)
        pendingError_ = error;
}

std::shared_ptr<TrackingData> ManagerController::getTrackingDataPtr() {
    std::lock_guard lock(resultMutex_);
    // The exchange empties pendingError_ before the throw, so the next call returns the data.
    if (pendingError_)
        std::rethrow_exception(std::exchange(pendingError_, nullptr));
    return current_;
}

std::shared_ptr<TextureBase> ManagerController::takeTextureForProcessing() {
    std::lock_guard lock(resultMutex_);
    // Moving leaves the member null: a second call before the next frame returns null.
    return std::move(resultTexture_);
}

void ManagerController::clearCachedTrackingData() {
    std::lock_guard lock(resultMutex_);
    current_ = std::make_shared<TrackingData>();
    resultTexture_.reset();
    pendingError_ = nullptr;
}

bool ManagerController::currentResultHasTimestamp(const Timestamp& timestamp) {
    std::lock_guard lock(resultMutex_);
    return current_ && current_->timestamp.valid == timestamp.valid && current_->timestamp.seconds == timestamp.seconds;
}

}  // namespace BV::Tracking
