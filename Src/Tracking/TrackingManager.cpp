#include "Src/Tracking/TrackingManager.h"

namespace BV {

TrackingManager::TrackingManager()
    : cameraInfoTracker_(std::make_shared<Tracking::CameraInfo::Tracker>()),
      lastTrackingData_(std::make_shared<TrackingData>()) {
    trackerOptions_.recordingState = 0;
    factory_.addCreator(TrackingRequirement::CAMERA_INFO,
                        [tracker = cameraInfoTracker_](const TrackingParameters&) { return tracker; });
}

TrackingManager::~TrackingManager() = default;

void TrackingManager::setUseTrackers(TrackingRequirements requirements, const Timestamp& timestamp) {
    imageFrameContext_.setUseTrackers(requirements | TrackingRequirement::CAMERA_INFO, parameters_, factory_,
                                      timestamp);
}

void TrackingManager::setTrackingParameters(TrackingParameters parameters) {
    parameters.updateTrackerOptions(trackerOptions_);
    parameters_ = std::move(parameters);
}

void TrackingManager::setCameraInfo(const CameraInfo& cameraInfo) { cameraInfoTracker_->setCameraInfo(cameraInfo); }

void TrackingManager::track(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
                            const std::shared_ptr<TrackingData>& data, const Timestamp& timestamp,
                            const ImageProcessingConfigPtr& config) {
    data->imageProcessingConfig = config;
    data->timestamp = timestamp;
    data->naturalFeatureTrackingData.isDataAvailable = false;
    imageFrameContext_.track(image, texture, lastTrackingData_.get(), data.get(), 0, parameters_);
    lastTrackingData_ = data;
}

void TrackingManager::addTrackingDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider) {
    imageFrameContext_.addTrackingDataProvider(provider);
    syncUpdateContext_.addTrackingDataProvider(provider);
}

void TrackingManager::removeTrackingDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider) {
    imageFrameContext_.removeTrackingDataProvider(provider);
    syncUpdateContext_.removeTrackingDataProvider(provider);
}

void TrackingManager::restartTracking(const TrackingRequestInfo& info) {
    imageFrameContext_.restartRelativeTrackers(info);
    syncUpdateContext_.restartRelativeTrackers(info);
}

void TrackingManager::clearAllResources() {
    clearOpenGlResources();
    imageFrameContext_.clearAllResources();
    syncUpdateContext_.clearAllResources();
}

}  // namespace BV
