#pragma once
// Owns what tracking needs between frames and runs one camera frame through
// the trackers: the factory (with the manager's own camera-information
// entry), the image-frame and sync-update contexts, the next frames'
// parameters and tracker options, the previous frame's data, the cache of
// replayed world tracking, the device-dependent resource manager and the
// host's delegates. No lock and no thread of its own: the controller calls it
// from one thread at a time.

#include "Src/Common/Experiment.h"
#include "Src/Tracking/CameraInfoTracker.h"
#include "Src/Tracking/IFaceTracker.h"
#include "Src/Tracking/ResourcesInitMode.h"
#include "Src/Tracking/TrackingContext.h"
#include "Src/Tracking/TrackingData.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BV {

class AnalyticsDelegate;
class AnalyticsManager;
class CameraDelegate;
class DeviceMotionDelegateWrapper;
class DeviceMotionTrackerDelegate;
class PlatformTrackingDelegate;
class PlatformTrackingDelegateWrapper;
class RemoteAssetsDelegate;
class UserDataTrackerDelegate;
class GeoDataTrackerDelegate;
class GeoDataManager;
class UserDataManager;
class Avatoon3DDataManager;
class CompassTrackerDelegate;
class LocationTrackerDelegate;
class Avatoon3DDelegate;
class DebugDelegate;
struct CameraStreamSubscription;

class IDeviceOrientationAccessor;
class NaturalFeatureTracker;
class TrackingManagerImpl;

namespace Tracking {
namespace Face {
class FaceFeatureDetectorFactory;
}
class DeviceDependentResourceManager;
class TrackingDataCache;
struct TrackerDelegates;
}  // namespace Tracking

namespace TrackingManagerConstants {
// Trackers that read the camera image: face, image, light, depth, histogram,
// natural feature, scannable code, segmentation, scene recognition, object
// detection, optical flow, reconstruction, 2D objects, skeleton, matting and 0x2000.
constexpr TrackingRequirements CAMERA_IMAGE_READERS = 0x1D2E245F;
// What the sync update brings forward: correction, world and device motion.
constexpr TrackingRequirements SYNC_UPDATE_TRACKERS = 0x20000220;
constexpr auto ANALYTICS_SUBMIT_INTERVAL = std::chrono::milliseconds(2000);
}  // namespace TrackingManagerConstants

class TrackingManager {
public:
    // No experiments, no detector factory, the face tracker made on first use.
    TrackingManager();
    // Without a maker the process's registered one makes the face tracker;
    // with neither, the face bit has no tracker.
    TrackingManager(std::shared_ptr<Experiment::ExperimentProvider> experiments,
                    std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> detectorFactory, ResourcesInitMode mode,
                    Tracking::FaceTrackerMaker faceTrackerMaker = {});
    ~TrackingManager();

    // The trackers' subsystems enter their creators here before tracking starts.
    Tracking::Factory& getFactory();

    // The camera-information bit is always added.
    void setUseTrackers(TrackingRequirements requirements, const Timestamp& timestamp);
    // Given the manager's options, delegates and post-capture flag, then moved into the slot every tracker reads.
    void setTrackingParameters(TrackingParameters parameters);
    const TrackingParameters& getTrackingParameters() const;
    // Recomputes the image area and colour spaces the image-frame trackers want.
    void updateImageParameters();
    std::uint32_t getSupportedResolutionArea() const;
    const Tracking::ColorSpaceSet* getSupportedColorspaces() const;
    // Replaces the camera only when type, size, transform or horizontal field of view differ.
    void setCameraInfo(const CameraInfo& cameraInfo);
    const CameraInfo& getCameraInfo() const;

    Tracking::TrackerOptions getTrackerOptions() const;
    void setTrackerOptions(Tracking::TrackerOptions options);
    void updateTrackerOptions(Tracking::TrackerOptions options);

    // Fills `data` for the frame; a tracker's failure leaves as an exception
    // and the previous frame's data stays the last good one.
    void track(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
               const std::shared_ptr<TrackingData>& data, const Timestamp& timestamp,
               const ImageProcessingConfigPtr& config);
    // Brings `data` forward to its timestamp without an image.
    void updateTrackingDataSync(TrackingData* data, const TrackingData* previous, TrackingParameters&& parameters,
                                TrackingRequirements requirements);

