#include "Src/Tracking/internal/TrackingManagerImpl.h"

#include "Src/Common/AnalyticsManager.h"
#include "Src/Tracking/NaturalFeature/NaturalFeatureTracker.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"
#include "Src/Tracking/TrackingManager.h"
#include "Src/Tracking/internal/DelegateWrappers.h"
#include "Src/Tracking/internal/TrackingDataCache.h"

namespace BV {

namespace R = TrackingRequirement;

TrackingManagerImpl::TrackingManagerImpl(std::shared_ptr<Experiment::ExperimentProvider> experiments,
                                         std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> detectorFactory,
                                         Tracking::FaceTrackerMaker maker)
    : supportedResolutionArea(Tracking::BaseTracker::getDefaultSupportedResolutionArea()),
      supportedColorspaces(Tracking::BaseTracker::getDefaultSupportedColorspaces()),
      experimentProvider(std::move(experiments)),
      faceFeatureDetectorFactory(std::move(detectorFactory)),
      faceTrackerMaker(maker ? std::move(maker) : Tracking::registeredFaceTrackerMaker()),
      analyticsSubmitSchedule{{1, TrackingManagerConstants::ANALYTICS_SUBMIT_INTERVAL}} {}

TrackingManagerImpl::~TrackingManagerImpl() = default;

void TrackingManagerImpl::initFaceTracker() {
    if (faceTracker || !faceTrackerMaker)
        return;
    TrackingParameters parameters;
    parameters.faceParameters.detectorFactory = faceFeatureDetectorFactory;
    faceTracker = faceTrackerMaker(experimentProvider, parameters);
    if (!faceTracker)
        return;
    if (deviceDependentResourceManager)
        faceTracker->setDeviceDependentResourceManager(deviceDependentResourceManager);
    if (deviceOrientationAccessor)
        faceTracker->setOrientationAccessor(deviceOrientationAccessor);
    if (!trackingResourcesPath.empty())
        faceTracker->setTrackingResourcesPath(trackingResourcesPath);
}

void TrackingManagerImpl::initializeNaturalFeatureTracker() {
    if (naturalFeatureTracker)
        return;
    NaturalFeatureTracker::Parameters parameters;
    parameters.systemOptionC = false;
    parameters.keepAliveSeconds = 1.0f / 15.0f;
    parameters.systemOptionA = true;
    // A photo is tracked on the calling thread: its one frame cannot wait for the worker.
    parameters.asyncDetection =
        trackerOptions.recordingState != Tracking::TrackerOptionsDefaults::PHOTO_RECORDING_STATE;
    parameters.detectionParameter = 50;
    parameters.systemOptionB = true;
    naturalFeatureTracker = std::make_unique<NaturalFeatureTracker>(parameters);
}

TrackingRequirements TrackingManagerImpl::pollTrackingDataContainers(const Timestamp& timestamp, TrackingData& data,
                                                                     TrackingRequirements requirements) {
    if (!trackingInPostCapture)
        return 0;
    if (!trackingDataCache)
        trackingDataCache = std::make_shared<Tracking::TrackingDataCache>();
    TrackingRequirements filled = 0;
    for (TrackingRequirements bit = 1; bit <= R::SKELETON_3D; bit <<= 1) {
        if ((requirements & bit) != 0 &&
            trackingDataCache->canProvideTrackingData(bit, timestamp, trackingParameters)) {
            trackingDataCache->provideTrackingData(data, bit, timestamp);
            filled |= bit;
        }
    }
    return filled;
}

}  // namespace BV
