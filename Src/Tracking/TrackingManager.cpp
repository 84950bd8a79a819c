/*
 * Runs the trackers for camera frames and for separate synchronous updates, through two tracking
 * contexts that share one factory, resource manager and set of host delegates. For a frame,
 * track() first takes results from stored data containers, then crops the image, runs the
 * image-frame context for what is still open, and finally runs the natural-feature tracker, which
 * lives outside the contexts. Which trackers run is decided beforehand by setUseTrackers, with the
 * settings from setTrackingParameters. Each finished frame becomes the previous frame of the next
 * one. Shared state sits in impl_, so setters that concern both contexts must update both.
 */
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
#include "Src/Tracking/internal/TrackingManagerImpl.h"
#include "Src/Tracking/internal/TrackingRegion.h"

#include <cmath>
#include <optional>

namespace BV {

namespace R = TrackingRequirement;

TrackingManager::TrackingManager() : TrackingManager(nullptr, nullptr, ResourcesInitMode{0}) {}

TrackingManager::TrackingManager(std::shared_ptr<Experiment::ExperimentProvider> experiments,
                                 std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> detectorFactory,
                                 ResourcesInitMode mode, Tracking::FaceTrackerMaker faceTrackerMaker)
    : impl_(std::make_unique<TrackingManagerImpl>(std::move(experiments), std::move(detectorFactory),
                                                  std::move(faceTrackerMaker))) {
    // The creator registered below captures this reference. It stays valid because the factory is
    // itself a member of the same heap object.
    TrackingManagerImpl& impl = *impl_;
    impl.cameraInfoTracker = std::make_shared<Tracking::CameraInfo::Tracker>();
    impl.lastTrackingData = std::make_shared<TrackingData>();
    impl.trackerOptions.recordingState = 0;
    impl.deviceDependentResourceManager = std::make_shared<Tracking::DeviceDependentResourceManager>();
    // Without a maker, no creator for the face bit is registered here. With one, mode 0 puts off
    // making the face tracker until the factory is asked for it, and other modes make it at once.
    if (impl.faceTrackerMaker) {
        if (mode != ResourcesInitMode{0})
            impl.initFaceTracker();
        // Every creation of the face bit yields the one face tracker.
        impl.factory.addCreator(R::FACE, [&impl](const TrackingParameters&) -> std::shared_ptr<Tracking::BaseTracker> {
            impl.initFaceTracker();
            return impl.faceTracker;
        });
    }
    // The creator hands out the one camera info tracker that setCameraInfo writes to, so a context
    // that creates it sees the camera set by the host.
    impl.factory.addCreator(R::CAMERA_INFO,
                            [tracker = impl.cameraInfoTracker](const TrackingParameters&) { return tracker; });
    impl.trackerDelegates = std::make_shared<Tracking::TrackerDelegates>();
    // Trackers read the host's delegates from the parameters, also before any are set.
    impl.trackingParameters.trackerDelegates = impl.trackerDelegates;
    impl.imageFrameTrackingContext.deviceDependentResourceManager = impl.deviceDependentResourceManager;
    impl.syncUpdateTrackingContext.deviceDependentResourceManager = impl.deviceDependentResourceManager;
}

void TrackingManager::initFaceTracker() { impl_->initFaceTracker(); }

void TrackingManager::initializeNaturalFeatureTracker() { impl_->initializeNaturalFeatureTracker(); }

TrackingRequirements TrackingManager::pollTrackingDataContainers(const Timestamp& timestamp, TrackingData& data,
                                                                 TrackingRequirements requirements) {
    return impl_->pollTrackingDataContainers(timestamp, data, requirements);
}

// The implementation goes after the resources it holds are released; its
// sync-update context before its image-frame context.
TrackingManager::~TrackingManager() {
    // Must come before the reset: it reaches the camera delegate, the analytics and both contexts
    // through impl_.
    clearAllResources();
    impl_.reset();
}

// The requirement argument is ignored. An existing face tracker gets the path and its answer is
// returned; otherwise the path is kept in impl_, and true means no more than that it was stored.
bool TrackingManager::setTrackingResourcesPath(TrackingRequirements, const std::string& path) {
    if (impl_->faceTracker)
        return impl_->faceTracker->setTrackingResourcesPath(path);
    impl_->trackingResourcesPath = path;
    return true;
}

// The accessor goes either to the face tracker or into impl_, not to both. Once the tracker
// exists, the value in impl_ is no longer updated here.
void TrackingManager::setDeviceOrientationAccessor(const std::shared_ptr<IDeviceOrientationAccessor>& accessor) {
    if (impl_->faceTracker)
        impl_->faceTracker->setOrientationAccessor(accessor);
    else
        impl_->deviceOrientationAccessor = accessor;
}

void TrackingManager::clearOpenGlResources() {
    if (impl_->faceTracker)
        impl_->faceTracker->clearOpenGLResources();
    if (impl_->naturalFeatureTracker)
        impl_->naturalFeatureTracker->clearOpenGlResources();
    // Drops the previous frame as well, so the next track() passes a null previous frame to its
    // context.
    impl_->lastTrackingData.reset();
}

void TrackingManager::setUseTrackers(TrackingRequirements requirements, const Timestamp& timestamp) {
    // Camera info is added to every request, so callers need not ask for it.
    requirements |= R::CAMERA_INFO;
    // The world tracker cannot run over recorded frames with another tracker type.
    if (impl_->trackingInPostCapture && impl_->trackingParameters.slamParameters.trackerType != 0)
        requirements &= ~R::SLAM;
    impl_->imageFrameTrackingContext.setUseTrackers(requirements, impl_->trackingParameters, impl_->factory, timestamp);
    // The natural-feature tracker is not part of the context's tracker map, so its lifetime
    // follows the requested bit here. Leaving the bit out destroys the tracker together with the
    // models registered in it.
    if ((requirements & R::NATURAL_FEATURE) != 0)
        initializeNaturalFeatureTracker();
    else
        impl_->naturalFeatureTracker.reset();
}

// Can drop the tracker but never creates one, unlike setUseTrackers.
void TrackingManager::removeUnusedOptionalTrackers(TrackingRequirements requirements) {
    if ((requirements & R::NATURAL_FEATURE) == 0)
        impl_->naturalFeatureTracker.reset();
}

void TrackingManager::registerNaturalFeatureTrackerModels(const Tracking::NFT::TrackerParams& parameters) {
    // An empty model list returns before the tracker is created, so it does not start one for
    // nothing.
    if (parameters.models.empty())
        return;
    // The next line dereferences the tracker, so this call must leave it set.
    initializeNaturalFeatureTracker();
    impl_->naturalFeatureTracker->registerModels(parameters);
}

// The given parameters replace the held ones as a whole, including the target area and colour
// spaces that updateImageParameters wrote there, so that method has to run again afterwards. The
// delegates and the post-capture flag come from this manager; a caller's own values for them are
// overwritten.
void TrackingManager::setTrackingParameters(TrackingParameters parameters) {
    parameters.updateTrackerOptions(impl_->trackerOptions);
    parameters.trackerDelegates = impl_->trackerDelegates;
    parameters.slamParameters.postCapture = impl_->trackingInPostCapture;
    // Models are registered at once when natural features are among the running trackers;
    // otherwise they are just kept with the parameters. This has to happen before the move below,
    // which gives the parameters away.
    if ((impl_->imageFrameTrackingContext.getTrackersMask() & R::NATURAL_FEATURE) != 0 &&
        !parameters.naturalFeatureParameters.models.empty()) {
        initializeNaturalFeatureTracker();
        impl_->naturalFeatureTracker->registerModels(parameters.naturalFeatureParameters.models);
    }
    impl_->trackingParameters = std::move(parameters);
}

// Finds one image size and one set of colour spaces that suit the running trackers. The area is
// the largest one asked for, with the default as the lower limit: a default of 100 and trackers
// asking for 80 and 300 give 300. The colour spaces are those every tracker accepts, so trackers
// with nothing in common leave the set empty.
void TrackingManager::updateImageParameters() {
    std::uint32_t area = Tracking::BaseTracker::getDefaultSupportedResolutionArea();
    const bool naturalFeatures = (impl_->imageFrameTrackingContext.getTrackersMask() & R::NATURAL_FEATURE) != 0;
    for (const auto& [bit, tracker] : impl_->imageFrameTrackingContext.getTrackerMap())
        if (tracker)
            area = std::max(area, tracker->getSupportedResolutionArea(impl_->trackingParameters));
    // Asked through a static method, because this tracker is not in the map and may not exist yet.
    if (naturalFeatures)
        area = std::max(area, NaturalFeatureTracker::getSupportedResolutionArea(impl_->trackingParameters));
    // The default colour spaces every tracker takes, brought about in place: a frame
    // whose trackers take what the last one's did frees and makes no node.
    const Tracking::ColorSpaceSet& defaults = Tracking::BaseTracker::getDefaultSupportedColorspaces();
    // Map entries without a tracker do not restrict the choice. Natural features, when requested,
    // narrow it to the two spaces named in the return.
    const auto takenByAll = [&](ColorSpace space) {
        for (const auto& [bit, tracker] : impl_->imageFrameTrackingContext.getTrackerMap())
            if (tracker && !tracker->getSupportedColorspaces(impl_->trackingParameters).contains(space))
                return false;
        return !naturalFeatures || space == ColorSpace::Grayscale || space == ColorSpace::RGBY;
    };
    // Erasing what no longer fits and then inserting what is missing leaves exactly the default
    // spaces that pass takenByAll, whatever the set held before.
    std::erase_if(impl_->supportedColorspaces,
                  [&](ColorSpace space) { return !defaults.contains(space) || !takenByAll(space); });
    for (ColorSpace space : defaults)
        if (!impl_->supportedColorspaces.contains(space) && takenByAll(space))
            impl_->supportedColorspaces.insert(space);
    // Written after the loops, so that every tracker above was asked with the same parameters. The
    // results are also held in impl_, where the getters read them.
    impl_->trackingParameters.updateTargetResolutionArea(area);
    impl_->trackingParameters.updateTargetColorSpaces(impl_->supportedColorspaces);
    impl_->supportedResolutionArea = area;
}

void TrackingManager::setCameraInfo(const CameraInfo& cameraInfo) {
    // These four properties decide whether the camera counts as changed. A camera that differs in
    // some other property is treated as the same, and the held one stays.
    const CameraInfo& held = impl_->cameraInfoTracker->cameraInfo();
    if (cameraInfo.type() == held.type() && cameraInfo.size() == held.size() &&
        cameraInfo.inputTransform() == held.inputTransform() &&
        cameraInfo.horizontalFieldOfView() == held.horizontalFieldOfView())
        return;
    impl_->cameraInfoTracker->setCameraInfo(cameraInfo);
}

// Fills data for one frame. The order matters: stored results come first, so that their bits can
// be passed on as satisfied, and the previous frame is replaced after the context has used it. A
// null image is allowed; the context then gets no image and natural features are not tracked.
void TrackingManager::track(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
                            const std::shared_ptr<TrackingData>& data, const Timestamp& timestamp,
                            const ImageProcessingConfigPtr& config) {
    const bool profiling = ProfilingFilter::NativeCPU->isEnabled();
    // The length leaves out the terminating null that sizeof counts.
    ProfilingMarkerScope functionScope(profiling, __PRETTY_FUNCTION__, sizeof(__PRETTY_FUNCTION__) - 1);
    functionScope.begin();
    ProfilingMarkerScope trackScope(profiling, "Track");
    trackScope.begin();
    data->imageProcessingConfig = config;
    data->timestamp = timestamp;
    // Cleared before stored results are fetched, so a reused data object does not carry the flag
    // over from an earlier frame, and a value set later in this call stands.
    data->naturalFeatureTrackingData.isDataAvailable = false;
    const TrackingRequirements requested = impl_->imageFrameTrackingContext.getTrackersMask();
    // setTrackingInPostCapture changes a flag in impl_ alone, so it is passed on to both parameter
    // groups for each frame. deviceMotionParameters must be set, as it is dereferenced here.
    impl_->trackingParameters.slamParameters.postCapture = impl_->trackingInPostCapture;
    impl_->trackingParameters.deviceMotionParameters->hostFlag = impl_->trackingInPostCapture;
    const TrackingRequirements satisfied = impl_->pollTrackingDataContainers(timestamp, *data, requested);

    // The trackers see the cropped region of the frame: a view, never a copy.
    std::optional<ImageObjC> trackingImage;
    std::optional<ImageObjC> naturalFeatureImage;
    if (image) {
        Rect<int> full{0, 0, image->width, image->height};
        const bool dualCamera = config && config->carriesDeviceTrackingData;
        if (dualCamera) {
            // Made before the stereo halving below, so it covers the whole frame. The deallocator
            // does nothing: the pixels still belong to the owner of the image, though this view
            // stays in data after the call.
            data->imageTrackingData.stereoImage = std::make_shared<ImageObjC>(
                *image, full.x, full.y, full.width, full.height, true, ImageBase::doNothingDeallocator);
        }
        // A 720 x 1440 frame is taken as two stacked halves and becomes 720 x 720. A stereoMode of
        // -1 keeps such a tall frame whole.
        if (config && full.height == 2 * full.width && config->stereoMode != -1)
            full.height /= 2;  // stacked stereo halves: the first one
        Rect<int> region = Tracking::trackingRegion(impl_->trackingParameters.cropRect,
                                                    impl_->cameraInfoTracker->cameraInfo().inputTransform(), full);
        // Replaces the crop region by the input size, centred in the right half of the frame. With
        // a width of 2560 and an input width of 1000, half is 1280 and x is 1280 + 140 = 1420. An
        // input wider than the half would start left of it, and the clamp limits the region to the
        // image.
        if (dualCamera) {
            const int half = data->imageTrackingData.stereoImage->width / 2;
            const Size<int> input = config->inputSize;
            region = Tracking::clampRect({half + (half - input.width) / 2, 0, input.width, input.height},
                                         {0, 0, image->width, image->height});
        }
        trackingImage.emplace(*image, region.x, region.y, region.width, region.height, true,
                              ImageBase::doNothingDeallocator);
        // Natural features normally see the uncropped frame; with two cameras they get the same
        // region as the other trackers.
        if (dualCamera)
            full = region;
        naturalFeatureImage.emplace(*image, full.x, full.y, full.width, full.height, true,
                                    ImageBase::doNothingDeallocator);
    }

    // The previous frame may be null, on the first frame after clearOpenGlResources for example.
    // The texture is passed uncropped, in contrast to the image.
    impl_->imageFrameTrackingContext.track(trackingImage ? &*trackingImage : nullptr, texture,
                                           impl_->lastTrackingData.get(), data.get(), satisfied,
                                           impl_->trackingParameters);
    // Runs when the bit was requested, no stored result satisfied it and there is an image to look
    // at.
    if ((requested & R::NATURAL_FEATURE) != 0 && (satisfied & R::NATURAL_FEATURE) == 0 && naturalFeatureImage) {
        ProfilingMarkerScope scope(profiling, "trackNaturalFeature");
        scope.begin();
        trackNaturalFeature(*naturalFeatureImage, data.get(), impl_->trackingParameters);
    }
    // Shares the caller's object, so changes made to it after this call show up in what the next
    // frame sees as its previous one. That includes whatever the cache call below changes.
    impl_->lastTrackingData = data;
    if (impl_->platformTrackingDelegateWrapper)
        impl_->platformTrackingDelegateWrapper->frameTracked();
    if (impl_->trackingInPostCapture && impl_->trackingDataCache)
        impl_->trackingDataCache->fillTrackingData(R::SLAM, *data, impl_->trackingParameters);

    // A steady clock keeps the interval independent of changes to the system time.
    const auto now = std::chrono::steady_clock::now();
    const auto interval =
        impl_->analyticsSubmitSchedule[static_cast<std::size_t>(impl_->analyticsSubmitStage)].interval;
    if (now - impl_->lastAnalyticsSubmitTime > interval) {
        // Set even if the submission finds no delegate or manager, so the next attempt waits for a
        // full interval again.
        impl_->lastAnalyticsSubmitTime = now;
        submitAnalyticsEvents();
    }
}

void TrackingManager::trackNaturalFeature(const ImageObjC& image, TrackingData* data,
                                          const TrackingParameters& parameters) {
    initializeNaturalFeatureTracker();
    impl_->naturalFeatureTracker->trackNaturalFeatures(image, *data, parameters);
}

// Updates data without an image or texture, and with no bit counted as satisfied beforehand. The
// caller supplies the previous frame, and data->timestamp must be set already. The parameters
// serve this call and do not replace those held in impl_.
void TrackingManager::updateTrackingDataSync(TrackingData* data, const TrackingData* previous,
                                             TrackingParameters&& parameters, TrackingRequirements requirements) {
    // Uses the full requirements, while the context below gets just the bits it can update
    // synchronously; trackers that read the camera image still influence the subscription.
    updateCameraStreamSubscription(requirements, parameters);
    parameters.trackerDelegates = impl_->trackerDelegates;
    impl_->syncUpdateTrackingContext.setUseTrackers(requirements & TrackingManagerConstants::SYNC_UPDATE_TRACKERS,
                                                    parameters, impl_->factory, data->timestamp);
    impl_->syncUpdateTrackingContext.track(nullptr, nullptr, previous, data, 0, parameters);
}

void TrackingManager::setIsStartOfReplayInPostCapture(bool value) {
    // Acts on true during post-capture and ignores everything else; passing false does not undo an
    // earlier call.
    if (!impl_->trackingInPostCapture || !value)
        return;
    impl_->imageFrameTrackingContext.handleStartOfReplayInPostCapture();
    impl_->syncUpdateTrackingContext.handleStartOfReplayInPostCapture();
}

// Providers are registered with both contexts, so removal has to reach both as well.
void TrackingManager::addTrackingDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider) {
    impl_->imageFrameTrackingContext.addTrackingDataProvider(provider);
    impl_->syncUpdateTrackingContext.addTrackingDataProvider(provider);
}

