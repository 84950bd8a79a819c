#pragma once
// What the tracking manager keeps between frames. The manager is a handle over
// one of these; every operation of the manager works on it.

#include "Src/Common/Experiment.h"
#include "Src/Tracking/CameraInfoTracker.h"
#include "Src/Tracking/IFaceTracker.h"
#include "Src/Tracking/TrackingContext.h"
#include "Src/Tracking/TrackingData.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BV {

class AnalyticsDelegate;
class AnalyticsManager;
class CameraDelegate;
class DeviceMotionDelegateWrapper;
class PlatformTrackingDelegateWrapper;
class IDeviceOrientationAccessor;
class NaturalFeatureTracker;

namespace Tracking {
namespace Face {
class FaceFeatureDetectorFactory;
}
class DeviceDependentResourceManager;
class TrackingDataCache;
struct TrackerDelegates;
}  // namespace Tracking

class TrackingManagerImpl {
public:
    TrackingManagerImpl(std::shared_ptr<Experiment::ExperimentProvider> experiments,
                        std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> detectorFactory,
                        Tracking::FaceTrackerMaker faceTrackerMaker);
    ~TrackingManagerImpl();
    TrackingManagerImpl(const TrackingManagerImpl&) = delete;
    TrackingManagerImpl& operator=(const TrackingManagerImpl&) = delete;

    // Makes the face tracker when there is none (and a maker).
    void initFaceTracker();
    // The bits the replay cache filled into `data`; 0 (and no cache) outside post-capture.
    TrackingRequirements pollTrackingDataContainers(const Timestamp& timestamp, TrackingData& data,
                                                    TrackingRequirements requirements);
    // Makes the natural-feature tracker when there is none.
    void initializeNaturalFeatureTracker();

    std::shared_ptr<TrackingData> lastTrackingData;
    std::shared_ptr<Tracking::TrackingDataCache> trackingDataCache;
    bool trackingInPostCapture = false;
    Tracking::Factory factory;
    std::shared_ptr<Tracking::IFaceTracker> faceTracker;
    std::shared_ptr<Tracking::CameraInfo::Tracker> cameraInfoTracker;
    std::unique_ptr<NaturalFeatureTracker> naturalFeatureTracker;
    std::uint32_t supportedResolutionArea;
    Tracking::ColorSpaceSet supportedColorspaces;
    std::shared_ptr<PlatformTrackingDelegateWrapper> platformTrackingDelegateWrapper;
    std::shared_ptr<DeviceMotionDelegateWrapper> deviceMotionDelegateWrapper;
    std::weak_ptr<CameraDelegate> cameraDelegate;
    std::weak_ptr<AnalyticsDelegate> analyticsDelegate;
    std::shared_ptr<AnalyticsManager> analyticsManager;
    std::shared_ptr<Tracking::TrackerDelegates> trackerDelegates;
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider;
    std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> faceFeatureDetectorFactory;
    // Without one from the caller, the process's registered one; with neither the
    // face bit has no tracker.
    Tracking::FaceTrackerMaker faceTrackerMaker;
    Tracking::TrackerOptions trackerOptions;
    TrackingParameters trackingParameters;
    std::shared_ptr<Tracking::DeviceDependentResourceManager> deviceDependentResourceManager;
    std::chrono::steady_clock::time_point lastAnalyticsSubmitTime{};
    // Stages of the analytics submission: how many submissions a stage lasts and the
    // least time between two of them. Only the current stage's interval is read.
    struct AnalyticsSubmitStage {
        std::int32_t count;
        std::chrono::milliseconds interval;
    };
    std::vector<AnalyticsSubmitStage> analyticsSubmitSchedule;
    std::int32_t analyticsSubmitStage = 0;
    std::shared_ptr<IDeviceOrientationAccessor> deviceOrientationAccessor;
    std::string trackingResourcesPath;
    Tracking::TrackingContext imageFrameTrackingContext;
    Tracking::TrackingContext syncUpdateTrackingContext;
};

}  // namespace BV