    // Tracks the image markers of `image` into `data`, making the natural-feature
    // tracker when there is none.
    void trackNaturalFeature(const ImageObjC& image, TrackingData* data, const TrackingParameters& parameters);
    // Registers the marker models with the natural-feature tracker (made when
    // needed); an empty table does nothing.
    void registerNaturalFeatureTrackerModels(const Tracking::NFT::TrackerParams& parameters);
    // Destroys the natural-feature tracker unless `requirements` asks for natural features.
    void removeUnusedOptionalTrackers(TrackingRequirements requirements);
    // Made on demand, destroyed when natural features are no longer asked for.
    void initializeNaturalFeatureTracker();
    const NaturalFeatureTracker* getNaturalFeatureTracker() const;

    void setTrackingInPostCapture(bool value);
    bool isTrackingInPostCapture() const;
    void setIsStartOfReplayInPostCapture(bool value);
    // The bits the replay cache filled into `data`.
    TrackingRequirements pollTrackingDataContainers(const Timestamp& timestamp, TrackingData& data,
                                                    TrackingRequirements requirements);

    void addTrackingDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider);
    void removeTrackingDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider);
    // Also forgets the replay cache while replaying.
    void restartTracking(const TrackingRequestInfo& info);
    void restartRelativeTrackers(const TrackingRequestInfo& info);
    void updateCameraStreamSubscription(const TrackingRequirements& requirements, const TrackingParameters& parameters);
    void clearOpenGlResources();
    void clearAllResources();
    void clearImageFrameTrackingContextResources();

    // Kept for a face tracker made later; the face tracker's answer once it exists.
    bool setTrackingResourcesPath(TrackingRequirements requirement, const std::string& path);
    void setDeviceOrientationAccessor(const std::shared_ptr<IDeviceOrientationAccessor>& accessor);
    // Makes the face tracker when there is none (and a maker).
    void initFaceTracker();
    const std::shared_ptr<Tracking::IFaceTracker>& getFaceTracker() const;

    void setRemoteAssetsDelegate(const std::weak_ptr<RemoteAssetsDelegate>& delegate);
    // Asks `delegate` for the face tracker's remote resources under `experiments`
    // (through the registered prefetcher), without waiting for answers.
    static void prefetchAssets(const std::shared_ptr<RemoteAssetsDelegate>& delegate,
                               const std::shared_ptr<Experiment::ExperimentProvider>& experiments);
    void setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate);
    void setDeviceMotionTrackerDelegate(std::weak_ptr<DeviceMotionTrackerDelegate> delegate);
    // The way into the running trackers of host-delivered data; null while the tracker
    // does not run. Call on the tracking thread.
    GeoDataManager* getGeoDataManager() const;
    UserDataManager* getUserDataManager() const;
    Avatoon3DDataManager* getAvatoon3DDataManager() const;
    void setUserDataTrackerDelegate(std::weak_ptr<UserDataTrackerDelegate> delegate);
    void setGeoDataTrackerDelegate(std::weak_ptr<GeoDataTrackerDelegate> delegate);
    void setCompassTrackerDelegate(std::weak_ptr<CompassTrackerDelegate> delegate);
    void setLocationTrackerDelegate(std::weak_ptr<LocationTrackerDelegate> delegate);
    void setAvatoon3DDelegate(std::weak_ptr<Avatoon3DDelegate> delegate);
    void setDebugDelegate(std::weak_ptr<DebugDelegate> delegate);
    void setCameraDelegate(std::weak_ptr<CameraDelegate> delegate);
    void setAnalyticsDelegate(const std::weak_ptr<AnalyticsDelegate>& delegate);
    void setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager);
    // Hands the collected tracking events to the host, when its delegate is alive.
    void submitAnalyticsEvents();

    const std::shared_ptr<Tracking::DeviceDependentResourceManager>& getDeviceDependentResourceManager() const;
    const std::shared_ptr<Tracking::TrackerDelegates>& getTrackerDelegates() const;
    const Tracking::TrackingContext& getImageFrameTrackingContext() const;
    const Tracking::TrackingContext& getSyncUpdateTrackingContext() const;

private:
    std::unique_ptr<TrackingManagerImpl> impl_;
};

}  // namespace BV