void TrackingManager::removeTrackingDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider) {
    impl_->imageFrameTrackingContext.removeTrackingDataProvider(provider);
    impl_->syncUpdateTrackingContext.removeTrackingDataProvider(provider);
}

void TrackingManager::restartRelativeTrackers(const TrackingRequestInfo& info) {
    impl_->imageFrameTrackingContext.restartRelativeTrackers(info);
    impl_->syncUpdateTrackingContext.restartRelativeTrackers(info);
    // Restarted separately, because neither context knows this tracker.
    if (impl_->naturalFeatureTracker)
        impl_->naturalFeatureTracker->restartTracking();
}

// Goes further than restartRelativeTrackers: in post-capture the cached tracking data is discarded
// too.
void TrackingManager::restartTracking(const TrackingRequestInfo& info) {
    restartRelativeTrackers(info);
    if (impl_->trackingInPostCapture && impl_->trackingDataCache)
        impl_->trackingDataCache->reset();
}

// Picks the camera streams from the requirements and subscribes again if the choice changed.
// Without an image reader the default (1, 1, 1, 0) applies. Image readers without stereo or SLAM
// give (1, 1, 0, 1), and stereo with SLAM gives (2, 1, 0, 0).
void TrackingManager::updateCameraStreamSubscription(const TrackingRequirements& requirements,
                                                     const TrackingParameters& parameters) {
    auto camera = impl_->cameraDelegate.lock();
    if (!camera)
        return;
    CameraStreamSubscription subscription;  // the default one: (1, 1, 1, 0)
    const bool readsImage = (requirements & TrackingManagerConstants::CAMERA_IMAGE_READERS) != 0;
    if (readsImage) {
        subscription.streamCount = parameters.isStereoImageRequired() ? 2 : 1;
        subscription.third = 0;
        subscription.fourth = (requirements & R::SLAM) != 0 ? 0 : 1;
    }
    // Called on every synchronous update, so an unchanged choice must leave the running
    // subscription alone.
    if (camera->isCurrentSubscription(subscription))
        return;
    camera->dropSubscription();
    camera->subscribe(subscription);
    if (readsImage && subscription.streamCount == 2)
        BV_LOG_DEBUG("Stereo: Subscribing");
}

