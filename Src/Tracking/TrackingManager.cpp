#include "Src/Tracking/TrackingManager.h"

#include "Src/Common/AnalyticsDelegate.h"
#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/internal/DelegateWrappers.h"
#include "Src/Tracking/NaturalFeature/NaturalFeatureTracker.h"
#include "Src/Tracking/ResourceManager/DeviceDependentResourceManager.h"
#include "Src/Tracking/internal/TrackingDataCache.h"
#include "Src/Tracking/internal/TrackingRegion.h"

#include <cmath>
#include <optional>

namespace BV {

namespace R = TrackingRequirement;

TrackingManager::TrackingManager() : TrackingManager(nullptr, nullptr, ResourcesInitMode{0}) {}

TrackingManager::TrackingManager(std::shared_ptr<Experiment::ExperimentProvider> experiments,
                                 std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> detectorFactory,
                                 ResourcesInitMode mode, Tracking::FaceTrackerMaker faceTrackerMaker)
    : lastTrackingData_(std::make_shared<TrackingData>()),
      cameraInfoTracker_(std::make_shared<Tracking::CameraInfo::Tracker>()),
      supportedResolutionArea_(Tracking::BaseTracker::getDefaultSupportedResolutionArea()),
      supportedColorspaces_(Tracking::BaseTracker::getDefaultSupportedColorspaces()),
      trackerDelegates_(std::make_shared<Tracking::TrackerDelegates>()),
      experimentProvider_(std::move(experiments)),
      faceFeatureDetectorFactory_(std::move(detectorFactory)),
      faceTrackerMaker_(faceTrackerMaker ? std::move(faceTrackerMaker) : Tracking::registeredFaceTrackerMaker()),
      deviceDependentResourceManager_(std::make_shared<Tracking::DeviceDependentResourceManager>()) {
    trackerOptions_.recordingState = 0;
    // Trackers read the host's delegates from the parameters, also before any are set.
    parameters_.trackerDelegates = trackerDelegates_;
    if (faceTrackerMaker_) {
        if (mode != ResourcesInitMode{0})
            initFaceTracker();
        // Every creation of the face bit yields the one face tracker.
        factory_.addCreator(R::FACE, [this](const TrackingParameters&) -> std::shared_ptr<Tracking::BaseTracker> {
            initFaceTracker();
            return faceTracker_;
        });
    }
    factory_.addCreator(R::CAMERA_INFO, [tracker = cameraInfoTracker_](const TrackingParameters&) { return tracker; });
    imageFrameTrackingContext_.deviceDependentResourceManager = deviceDependentResourceManager_;
    syncUpdateTrackingContext_.deviceDependentResourceManager = deviceDependentResourceManager_;
}

void TrackingManager::initFaceTracker() {
    if (faceTracker_ || !faceTrackerMaker_)
        return;
    TrackingParameters parameters;
    parameters.faceParameters.detectorFactory = faceFeatureDetectorFactory_;
    faceTracker_ = faceTrackerMaker_(experimentProvider_, parameters);
    if (!faceTracker_)
        return;
    if (deviceDependentResourceManager_)
        faceTracker_->setDeviceDependentResourceManager(deviceDependentResourceManager_);
    if (deviceOrientationAccessor_)
        faceTracker_->setOrientationAccessor(deviceOrientationAccessor_);
    if (!trackingResourcesPath_.empty())
        faceTracker_->setTrackingResourcesPath(trackingResourcesPath_);
}

bool TrackingManager::setTrackingResourcesPath(TrackingRequirements, const std::string& path) {
    if (faceTracker_)
        return faceTracker_->setTrackingResourcesPath(path);
    trackingResourcesPath_ = path;
    return true;
}

void TrackingManager::setDeviceOrientationAccessor(const std::shared_ptr<IDeviceOrientationAccessor>& accessor) {
    if (faceTracker_)
        faceTracker_->setOrientationAccessor(accessor);
    else
        deviceOrientationAccessor_ = accessor;
}

void TrackingManager::clearOpenGlResources() {
    if (faceTracker_)
        faceTracker_->clearOpenGLResources();
    if (naturalFeatureTracker_)
        naturalFeatureTracker_->clearOpenGlResources();
    lastTrackingData_.reset();
}

TrackingManager::~TrackingManager() { clearAllResources(); }

void TrackingManager::setUseTrackers(TrackingRequirements requirements, const Timestamp& timestamp) {
    requirements |= R::CAMERA_INFO;
    // The world tracker cannot run over recorded frames with another tracker type.
    if (trackingInPostCapture_ && parameters_.slamParameters.trackerType != 0)
        requirements &= ~R::SLAM;
    imageFrameTrackingContext_.setUseTrackers(requirements, parameters_, factory_, timestamp);
    if ((requirements & R::NATURAL_FEATURE) != 0)
        initializeNaturalFeatureTracker();
    else
        naturalFeatureTracker_.reset();
}

void TrackingManager::removeUnusedOptionalTrackers(TrackingRequirements requirements) {
    if ((requirements & R::NATURAL_FEATURE) == 0)
        naturalFeatureTracker_.reset();
}

void TrackingManager::initializeNaturalFeatureTracker() {
    if (naturalFeatureTracker_)
        return;
    NaturalFeatureTracker::Parameters parameters;
    parameters.systemOptionC = false;
    parameters.keepAliveSeconds = 1.0f / 15.0f;
    parameters.systemOptionA = true;
    // A photo is tracked on the calling thread: its one frame cannot wait for the worker.
    parameters.asyncDetection =
        trackerOptions_.recordingState != Tracking::TrackerOptionsDefaults::PHOTO_RECORDING_STATE;
    parameters.detectionParameter = 50;
    parameters.systemOptionB = true;
    naturalFeatureTracker_ = std::make_unique<NaturalFeatureTracker>(parameters);
}

void TrackingManager::registerNaturalFeatureTrackerModels(const Tracking::NFT::TrackerParams& trackerParams) {
    if (trackerParams.models.empty())
        return;
    initializeNaturalFeatureTracker();
    naturalFeatureTracker_->registerModels(trackerParams);
}

void TrackingManager::setTrackingParameters(const TrackingParameters& parameters) {
    parameters_ = parameters;
    completeTrackingParameters();
}

void TrackingManager::setTrackingParameters(TrackingParameters&& parameters) {
    parameters_ = std::move(parameters);
    completeTrackingParameters();
}

void TrackingManager::completeTrackingParameters() {
    parameters_.updateTrackerOptions(trackerOptions_);
    parameters_.trackerDelegates = trackerDelegates_;
    parameters_.slamParameters.postCapture = trackingInPostCapture_;
    if ((imageFrameTrackingContext_.getTrackersMask() & R::NATURAL_FEATURE) != 0 &&
        !parameters_.naturalFeatureParameters.models.empty()) {
        initializeNaturalFeatureTracker();
        naturalFeatureTracker_->registerModels(parameters_.naturalFeatureParameters);
    }
}

void TrackingManager::updateImageParameters() {
    std::uint32_t area = Tracking::BaseTracker::getDefaultSupportedResolutionArea();
    const bool naturalFeatures = (imageFrameTrackingContext_.getTrackersMask() & R::NATURAL_FEATURE) != 0;
    for (const auto& [bit, tracker] : imageFrameTrackingContext_.getTrackerMap())
        if (tracker)
            area = std::max(area, tracker->getSupportedResolutionArea(parameters_));
    if (naturalFeatures)
        area = std::max(area, NaturalFeatureTracker::getSupportedResolutionArea(parameters_));
    // The default colour spaces every tracker takes, brought about in place: a frame
    // whose trackers take what the last one's did frees and makes no node.
    const Tracking::ColorSpaceSet& defaults = Tracking::BaseTracker::getDefaultSupportedColorspaces();
    const auto takenByAll = [&](ColorSpace space) {
        for (const auto& [bit, tracker] : imageFrameTrackingContext_.getTrackerMap())
            if (tracker && !tracker->getSupportedColorspaces(parameters_).contains(space))
                return false;
        return !naturalFeatures || space == ColorSpace::Grayscale || space == ColorSpace::RGBY;
    };
    std::erase_if(supportedColorspaces_,
                  [&](ColorSpace space) { return !defaults.contains(space) || !takenByAll(space); });
    for (ColorSpace space : defaults)
        if (!supportedColorspaces_.contains(space) && takenByAll(space))
            supportedColorspaces_.insert(space);
    parameters_.updateTargetResolutionArea(area);
    parameters_.updateTargetColorSpaces(supportedColorspaces_);
    supportedResolutionArea_ = area;
}

void TrackingManager::setCameraInfo(const CameraInfo& cameraInfo) {
    const CameraInfo& held = cameraInfoTracker_->cameraInfo();
    if (cameraInfo.type() == held.type() && cameraInfo.size() == held.size() &&
        cameraInfo.inputTransform() == held.inputTransform() &&
        cameraInfo.horizontalFieldOfView() == held.horizontalFieldOfView())
        return;
    cameraInfoTracker_->setCameraInfo(cameraInfo);
}

void TrackingManager::track(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
                            const std::shared_ptr<TrackingData>& data, const Timestamp& timestamp,
                            const ImageProcessingConfigPtr& config) {
    const bool profiling = ProfilingFilter::NativeCPU->isEnabled();
    ProfilingMarkerScope functionScope(profiling, __PRETTY_FUNCTION__, sizeof(__PRETTY_FUNCTION__) - 1);
    functionScope.begin();
    ProfilingMarkerScope trackScope(profiling, "Track");
    trackScope.begin();
    data->imageProcessingConfig = config;
    data->timestamp = timestamp;
    data->naturalFeatureTrackingData.isDataAvailable = false;
    const TrackingRequirements requested = imageFrameTrackingContext_.getTrackersMask();
    parameters_.slamParameters.postCapture = trackingInPostCapture_;
    parameters_.deviceMotionParameters.hostFlag = trackingInPostCapture_;
    const TrackingRequirements satisfied = pollTrackingDataContainers(timestamp, *data, requested);

    // The trackers see the cropped region of the frame: a view, never a copy.
    std::optional<ImageObjC> trackingImage;
    std::optional<ImageObjC> naturalFeatureImage;
    if (image) {
        Rect<int> full{0, 0, image->width, image->height};
        const bool dualCamera = config && config->carriesDeviceTrackingData;
        if (dualCamera) {
            data->imageTrackingData.stereoImage = std::make_shared<ImageObjC>(
                *image, full.x, full.y, full.width, full.height, true, ImageBase::doNothingDeallocator);
        }
        if (config && full.height == 2 * full.width && config->stereoMode != -1)
            full.height /= 2;  // stacked stereo halves: the first one
        Rect<int> region =
            Tracking::trackingRegion(parameters_.cropRect, cameraInfoTracker_->cameraInfo().inputTransform(), full);
        if (dualCamera) {
            const int half = data->imageTrackingData.stereoImage->width / 2;
            const Size<int> input = config->inputSize;
            region = Tracking::clampRect({half + (half - input.width) / 2, 0, input.width, input.height},
                                         {0, 0, image->width, image->height});
        }
        trackingImage.emplace(*image, region.x, region.y, region.width, region.height, true,
                              ImageBase::doNothingDeallocator);
        if (dualCamera)
            full = region;
        naturalFeatureImage.emplace(*image, full.x, full.y, full.width, full.height, true,
                                    ImageBase::doNothingDeallocator);
    }

    imageFrameTrackingContext_.track(trackingImage ? &*trackingImage : nullptr, texture, lastTrackingData_.get(),
                                     data.get(), satisfied, parameters_);
    if ((requested & R::NATURAL_FEATURE) != 0 && (satisfied & R::NATURAL_FEATURE) == 0 && naturalFeatureImage) {
        ProfilingMarkerScope scope(profiling, "trackNaturalFeature");
        scope.begin();
        trackNaturalFeature(*naturalFeatureImage, data.get(), parameters_);
    }
    lastTrackingData_ = data;
    if (platformTrackingDelegateWrapper_)
        platformTrackingDelegateWrapper_->frameTracked();
    if (trackingInPostCapture_ && trackingDataCache_)
        trackingDataCache_->fillTrackingData(R::SLAM, *data, parameters_);

    const auto now = std::chrono::steady_clock::now();
    const auto interval = analyticsSubmitSchedule_[static_cast<std::size_t>(analyticsSubmitStage_)].interval;
    if (now - lastAnalyticsSubmitTime_ > interval) {
        lastAnalyticsSubmitTime_ = now;
        submitAnalyticsEvents();
    }
}

void TrackingManager::trackNaturalFeature(const ImageObjC& image, TrackingData* data,
                                          const TrackingParameters& parameters) {
    initializeNaturalFeatureTracker();
    naturalFeatureTracker_->trackNaturalFeatures(image, *data, parameters);
}

void TrackingManager::updateTrackingDataSync(TrackingData* data, const TrackingData* previous,
                                             TrackingParameters&& parameters, TrackingRequirements requirements) {
    updateCameraStreamSubscription(requirements, parameters);
    parameters.trackerDelegates = trackerDelegates_;
    syncUpdateTrackingContext_.setUseTrackers(requirements & TrackingManagerConstants::SYNC_UPDATE_TRACKERS, parameters,
                                              factory_, data->timestamp);
    syncUpdateTrackingContext_.track(nullptr, nullptr, previous, data, 0, parameters);
}

void TrackingManager::setIsStartOfReplayInPostCapture(bool value) {
    if (!trackingInPostCapture_ || !value)
        return;
    imageFrameTrackingContext_.handleStartOfReplayInPostCapture();
    syncUpdateTrackingContext_.handleStartOfReplayInPostCapture();
}

TrackingRequirements TrackingManager::pollTrackingDataContainers(const Timestamp& timestamp, TrackingData& data,
                                                                 TrackingRequirements requirements) {
    if (!trackingInPostCapture_)
        return 0;
    if (!trackingDataCache_)
        trackingDataCache_ = std::make_shared<Tracking::TrackingDataCache>();
    TrackingRequirements filled = 0;
    for (TrackingRequirements bit = 1; bit <= R::SKELETON_3D; bit <<= 1) {
        if ((requirements & bit) != 0 && trackingDataCache_->canProvideTrackingData(bit, timestamp, parameters_)) {
            trackingDataCache_->provideTrackingData(data, bit, timestamp);
            filled |= bit;
        }
    }
    return filled;
}

void TrackingManager::addTrackingDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider) {
    imageFrameTrackingContext_.addTrackingDataProvider(provider);
    syncUpdateTrackingContext_.addTrackingDataProvider(provider);
}

