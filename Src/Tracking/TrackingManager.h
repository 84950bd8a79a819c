#pragma once
// Owns what tracking needs between frames and runs one camera frame through
// the trackers: the factory (with the manager's own camera-information
// entry), the image-frame and sync-update contexts, the next frames'
// parameters and tracker options, and the previous frame's data. No lock and
// no thread of its own: the controller calls it from one thread at a time.

#include "Src/Tracking/CameraInfoTracker.h"
#include "Src/Tracking/TrackingContext.h"
#include "Src/Tracking/TrackingData.h"

#include <memory>

namespace BV {

class TrackingManager {
public:
    TrackingManager();
    ~TrackingManager();

    // The trackers' subsystems enter their creators here before tracking starts.
    Tracking::Factory& getFactory() { return factory_; }

    // The camera-information bit is always added.
    void setUseTrackers(TrackingRequirements requirements, const Timestamp& timestamp);
    void setTrackingParameters(TrackingParameters parameters);
    const TrackingParameters& getTrackingParameters() const { return parameters_; }
    void setCameraInfo(const CameraInfo& cameraInfo);

    Tracking::TrackerOptions getTrackerOptions() const { return trackerOptions_; }
    void setTrackerOptions(Tracking::TrackerOptions options) { trackerOptions_ = options; }
    void updateTrackerOptions(Tracking::TrackerOptions options) { trackerOptions_.merge(options); }

    // Fills `data` for the frame; a tracker's failure leaves as an exception
    // and the previous frame's data stays the last good one.
    void track(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
               const std::shared_ptr<TrackingData>& data, const Timestamp& timestamp,
               const ImageProcessingConfigPtr& config);

    void addTrackingDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider);
    void removeTrackingDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider);
    void restartTracking(const TrackingRequestInfo& info);
    void clearOpenGlResources() { lastTrackingData_.reset(); }
    void clearAllResources();

    const Tracking::TrackingContext& getImageFrameTrackingContext() const { return imageFrameContext_; }

private:
    Tracking::Factory factory_;
    std::shared_ptr<Tracking::CameraInfo::Tracker> cameraInfoTracker_;
    std::shared_ptr<TrackingData> lastTrackingData_;
    Tracking::TrackerOptions trackerOptions_;
    TrackingParameters parameters_;
    Tracking::TrackingContext imageFrameContext_;
    Tracking::TrackingContext syncUpdateContext_;
};

}  // namespace BV