// Also called by the destructor. The face tracker is told to clear its resources but is kept,
// whereas the natural-feature tracker is destroyed.
void TrackingManager::clearAllResources() {
    clearOpenGlResources();
    if (impl_->faceTracker)
        impl_->faceTracker->clearAllResources();
    impl_->naturalFeatureTracker.reset();
    // With no requirements the camera goes back to the default subscription, so image streams are
    // no longer requested.
    updateCameraStreamSubscription(0, TrackingParameters{});
    // Pending events are handed over before the contexts are cleared.
    submitAnalyticsEvents();
    impl_->imageFrameTrackingContext.clearAllResources();
    impl_->syncUpdateTrackingContext.clearAllResources();
}

void TrackingManager::setRemoteAssetsDelegate(const std::weak_ptr<RemoteAssetsDelegate>& delegate) {
    impl_->deviceDependentResourceManager->setRemoteAssetsDelegate(delegate);
}

void TrackingManager::prefetchAssets(const std::shared_ptr<RemoteAssetsDelegate>& delegate,
                                     const std::shared_ptr<Experiment::ExperimentProvider>& experiments) {
    // A manager of its own: the requests reach the delegate before any tracking manager exists.
    auto resources = std::make_shared<Tracking::DeviceDependentResourceManager>();
    resources->setRemoteAssetsDelegate(delegate);
    // Nothing is requested if no prefetcher was registered. The resource manager receives the
    // delegate as a weak pointer, so the caller has to keep the delegate alive.
    if (const Tracking::FaceAssetsPrefetcher prefetchFaceAssets = Tracking::registeredFaceAssetsPrefetcher())
        prefetchFaceAssets(resources, experiments);
}