void TrackingManager::removeTrackingDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider) {
    imageFrameTrackingContext_.removeTrackingDataProvider(provider);
    syncUpdateTrackingContext_.removeTrackingDataProvider(provider);
}

void TrackingManager::restartRelativeTrackers(const TrackingRequestInfo& info) {
    imageFrameTrackingContext_.restartRelativeTrackers(info);
    syncUpdateTrackingContext_.restartRelativeTrackers(info);
    if (naturalFeatureTracker_)
        naturalFeatureTracker_->restartTracking();
}

void TrackingManager::restartTracking(const TrackingRequestInfo& info) {
    restartRelativeTrackers(info);
    if (trackingInPostCapture_ && trackingDataCache_)
        trackingDataCache_->reset();
}

void TrackingManager::updateCameraStreamSubscription(const TrackingRequirements& requirements,
                                                     const TrackingParameters& parameters) {
    auto camera = cameraDelegate_.lock();
    if (!camera)
        return;
    CameraStreamSubscription subscription;  // the default one: (1, 1, 1, 0)
    const bool readsImage = (requirements & TrackingManagerConstants::CAMERA_IMAGE_READERS) != 0;
    if (readsImage) {
        subscription.streamCount = parameters.isStereoImageRequired() ? 2 : 1;
        subscription.third = 0;
        subscription.fourth = (requirements & R::SLAM) != 0 ? 0 : 1;
    }
    if (camera->isCurrentSubscription(subscription))
        return;
    camera->dropSubscription();
    camera->subscribe(subscription);
    if (readsImage && subscription.streamCount == 2)
        BV_LOG_DEBUG("Stereo: Subscribing\n");
}