// One new wrapper replaces the old one in three places: here, where track() reports each frame to
// it, and in both contexts.
void TrackingManager::setPlatformTrackingDelegate(std::weak_ptr<PlatformTrackingDelegate> delegate) {
    impl_->platformTrackingDelegateWrapper = std::make_shared<PlatformTrackingDelegateWrapper>(std::move(delegate));
    impl_->imageFrameTrackingContext.platformTrackingDelegate = impl_->platformTrackingDelegateWrapper;
    impl_->syncUpdateTrackingContext.platformTrackingDelegate = impl_->platformTrackingDelegateWrapper;
}

void TrackingManager::setDeviceMotionTrackerDelegate(std::weak_ptr<DeviceMotionTrackerDelegate> delegate) {
    impl_->deviceMotionDelegateWrapper = std::make_shared<DeviceMotionDelegateWrapper>(std::move(delegate));
    // Changes the shared delegates object and not the pointer to it, so trackers that already hold
    // that object reach the new delegate without new parameters. The setters further down work the
    // same way.
    impl_->trackerDelegates->deviceMotionTrackerDelegate = impl_->deviceMotionDelegateWrapper;
}

namespace {
// Yields nullptr if the bit has no entry, the entry has no tracker, or the tracker is of another
// type; dynamic_cast covers the last two. The context keeps ownership, so the pointer must not be
// held after its trackers may have changed.
template <class Manager>
Manager* runningManager(const Tracking::TrackingContext& context, TrackingRequirements bit) {
    const auto& trackers = context.getTrackerMap();
    auto found = trackers.find(bit);
    return found == trackers.end() ? nullptr : dynamic_cast<Manager*>(found->second.get());
}
}  // namespace

// Like the two getters below, looks at the image-frame context alone; a tracker running for
// synchronous updates is not found.
GeoDataManager* TrackingManager::getGeoDataManager() const {
    return runningManager<GeoDataManager>(impl_->imageFrameTrackingContext, TrackingRequirement::GEO_DATA);
}
UserDataManager* TrackingManager::getUserDataManager() const {
    return runningManager<UserDataManager>(impl_->imageFrameTrackingContext, TrackingRequirement::USER_DATA);
}
Avatoon3DDataManager* TrackingManager::getAvatoon3DDataManager() const {
    return runningManager<Avatoon3DDataManager>(impl_->imageFrameTrackingContext, TrackingRequirement::AVATOON_3D);
}

void TrackingManager::setUserDataTrackerDelegate(std::weak_ptr<UserDataTrackerDelegate> delegate) {
    impl_->trackerDelegates->userDataTrackerDelegate = std::move(delegate);
}
void TrackingManager::setGeoDataTrackerDelegate(std::weak_ptr<GeoDataTrackerDelegate> delegate) {
    impl_->trackerDelegates->geoDataTrackerDelegate = std::move(delegate);
}
void TrackingManager::setCompassTrackerDelegate(std::weak_ptr<CompassTrackerDelegate> delegate) {
    impl_->trackerDelegates->compassTrackerDelegate = std::move(delegate);
}
void TrackingManager::setLocationTrackerDelegate(std::weak_ptr<LocationTrackerDelegate> delegate) {
    impl_->trackerDelegates->locationTrackerDelegate = std::move(delegate);
}
void TrackingManager::setAvatoon3DDelegate(std::weak_ptr<Avatoon3DDelegate> delegate) {
    impl_->trackerDelegates->avatoon3DDelegate = std::move(delegate);
}
void TrackingManager::setDebugDelegate(std::weak_ptr<DebugDelegate> delegate) {
    impl_->trackerDelegates->debugDelegate = std::move(delegate);
}