void TrackingManager::clearAllResources() {
    clearOpenGlResources();
    if (faceTracker_)
        faceTracker_->clearAllResources();
    naturalFeatureTracker_.reset();
    updateCameraStreamSubscription(0, TrackingParameters{});
    submitAnalyticsEvents();
    imageFrameTrackingContext_.clearAllResources();
    syncUpdateTrackingContext_.clearAllResources();
}

void TrackingManager::setRemoteAssetsDelegate(const std::weak_ptr<RemoteAssetsDelegate>& delegate) {
    deviceDependentResourceManager_->setRemoteAssetsDelegate(delegate);
}

void TrackingManager::prefetchAssets(const std::shared_ptr<RemoteAssetsDelegate>& delegate,
                                     const std::shared_ptr<Experiment::ExperimentProvider>& experiments) {
    if (!delegate)
        return;
    // A manager of its own: the requests reach the delegate before any tracking manager exists.
    auto resources = std::make_shared<Tracking::DeviceDependentResourceManager>();
    resources->setRemoteAssetsDelegate(delegate);
    if (const Tracking::FaceAssetsPrefetcher prefetchFaceAssets = Tracking::registeredFaceAssetsPrefetcher())
        prefetchFaceAssets(resources, experiments);
    for (const Tracking::ResourceRequest& request : Tracking::remoteTrackingResources())
        resources->tryGetResource(request);
}