// Each context has its own pointer to the manager, so all three are replaced together. A null
// manager makes submitAnalyticsEvents return early.
void TrackingManager::setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager) {
    impl_->analyticsManager = std::move(manager);
    impl_->imageFrameTrackingContext.analyticsManager = impl_->analyticsManager;
    impl_->syncUpdateTrackingContext.analyticsManager = impl_->analyticsManager;
}

void TrackingManager::submitAnalyticsEvents() {
    auto delegate = impl_->analyticsDelegate.lock();
    // Returning here leaves the collected events in place for a later submission.
    if (!delegate || !impl_->analyticsManager)
        return;
    // Reports before cleaning, since the other order would lose the events.
    delegate->reportTrackingEvents(*impl_->analyticsManager);
    impl_->analyticsManager->cleanTrackingEventsMap();
}

Tracking::Factory& TrackingManager::getFactory() { return impl_->factory; }
const TrackingParameters& TrackingManager::getTrackingParameters() const { return impl_->trackingParameters; }
std::uint32_t TrackingManager::getSupportedResolutionArea() const { return impl_->supportedResolutionArea; }
// Points to the live set, which updateImageParameters edits in place: the pointer stays good for
// the life of the manager, but its contents can change.
const Tracking::ColorSpaceSet* TrackingManager::getSupportedColorspaces() const { return &impl_->supportedColorspaces; }
const CameraInfo& TrackingManager::getCameraInfo() const { return impl_->cameraInfoTracker->cameraInfo(); }
Tracking::TrackerOptions TrackingManager::getTrackerOptions() const { return impl_->trackerOptions; }
// Replaces the options as a whole, while updateTrackerOptions merges into the held ones. Neither
// touches the current tracking parameters; the options are applied in setTrackingParameters.
void TrackingManager::setTrackerOptions(Tracking::TrackerOptions options) { impl_->trackerOptions = options; }
void TrackingManager::updateTrackerOptions(Tracking::TrackerOptions options) { impl_->trackerOptions.merge(options); }
const NaturalFeatureTracker* TrackingManager::getNaturalFeatureTracker() const {
    return impl_->naturalFeatureTracker.get();
}
// Stores the flag and nothing more. setTrackingParameters and track() copy it into the parameters,
// so trackers learn of it with the next of these calls.
void TrackingManager::setTrackingInPostCapture(bool value) { impl_->trackingInPostCapture = value; }
bool TrackingManager::isTrackingInPostCapture() const { return impl_->trackingInPostCapture; }
// Leaves the synchronous context, the natural-feature tracker and the camera subscription
// untouched, unlike clearAllResources.
void TrackingManager::clearImageFrameTrackingContextResources() {
    impl_->imageFrameTrackingContext.clearAllResources();
}
// Refers to the member itself, which is null until the face tracker has been made.
const std::shared_ptr<Tracking::IFaceTracker>& TrackingManager::getFaceTracker() const { return impl_->faceTracker; }
void TrackingManager::setCameraDelegate(std::weak_ptr<CameraDelegate> delegate) {
    impl_->cameraDelegate = std::move(delegate);
}
void TrackingManager::setAnalyticsDelegate(const std::weak_ptr<AnalyticsDelegate>& delegate) {
    impl_->analyticsDelegate = delegate;
}
const std::shared_ptr<Tracking::DeviceDependentResourceManager>& TrackingManager::getDeviceDependentResourceManager()
    const {
    return impl_->deviceDependentResourceManager;
}
const std::shared_ptr<Tracking::TrackerDelegates>& TrackingManager::getTrackerDelegates() const {
    return impl_->trackerDelegates;
}
const Tracking::TrackingContext& TrackingManager::getImageFrameTrackingContext() const {
    return impl_->imageFrameTrackingContext;
}
const Tracking::TrackingContext& TrackingManager::getSyncUpdateTrackingContext() const {
    return impl_->syncUpdateTrackingContext;
}

}  // namespace BV