void TrackingManager::setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) {
    platformTrackingDelegateWrapper_ = std::make_shared<PlatformTrackingDelegateWrapper>(std::move(delegate));
    imageFrameTrackingContext_.platformTrackingDelegate = platformTrackingDelegateWrapper_;
    syncUpdateTrackingContext_.platformTrackingDelegate = platformTrackingDelegateWrapper_;
}

void TrackingManager::setDeviceMotionTrackerDelegate(std::weak_ptr<DeviceMotionTrackerDelegate> delegate) {
    deviceMotionDelegateWrapper_ = std::make_shared<DeviceMotionDelegateWrapper>(std::move(delegate));
    trackerDelegates_->deviceMotionTrackerDelegate = deviceMotionDelegateWrapper_;
}

namespace {
template <class Manager>
Manager* runningManager(const Tracking::TrackingContext& context, TrackingRequirements bit) {
    const auto& trackers = context.getTrackerMap();
    auto found = trackers.find(bit);
    return found == trackers.end() ? nullptr : dynamic_cast<Manager*>(found->second.get());
}
}  // namespace

GeoDataManager* TrackingManager::getGeoDataManager() const {
    return runningManager<GeoDataManager>(imageFrameTrackingContext_, TrackingRequirement::GEO_DATA);
}
UserDataManager* TrackingManager::getUserDataManager() const {
    return runningManager<UserDataManager>(imageFrameTrackingContext_, TrackingRequirement::USER_DATA);
}
Avatoon3DDataManager* TrackingManager::getAvatoon3DDataManager() const {
    return runningManager<Avatoon3DDataManager>(imageFrameTrackingContext_, TrackingRequirement::AVATOON_3D);
}

void TrackingManager::setUserDataTrackerDelegate(std::weak_ptr<UserDataTrackerDelegate> delegate) {
    trackerDelegates_->userDataTrackerDelegate = std::move(delegate);
}
void TrackingManager::setGeoDataTrackerDelegate(std::weak_ptr<GeoDataTrackerDelegate> delegate) {
    trackerDelegates_->geoDataTrackerDelegate = std::move(delegate);
}
void TrackingManager::setCompassTrackerDelegate(std::weak_ptr<CompassTrackerDelegate> delegate) {
    trackerDelegates_->compassTrackerDelegate = std::move(delegate);
}
void TrackingManager::setLocationTrackerDelegate(std::weak_ptr<LocationTrackerDelegate> delegate) {
    trackerDelegates_->locationTrackerDelegate = std::move(delegate);
}
void TrackingManager::setAvatoon3DDelegate(std::weak_ptr<Avatoon3DDelegate> delegate) {
    trackerDelegates_->avatoon3DDelegate = std::move(delegate);
}
void TrackingManager::setDebugDelegate(std::weak_ptr<DebugDelegate> delegate) {
    trackerDelegates_->debugDelegate = std::move(delegate);
}

void TrackingManager::setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager) {
    analyticsManager_ = std::move(manager);
    imageFrameTrackingContext_.analyticsManager = analyticsManager_;
    syncUpdateTrackingContext_.analyticsManager = analyticsManager_;
}

void TrackingManager::submitAnalyticsEvents() {
    auto delegate = analyticsDelegate_.lock();
    if (!delegate || !analyticsManager_)
        return;
    delegate->reportTrackingEvents(*analyticsManager_);
    analyticsManager_->cleanTrackingEventsMap();
}

}  // namespace BV
