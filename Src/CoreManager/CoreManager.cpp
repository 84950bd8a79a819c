/*
 * Drives the engine's frame: it prepares the camera picture, tracks it and draws the active lenses
 * over it. processFrame waits for tracking still under way, preprocesses the input, gives the
 * trackers the frame's requirements and parameters, and then tracks. render advances the engine
 * clock, takes the tracking data, applies the lenses and post-processes their output;
 * processFrameToTexture runs both in a row. The methods share one CoreManagerImpl, and lambdas
 * handed to the tracking controller reach the tracking manager, at once or on the tracking thread.
 * initialiseCoreManager has to run before a CoreManager is made.
 */
#include "Src/CoreManager/CoreManager.h"

#include "Src/Common/LibraryStartUp.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/OpenGL/GLProfilingScope.h"

#include "Src/Category/CategoryManager.h"
#include "Src/Common/AnalyticsManager.h"
#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/CameraInfo.h"
#include "Src/Common/DeviceProperties.h"
#include "Src/Common/AudioDelegate.h"
#include "Src/CoreManager/AudioAnalysisManager.h"
#include "Src/CoreManager/ContextProviders/ObjectDetectionService.h"
#include "Src/CoreManager/ContextProviders/SegmentationService.h"
#include "Src/Audio/AudioProcessor/AudioProcessor.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/Experiment.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Log.h"
#include "Src/Common/Base/BlockRecycler.h"
#include "Src/Common/Base/Span.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "Src/Common/TimeMachine.h"
#include "Src/CoreManager/internal/FrameLimiter.h"
#include "Src/CoreManager/internal/MetadataRecording.h"
#include "Src/CoreManager/internal/PrefetchRemoteAssetsDelegate.h"
#include "Src/CoreManager/internal/RectTransformPoints.h"
#include "Src/Image/GPUConverters/NV212RGBConvertor.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Infrastructure/ScreenRegionSystem.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Common/CryptographyDelegate.h"
#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/EffectsManager.h"
#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/OpenGLDraw.h"
#include "Src/CoreManager/TextureProcessors/TextureProcessorProvider.h"
#include "Src/OpenGL/Textures/PlatformTextures.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceOnImageTracker.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/Tracker.h"
#include "Src/Tracking/HostDelegates.h"
#include "Src/Tracking/TrackingManagerController.h"
#include "Src/Tracking/TrackingManager.h"
#include "Src/Tracking/TrackingRequirements.h"
// After the face tracker's headers, which name the camera information type unqualified.
#include "Src/CoreManager/internal/TrackingImageReadBack.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <mutex>
#include <set>

namespace BV {

namespace {

// The frame's stages, seen by the performance statistics while one of their filters is on.
bool stageProfiling() {
    // Asked anew for each profiling scope, so a filter that is switched on while the engine runs
    // takes effect from the next stage.
    return ProfilingFilter::ProductionPerformanceCPU->isEnabled() || ProfilingFilter::RegressionMonitoring->isEnabled();
}
namespace Experiments {
// The second text of each parameter is the value that holds when the experiment provider gives
// none. Without experiments tracking is therefore synchronous, the frame limit is 2 and lenses
// asked for asynchronously load asynchronously.
constexpr const char* ASYNC_TRACKING = "VISTREL_PROCESSING_ASYNC_TRACKING";
constexpr Experiment::Parameter ASYNC_TRACKING_ENABLED{"async_tracking_enabled", "false"};
constexpr const char* FRAME_LIMITER = "VISTREL_PROCESSING_FRAME_LIMITER";
constexpr Experiment::Parameter FRAMES_LIMIT{"frames_limit", "2"};
constexpr const char* SYNC_LOADING = "VISTREL_SYNC_ASYNC_AB_TEST_V0";
constexpr Experiment::Parameter SYNC{"sync", "false"};
}  // namespace Experiments

// A frame that forces the tracker options lowers the tracking mode to precise (0) and
// sets the precise-detection flag; the other two modes and the recording state stay.
constexpr Tracking::TrackerOptions FORCED_TRACKER_OPTIONS{2, 2, 0, Tracking::TrackerOptionsDefaults::NO_RECORDING_STATE,
                                                          true};
// The device description's version for the frames of a tracking device.
constexpr std::uint64_t DEVICE_DESCRIPTION_VERSION = 1;

// Fixed for the process by the first core manager.
std::int32_t processTrackingRunMode(const CoreManagerConfig& config, bool experimentFlag) {
    // The host's configured mode goes before the experiment's flag, and call_once keeps the first
    // answer. A second core manager in the same process whose configuration names another mode
    // still gets the first one's, and two made at the same time wait for a single decision.
    static std::once_flag once;
    static std::int32_t mode = 0;
    std::call_once(once, [&] { mode = config.trackingRunMode.value_or(experimentFlag ? 1 : 0); });
    return mode;
}

// Reads the frame limit as a whole decimal number. The text 3 gives 3, while 3x is refused,
// because the parse stops at the x before the end of the text. An empty text gives -1 quietly; an
// unreadable or overflowing one gives -1 with an error in the log. A negative number is passed on
// as it stands.
std::int32_t framesLimitFrom(const Experiment::ExperimentProvider* provider) {
    std::string text = Experiment::getStringOrDefault(provider, Experiments::FRAME_LIMITER, Experiments::FRAMES_LIMIT);
    if (text.empty())
        return -1;
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        BV_LOG_ERROR("Invalid experiment value %s for experiment %s", text.c_str(), Experiments::FRAME_LIMITER);
        return -1;
    }
    return value;
}

// The tracking framework makes the face tracker, and prefetches its assets,
// through what the engine's core registers.
void registerFaceTracking() {
    // Runs as part of initialiseCoreManager, so both entries are in place before a CoreManager
    // builds its tracking controller and before prefetchAssets is let through.
    Tracking::registerFaceTrackerMaker(&Tracking::Face::makeFaceTracker);
    Tracking::registerFaceAssetsPrefetcher(&Tracking::Face::Tracker::prefetchAssets);
}

// A lens that turns off stops the engine's keyword detection.
void registerKeywordDetectionStop() {
    ComplexEffect::registerKeywordDetectionStop([](AudioAnalysisManager& manager) { manager.stopKeywordDetection(); });
}

// A frame buffer from FrameBuffer::create is given back through FrameBuffer::remove, so the shared
// pointer carries that as its deleter in place of a plain delete.
std::shared_ptr<FrameBuffer> sharedFrameBuffer(int width, int height) {
    return std::shared_ptr<FrameBuffer>(FrameBuffer::create(width, height, false),
                                        [](FrameBuffer* frameBuffer) { FrameBuffer::remove(frameBuffer); });
}
}  // namespace

namespace StartUp {

// vistrel_core_manager's initialiser, called by the start-up of every program that links
// it: the engine's choice of back ends, trackers and services among the libraries below.
void initialiseCoreManager() {
    // Lens scenes draw through the OpenGL back end; a lens that declares Metal draws through
    // Vulkan, whose device is looked for only when such a lens asks for it.
    Diorel::Rendering::OpenGL::GLResolver::registerBackEnd();
    Diorel::Rendering::MtlContext::registerWithSceneFramework();
    Diorel::DiorelContext::registerMtlResolverFactory([]() -> std::shared_ptr<Diorel::Resolver> {
        // Asked when the factory runs and not at registration. A null resolver tells the caller
        // that this back end cannot be had on the device.
        if (!Diorel::Rendering::MtlResolver::isAvailable())
            return nullptr;
        return std::make_shared<Diorel::Rendering::MtlResolver>();
    });
    // Scenes' segmentation systems register their models with the engine's provider.
    installSegmentationService();
    // Object detector components read the engine's object-detection provider.
    installObjectDetectionService();
    // The tracking manager's face entry makes the face tracker; picked pictures get one of
    // their own for their face.
    registerFaceTracking();
    registerKeywordDetectionStop();
    Tracking::Face::registerFaceOnImageTracker();
    // Comes last, so the name is reported once the registrations above are done. The constructor
    // and prefetchAssets require this same name, so the three texts must change together.
    libraryInitialised("vistrel_core_manager");
}

}  // namespace StartUp

// The state that CoreManager's methods share, with the frame helpers that need nothing beyond it.
// The two recording fields are atomic and the remote assets delegate has a mutex; the other
// members have no guard of their own, so code queued for the tracking thread should be given
// copies of what it needs from them.
class CoreManagerImpl {
public:
    // The selected camera of the latest frame. processFrame sets it before tracking, because
    // buildTrackingData takes the tracked picture's size from it.
    CameraInfo cameraInfo;
    // These three serve RGBA and BGRA images that come without a texture. The loader texture has
    // the image's own size; the frame buffer and the oriented texture have the size after the
    // camera's turn.
    std::shared_ptr<FrameBuffer> rgbaLoaderFrameBuffer;
    std::shared_ptr<TextureBase> orientedRgbaTexture;
    std::shared_ptr<TextureBase> rgbaLoaderTexture;
    // Made on the first NV21 conversion.
    std::shared_ptr<NV212RGBConvertor> nv21Convertor;
    // The device processors around the lenses, one per distinct configuration; made on first use.
    std::unique_ptr<TextureProcessorProvider> textureProcessorCache;
    // The cache owns the processor, so the plain pointer is good until clearOpenGLResources drops
    // the cache. Ask again for each frame rather than keep it; the next request builds the cache
    // anew.
    TextureProcessor* textureProcessorFor(const ImageProcessingConfig& config) {
        if (!textureProcessorCache)
            textureProcessorCache = std::make_unique<TextureProcessorProvider>();
        return textureProcessorCache->getTextureProcessor(config);
    }
    // The state last set, whether or not the lenses have been told of it yet. getFramesDelay reads
    // it.
    std::atomic<std::uint8_t> recordingState{0};
    // A state waiting for the next render: the low byte is the state and bit 0x100 says that there
    // is one. The bit is needed because state 0 is a state too: waiting, it is stored as 0x100,
    // while plain 0 means that nothing waits.
    std::atomic<std::uint16_t> pendingRecordingState{0};
    EffectsManager effectsManager;
    // Lives as long as the engine; lenses and the analysis reach it weakly.
    std::shared_ptr<Audio::AudioProcessor> audioProcessor = std::make_shared<Audio::AudioProcessor>();
    // The frame's audio level and keywords; the effects manager holds it weakly.
    std::shared_ptr<AudioAnalysisManager> audioAnalysisManager = std::make_shared<AudioAnalysisManager>();
    // Retained by the constructor and released by the destructor. When the host gave none, the
    // first makeCurrent supplies the engine's own.
    OpenGL::Context glContext = nullptr;
    OpenGLHelpers::FrameLimiter frameLimiter;
    std::shared_ptr<Tracking::ManagerController> trackingController;
    // A frame that comes as a texture only reaches the trackers read back from the GPU.
    std::unique_ptr<TrackingImageReadBack> readBack;
    // Frames a read-back may lag behind while tracking runs on its own thread.
    const std::int32_t framesDelay = 1;
    // Ordered by owner and not by address, so an entry keeps its place after its consumer has died
    // and can still be found and erased. Adding the same consumer twice leaves one entry.
    std::set<std::weak_ptr<TrackingDataConsumer>, std::owner_less<std::weak_ptr<TrackingDataConsumer>>>
        trackingDataConsumers;
    Rect<float> cropRectangle{0, 0, 1, 1};
    // The mask of trackers from the latest settings update, or from the latest render with
    // predicted data. needsReadBack decides by it, so it has to be set before the frame's input is
    // built.
    std::uint32_t previousTrackingRequirements = 0;
    // The frame's tracking parameters are rebuilt in place from the defaults each frame,
    // so their sets and maps keep their storage.
    // The camera frame's wrapper is kept: the texture that comes back every frame is
    // not wrapped anew. Lenses may still hold last frame's input, so a wrapper is only
    // handed out again unchanged (same texture, upright), never rewritten.
    std::shared_ptr<TextureWithTransform> cameraInput;

    // Three things must hold for the kept wrapper to be reused: it still has a texture, that
    // texture is the one passed in, and its transform is still the identity. Otherwise a new
    // wrapper takes its place here, and whoever holds the old one keeps it unchanged.
    std::shared_ptr<TextureWithTransform> wrapCameraTexture(const std::shared_ptr<TextureBase>& texture) {
        if (cameraInput && cameraInput->texture && cameraInput->texture->getEngineTexture() == texture &&
            TextureWithTransform::isIdentity(cameraInput->transform))
            return cameraInput;
        cameraInput = std::make_shared<TextureWithTransform>(texture);
        return cameraInput;
    }
    // The size of the latest frame that reached the trackers as a CPU image. Frames that come as
    // textures leave it alone, and clearAllResources sets it back to 0 by 0.
    Size<int> lastImageSize{0, 0};
    // Bits that getActiveTrackingRequirements strikes from its result, whoever asked for them.
    std::uint32_t excludedTrackingRequirements = 0;
    std::unique_ptr<CategoryManager> categoryManager;
    std::shared_ptr<AnalyticsManager> analyticsManager;
    std::shared_ptr<BrevantCoreContext> sharedContext;
    // Made once and handed to the effects manager in the constructor. A later
    // setCryptographyDelegate changes just the host delegate inside this object, so it need not be
    // handed out again.
    std::shared_ptr<CryptographyDelegate> cryptographyDelegate = std::make_shared<CryptographyDelegate>();
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider;
    std::weak_ptr<UriDelegate> uriDelegate;
    std::weak_ptr<RemoteAssetsDelegate> remoteAssetsDelegate;
    std::mutex remoteAssetsDelegateMutex;  // also read by the hand-over on the tracking thread
    std::weak_ptr<MetadataRecording::MetadataRecordingDelegate> metadataRecordingDelegate;
    std::weak_ptr<MetadataRecording::MetadataPlaybackDelegate> metadataPlaybackDelegate;
    std::shared_ptr<MetadataRecording::MetadataRecorder> metadataRecorder;
    std::shared_ptr<MetadataRecording::MetadataPlayer> metadataPlayer;
    // With the type None a recorder and a player are still created. The code that uses them relies
    // on that and does not test the pointers.
    MetadataRecording::MetadataRecordingType metadataRecordingType = MetadataRecording::MetadataRecordingType::None;
    MetadataRecording::MetadataRecordingType metadataPlaybackType = MetadataRecording::MetadataRecordingType::None;
    // When this is on, a frame whose timestamp the controller's current result already carries is
    // drawn from that result and not tracked a second time.
    bool trackingDataCachingByTimestamp = false;

    void makeCurrent() { OpenGL::createOrSetOpenGLContext(glContext, nullptr); }

    // How many frames a picture read back from the GPU may lag behind its frame. Recording states
    // 1 and 3, and tracking that does not run on its own thread, allow no lag. Otherwise it is one
    // less than framesDelay: the present value 1 gives max(0, 0) = 0, and a value of 3 would give
    // 2.
    std::int32_t getFramesDelay() const {
        const std::uint8_t state = recordingState.load();
        if (state == 1 || state == 3 ||
            trackingController->getEffectiveRunMode() != Tracking::ManagerController::Asynchronous)
            return 0;
        return std::max(framesDelay - 1, 0);
    }

    void clearTextureReadingQueue() { readBack->clearQueue(); }

    // The frame as the trackers get it: the CPU image when there is one (copied when it is
    // tracked on the tracking thread), else a picture read back from the texture when an
    // active requirement reads pictures, else the texture.
    Tracking::ManagerController::TrackingInputFuture buildInputForTracking(const ImageObjC* image,
                                                                           const SharedTexture& texture,
                                                                           const Timestamp& timestamp,
                                                                           SharedTexture sourceTexture,
                                                                           const ImageProcessingConfigPtr& config) {
        Tracking::ManagerController& controller = *trackingController;
        if (image) {
            // The caller's image, not owned: no control block to make every frame.
            std::shared_ptr<const ImageObjC> held(std::shared_ptr<const ImageObjC>(), image);
            // The pointer made above owns nothing, so it is good only while the caller's image
            // lives. Tracking on its own thread may read the image after this call has returned,
            // so there it is replaced by a deep copy that the input owns.
            if (controller.getEffectiveRunMode() == Tracking::ManagerController::Asynchronous)
                held.reset(image->clone(true));
            return readyInput({std::move(held), texture, timestamp, std::move(sourceTexture), config});
        }
        // A frame with neither image nor texture is still an input: the controller gets its
        // timestamp, source texture and configuration.
        if (!texture)
            return readyInput({nullptr, nullptr, timestamp, std::move(sourceTexture), config});
        // A texture that need not be read goes to the trackers as it is. Pictures still waiting in
        // the queue belong to earlier frames, so they are dropped here; otherwise they would turn
        // up when reading starts again.
        if (!needsReadBack(config->specsVer)) {
            clearTextureReadingQueue();
            return readyInput({nullptr, texture, timestamp, std::move(sourceTexture), config});
        }
        return readBack->read(texture, timestamp, config, std::move(sourceTexture), getFramesDelay());
    }

    // True when an active requirement needs the pixels on the CPU. Without a known device model a
    // non-zero mask is enough; with one, the model's own set of bits decides. A mask of 0x2 shows
    // the difference: it is in 0x1D2E265F, so the general case reads back, but not in 0x1D2E2455,
    // so TARNWICK does not.
    bool needsReadBack(std::int32_t deviceModelVersion) const {
        const std::uint32_t mask = previousTrackingRequirements;
        if (!trackingController->isTrackingEnabled() || mask == 0)
            return false;
        if (deviceModelVersion == ImageProcessingConfig::NONE)
            return true;
        if (deviceModelVersion == ImageProcessingConfig::TARNWICK)
            return (mask & 0x1D2E2455u) != 0;
        return (mask & 0x1D2E265Fu) != 0;
    }

    // Tracks the frame's input and returns the tracking data, with this frame's audio analysis.
    std::shared_ptr<TrackingData> buildTrackingData(Tracking::ManagerController::TrackingInputFuture input,
                                                    const ImageProcessingConfigPtr& config) {
        AnalyticsEvent building(analyticsManager.get(), 9);
        ProfilingMarkerScope buildScope(stageProfiling(), "BuildTrackingData");
        buildScope.begin();
        CameraSize size = cameraInfo.transformedSize();
        // Tracking goes first, as the data fetched below is its result. The size is that of the
        // picture after the camera's turn.
        trackingController->track(std::move(input), {size.width, size.height});
        audioAnalysisManager->videoFrameAppeared();
        // The analyzers are chosen from the requirements of the active lenses before the analysis
        // is taken, so a lens that has just started listening is counted in this frame.
        audioAnalysisManager->setUseAnalyzers(effectsManager.getActiveEffectTrackingRequirements());
        auto data = trackingController->getTrackingDataPtr();
        data->audioAnalysisData = audioAnalysisManager->takeAnalysisData();
        return data;
    }

    // Wraps an input that is already complete in a future, so that it and a picture still being
    // read back from the GPU reach the controller in the same form. The promise is fulfilled
    // before the future is returned, so waiting on it does not block.
    static Tracking::ManagerController::TrackingInputFuture readyInput(
        Tracking::ManagerController::TrackingInput input) {
        // The shared state and its result come from recycled blocks: a frame makes one.
        std::promise<Tracking::ManagerController::TrackingInput> promise(std::allocator_arg,
                                                                         RecyclingAllocator<char>());
        promise.set_value(std::move(input));
        return promise.get_future();
    }

    // Calls the living consumers and drops the dead ones on the way. The locked pointer keeps a
    // consumer alive during its call, and erase returns the next position, so the loop does not
    // step in that branch. A consumer must not remove itself from inside onTrackingData: that
    // would invalidate the iterator the loop is about to advance.
    void notifyTrackingDataConsumers(TrackingData* data) {
        for (auto it = trackingDataConsumers.begin(); it != trackingDataConsumers.end();) {
            if (auto consumer = it->lock()) {
                consumer->onTrackingData(data);
                ++it;
            } else {
                it = trackingDataConsumers.erase(it);
            }
        }
    }
};

// ----- Construction -----

CoreManager::CoreManager(OpenGL::Context glContext, std::uint32_t excludedTrackingRequirements,
                         std::shared_ptr<Tracking::Face::FaceFeatureDetectorFactory> faceFeatureDetectorFactory,
                         std::shared_ptr<Experiment::ExperimentProvider> experimentProvider, ResourcesInitMode mode)
    : CoreManager(glContext,
                  CoreManagerConfig{excludedTrackingRequirements, std::nullopt, std::move(experimentProvider),
                                    std::move(faceFeatureDetectorFactory), mode}) {}

// Builds everything in a local implementation and moves it into impl_ as the last step, so an
// exception on the way leaves no half-made manager. The recorder and the player receive this
// manager's pointer while impl_ is still null: they can keep it but not call through it yet.
CoreManager::CoreManager(OpenGL::Context glContext, const CoreManagerConfig& config) {
    BV_LOG_INFO("CORE: Brevant v%d\n", CORE_VERSION);
    BV_LOG_INFO("CORE: Core manager constructor\n");
    // Checked before the context is retained, so a program that skipped the start-up fails here
    // with nothing to undo.
    StartUp::requireInitialised("vistrel_core_manager", "An engine (CoreManager)");
    auto impl = std::make_unique<CoreManagerImpl>();
    OpenGL::retainOpenGLContext(glContext);
    impl->glContext = glContext;
    impl->excludedTrackingRequirements = config.excludedTrackingRequirements;
    // The engine's own context when the host gave none; retained either way.
    struct ReleaseOnFailure {
        // Gives the context back if the constructor throws. It is declared after impl and
        // therefore destroyed before it, so the pointer it holds is still valid when it runs.
        // Setting that pointer to null at the end of the constructor turns it off.
        CoreManagerImpl* impl;
        ~ReleaseOnFailure() {
            if (impl && impl->glContext)
                OpenGL::releaseOpenGLContext(impl->glContext);
        }
    } releaseOnFailure{impl.get()};
    impl->makeCurrent();
    impl->experimentProvider = config.experimentProvider;
    impl->sharedContext = BrevantCoreContext::getSharedContext(true);
    impl->sharedContext->setExperimentProvider(config.experimentProvider);
    impl->sharedContext->faceFeatureDetectorFactory() = config.faceFeatureDetectorFactory;
    impl->analyticsManager = std::make_shared<AnalyticsManager>();

    const auto* provider = config.experimentProvider.get();
    bool asyncFlag =
        Experiment::getBoolOrDefault(provider, Experiments::ASYNC_TRACKING, Experiments::ASYNC_TRACKING_ENABLED);
    // The mode in force may differ from the flag that the next line logs: the host's configuration
    // goes before the flag, and the first manager of the process has fixed the mode for the later
    // ones.
    std::int32_t runMode = processTrackingRunMode(config, asyncFlag);
    BV_LOG_INFO("CORE: Async tracking enabled %d\n", asyncFlag ? 1 : 0);
    // The configuration names the excluded requirements and the controller is given the rest,
    // hence the inversion: excluding 0x20 passes 0xFFFFFFDF.
    impl->trackingController = std::make_shared<Tracking::ManagerController>(
        static_cast<Tracking::ManagerController::RunMode>(runMode), ~config.excludedTrackingRequirements,
        config.faceFeatureDetectorFactory, config.experimentProvider, config.resourcesInitMode);
    impl->readBack = std::make_unique<TrackingImageReadBack>(*impl->trackingController);
    impl->frameLimiter.setFramesLimit(framesLimitFrom(provider));
    // This call is not waited for, so the lambda holds its own shared pointer to the analytics
    // manager and does not refer to a local of the constructor.
    impl->trackingController->runWithTrackingManager(
        [analytics = impl->analyticsManager](TrackingManager* manager) { manager->setAnalyticsManager(analytics); },
        false);
    PixelBufferTexture::copyExperimentSwitches();
    impl->categoryManager = std::make_unique<CategoryManager>();
    impl->categoryManager->setAnalyticsManager(impl->analyticsManager.get());
    // Trackers start from a clean state, with no tracking point asked for.
    impl->trackingController->runWithTrackingManager(
        [](TrackingManager* manager) { manager->restartTracking(TrackingRequestInfo{}); }, false);

    impl->makeCurrent();
    impl->effectsManager.setIsInitializationEffectEnabled(false);
    impl->effectsManager.setAnalyticsManager(impl->analyticsManager.get());
    impl->effectsManager.setCryptographyDelegate(impl->cryptographyDelegate);
    impl->effectsManager.setAudioAnalysisManager(impl->audioAnalysisManager);
    impl->effectsManager.setAudioProcessorDelegate(impl->audioProcessor);
    impl->audioAnalysisManager->setAudioProcessorDelegate(impl->audioProcessor);
    // Kept in the manager because a single call looks at it, useComplexEffectAsync; the other ways
    // to load a lens have their mode fixed.
    syncLoadingEnabled_ = Experiment::getBoolOrDefault(impl->sharedContext->getExperimentProvider(),
                                                       Experiments::SYNC_LOADING, Experiments::SYNC);
    impl->metadataRecorder =
        MetadataRecording::MetadataRecordingFactory::createRecorder(impl->metadataRecordingType, this);
    impl->metadataPlayer = MetadataRecording::MetadataRecordingFactory::createPlayer(impl->metadataPlaybackType, this);
    releaseOnFailure.impl = nullptr;
    impl_ = std::move(impl);
    BV_LOG_INFO("CORE: Core manager was created successfully\n");
}

// Takes the engine down in order. With the context current, the resources are cleared while the
// tracking manager is still there to clear its own. The recorder and player, which were given this
// manager's pointer, go next, then the controller. The GL context is released after the caches
// that hold GL objects have been emptied.
CoreManager::~CoreManager() {
    BV_LOG_INFO("CORE: ~Core manager destructor\n");
    impl_->makeCurrent();
    clearAllResources();
    impl_->metadataRecorder.reset();
    impl_->metadataPlayer.reset();
    // The controller runs what is still queued before it goes, and such work may hold a plain
    // pointer to the implementation, as setRemoteAssetsDelegate's does. So it has to go while
    // impl_ is still alive.
    impl_->trackingController.reset();
    impl_->sharedContext.reset();
    impl_->effectsManager.clearCache();
    BrevantCoreContext::deleteCurrentContext();
    OpenGL::releaseOpenGLContext(impl_->glContext);
    impl_->glContext = nullptr;
    impl_.reset();
}

OpenGL::Context CoreManager::getOpenGLContext() const { return impl_->glContext; }
void CoreManager::eglContextMakeCurrent() { impl_->makeCurrent(); }

void CoreManager::prepareNv21Convertor(Size<int> sourceSize, Size<int> destinationSize,
                                       const RectTransform& transform) {
    impl_->makeCurrent();
    if (!impl_->nv21Convertor)
        impl_->nv21Convertor = std::make_shared<NV212RGBConvertor>(NV212RGBConvertor::Format::NV12);
    // The convertor is kept between calls, so transform and destination size are set again each
    // time; without that the values of the call before would apply.
    impl_->nv21Convertor->setTransform(transform);
    // A destination of 0 by 0 asks for the source's size, with the sides exchanged when the
    // transform makes a quarter turn: 640 by 480 becomes 480 by 640. A size with a single side at
    // 0 is passed on as it is.
    if (destinationSize.width == 0 && destinationSize.height == 0)
        destinationSize = transform.swapsAxes() ? Size<int>(sourceSize.height, sourceSize.width) : sourceSize;
    impl_->nv21Convertor->setDestSize(destinationSize);
}

std::shared_ptr<TextureBase> CoreManager::convertTextureNv21ToRgba(const std::shared_ptr<TextureBase>& yTexture,
                                                                   const std::shared_ptr<TextureBase>& uvTexture,
                                                                   const RectTransform& transform,
                                                                   Size<int> destinationSize) {
    if (!yTexture || !uvTexture)
        throw Exception("NV21 conversion needs a luma and a chroma texture");
    impl_->makeCurrent();
    // The picture's size is read from the luma texture, because in NV21 the chroma plane has half
    // the width and half the height.
    prepareNv21Convertor(Size<int>(yTexture->getWidth(), yTexture->getHeight()), destinationSize, transform);
    return impl_->nv21Convertor->renderNV21DataToRGBTexture(yTexture->getTextureId(), uvTexture->getTextureId());
}

// Frees the GL objects but keeps lenses, settings and delegates, so the engine can go on: the
// frame buffer, textures, convertor and processors dropped here are made again when a frame needs
// them. The context must be current first, since GL objects are deleted in the context they belong
// to.
void CoreManager::clearOpenGLResources() {
    impl_->makeCurrent();
    BV_LOG_INFO("CORE: Clear OpenGL resources\n");
    // This one is waited for, with a GL context on the tracking thread, so the trackers have let
    // go of their GL objects before the shared ones below are cleared.
    impl_->trackingController->runWithTrackingManager([](TrackingManager* manager) { manager->clearOpenGlResources(); },
                                                      true, true);
    impl_->trackingController->clearCachedTrackingData();
    impl_->frameLimiter.removeFences();
    impl_->clearTextureReadingQueue();
    impl_->effectsManager.clearOpenGlResources();
    impl_->nv21Convertor.reset();
    impl_->rgbaLoaderFrameBuffer.reset();
    impl_->rgbaLoaderTexture.reset();
    impl_->orientedRgbaTexture.reset();
    impl_->textureProcessorCache.reset();
    // The pool is emptied after the members above are dropped, so textures that they hand back to
    // it go as well. It is shared by the whole process and not this manager's own.
    TexturePool::Instance()->clear();
    OpenGL::clearResources();
}

// Clears the GL part first and then whatever else the trackers hold. The second request is not
// waited for, so on return it may still be queued on the tracking thread.
void CoreManager::clearAllResources() {
    impl_->makeCurrent();
    clearOpenGLResources();
    impl_->trackingController->runWithTrackingManager([](TrackingManager* manager) { manager->clearAllResources(); },
                                                      false, true);
    impl_->audioAnalysisManager->clearAllResources();
    impl_->lastImageSize = {0, 0};
}

// ----- Frames -----

void CoreManager::prepareRgbaLoader(int width, int height, const CameraInfo& camera) {
    impl_->makeCurrent();
    // A quarter turn exchanges the sides of the drawn picture. An image of 640 by 480 then has a
    // loader texture of 640 by 480, and a frame buffer and oriented texture of 480 by 640.
    bool turned = camera.inputTransform().swapsAxes();
    int turnedWidth = turned ? height : width;
    int turnedHeight = turned ? width : height;
    auto& d = *impl_;
    // Each of the three is replaced on its own and just when its size differs, so a steady camera
    // makes no new GL objects from frame to frame.
    if (!d.rgbaLoaderFrameBuffer || d.rgbaLoaderFrameBuffer->getWidth() != turnedWidth ||
        d.rgbaLoaderFrameBuffer->getHeight() != turnedHeight)
        d.rgbaLoaderFrameBuffer = sharedFrameBuffer(turnedWidth, turnedHeight);
    // The camera picture is sampled linearly by those that scale it (the trackers' copies,
    // lenses), whether or not a draw of the renderer's sampled it before them.
    if (!d.orientedRgbaTexture || d.orientedRgbaTexture->getWidth() != turnedWidth ||
        d.orientedRgbaTexture->getHeight() != turnedHeight) {
        d.orientedRgbaTexture.reset(OpenGL::createPlatformDependentTexture(turnedWidth, turnedHeight));
        d.orientedRgbaTexture->setMinMagFilter(GL_LINEAR, GL_LINEAR);
    }
    if (!d.rgbaLoaderTexture || d.rgbaLoaderTexture->getWidth() != width ||
        d.rgbaLoaderTexture->getHeight() != height) {
        d.rgbaLoaderTexture.reset(OpenGL::createPlatformDependentTexture(width, height));
        d.rgbaLoaderTexture->setMinMagFilter(GL_LINEAR, GL_LINEAR);
    }
}

std::pair<std::shared_ptr<TextureBase>, const ImageObjC*> CoreManager::buildPreprocessedTexture(
    const ImageObjC* image, std::shared_ptr<TextureBase> texture, const ImageProcessingConfig& config) {
    AnalyticsEvent event(impl_->analyticsManager.get(), 8);
    // This model's frames skip the upload and the device processor: texture and image go back as
    // they came, and an image without a texture stays without one.
    if (config.specsVer == ImageProcessingConfig::SOLVANE)
        return {std::move(texture), image};
    impl_->makeCurrent();
    // The upload is for four-channel images that came without a texture. An image in another
    // colour space is not uploaded, so it goes on with a null texture and can still be tracked,
    // but gives the lenses no camera picture.
    if (!texture && image && (image->colorSpace == ColorSpace::RGBA || image->colorSpace == ColorSpace::BGRA)) {
        const CameraInfo& camera = ImageProcessingConfig::getSelectedCamera(config);
        prepareRgbaLoader(image->width, image->height, camera);
        auto& d = *impl_;
        d.rgbaLoaderTexture->loadImage(image);
        // A code of 0 means the picture is upright already, so the uploaded texture is used
        // directly and the extra draw is saved.
        if (camera.inputTransform().code != 0) {
            // The corners start in the range 0 to 1, are moved by the camera's transform with its
            // vertical flip toggled, and are then stretched to GL's range of -1 to 1. For a
            // transform that is just the flip, the toggle leaves 0, the corners stay, and (0, 1)
            // becomes (-1, 1).
            float corners[] = {0, 1, 0, 0, 1, 0, 1, 1};
            applyRectTransformToPoints(RectTransform(camera.inputTransform().code ^ RectTransform::FLIP_Y), corners, 8);
            for (float& value : corners)
                value = value * 2.0f - 1.0f;
            // One pair for each corner above, in the same order. Reordering one array without the
            // other would turn or mirror the picture.
            const float uvs[] = {0, 0, 0, 1, 1, 1, 1, 0};
            d.rgbaLoaderFrameBuffer->bind(GL_FRAMEBUFFER);
            d.rgbaLoaderFrameBuffer->attachColorTexture(d.orientedRgbaTexture->getTextureId());
            OpenGL::renderTexture(d.rgbaLoaderTexture->getTextureId(), Span<const float>(corners, 8),
                                  Span<const float>(uvs, 8), GL_TRIANGLE_FAN, config.drawFlag);
            d.rgbaLoaderFrameBuffer->unbind(GL_FRAMEBUFFER);
            texture = d.orientedRgbaTexture;
        } else {
            texture = d.rgbaLoaderTexture;
        }
    }
    // Without a texture there is nothing for a device processor to work on.
    if (!texture)
        return {std::move(texture), image};
    // Noted before the processor runs, to be compared with the id of its result. When the ids
    // differ, the image is given up for this frame: the trackers then work from the processed
    // texture, read back from the GPU if they need pixels, and the last image size is not updated.
    const unsigned inputId = texture->getTextureId();
    SharedTexture processed = impl_->textureProcessorFor(config)->preprocess(texture, config);
    // The image still shows the frame only when the processor passed the texture through.
    const ImageObjC* shown = processed && processed->getTextureId() == inputId ? image : nullptr;
    return {std::move(processed), shown};
}

// Prepares and tracks one frame without drawing it. The order of the steps carries meaning: the
// camera is stored before tracking uses its size, the settings are updated before the input is
// built, and the recorder, the consumers and the category manager then see the finished tracking
// data, in that order.
std::shared_ptr<TextureBase> CoreManager::processFrame(const FrameData& frame) {
    ProfilingMarkerScope stage(stageProfiling(), "ProcessFrame");
    stage.begin();
    ProfilingMarkerScope function(ProfilingFilter::NativeCPU->isEnabled(), "CoreManager::processFrame");
    function.begin();
    auto& d = *impl_;
    if (!frame.config)
        throw Exception("CoreManager: a frame needs an image processing configuration");
    d.cameraInfo = ImageProcessingConfig::getSelectedCamera(*frame.config);
    AnalyticsEvent event(d.analyticsManager.get(), 18);
    {
        // Tracking of the frame before may still be running on its own thread. It is waited for
        // before this frame changes the trackers' settings.
        ProfilingMarkerScope wait(stageProfiling(), "waitAsyncTrackingData");
        wait.begin();
        d.trackingController->waitForTrackingData();
    }
    auto [texture, image] = buildPreprocessedTexture(frame.image, frame.texture, *frame.config);
    // Must come before buildInputForTracking, which decides about the read-back by the
    // requirements mask stored here. The other way round, a new lens's first frame would be judged
    // by the old lens's mask.
    updateTrackingSettings(*frame.config, frame.timestamp);
    // A device frame hands its camera texture on as it came.
    SharedTexture sourceTexture = frame.config->carriesDeviceTrackingData ? frame.texture : nullptr;
    Tracking::ManagerController::TrackingInputFuture input =
        d.buildInputForTracking(image, texture, frame.timestamp, std::move(sourceTexture), frame.config);
    auto trackingData = d.buildTrackingData(std::move(input), frame.config);
    // The image is null here when a device processor made a new texture from the frame, so the
    // size then stays that of an earlier frame.
    if (image)
        d.lastImageSize = {image->width, image->height};
    d.metadataRecorder->onCameraFrameProcessed(frame.timestamp, trackingData.get());
    d.notifyTrackingDataConsumers(trackingData.get());
    d.categoryManager->analyzeTrackingData(trackingData.get());
    return texture;
}

MultipleTextureOutput CoreManager::processFrameToTexture(const ImageObjC* image, std::shared_ptr<TextureBase> texture,
                                                         const Timestamp& timestamp, bool useFrameTimestampForRendering,
                                                         const std::shared_ptr<const ImageProcessingConfig>& config) {
    ProfilingMarkerScope stage(stageProfiling(), "ProcessFrameToTexture");
    stage.begin();
    ProfilingMarkerScope function(ProfilingFilter::NativeCPU->isEnabled(), "CoreManager::processFrameToTexture");
    function.begin();
    auto& d = *impl_;
    d.makeCurrent();
    AnalyticsEvent event(d.analyticsManager.get(), 7);
    // Checked here although processFrame and render check too, because the branch for an already
    // tracked timestamp reads the configuration before it gets to either of them.
    if (!config) {
        mAssert(false, "");
        throw Exception("CoreManager: a frame needs an image processing configuration");
    }
    std::shared_ptr<TextureBase> inputTexture;
    // The controller already has the result for this timestamp, so just the picture is prepared
    // again. This saves tracking when the same frame is drawn more than once, as when a still
    // picture is shown again with another lens setting.
    if (d.trackingDataCachingByTimestamp && d.trackingController->currentResultHasTimestamp(timestamp)) {
        inputTexture = buildPreprocessedTexture(image, texture, *config).first;
    } else {
        FrameData frame{texture, image, timestamp, config};
        // A frame without a valid time is tracked under the present time of the engine's clock, so
        // the trackers get a usable timestamp.
        if (!timestamp.valid)
            frame.timestamp = {TimeMachine::_getAbsoluteTime(), true};
        processFrame(frame);
        // The texture to draw is taken from the controller and not from processFrame's return
        // value, so picture and tracking data come from the same place.
        inputTexture = d.trackingController->takeTextureForProcessing();
    }
    Timestamp renderTime = useFrameTimestampForRendering ? timestamp : Timestamp{TimeMachine::_getAbsoluteTime(), true};
    auto trackingData = d.trackingController->getTrackingDataPtr();
    // The configuration that the tracking data was made with goes before the caller's; the
    // caller's serves when the data carries none.
    std::shared_ptr<const ImageProcessingConfig> renderConfig =
        (trackingData && trackingData->imageProcessingConfig) ? trackingData->imageProcessingConfig : config;
    return render({inputTexture, renderConfig, renderTime, false, std::nullopt, std::nullopt});
}

MultipleTextureOutput CoreManager::processFrameToTexture(const ImageObjC* image, const Timestamp& timestamp,
                                                         bool useFrameTimestampForRendering,
                                                         const std::shared_ptr<const ImageProcessingConfig>& config) {
    impl_->makeCurrent();
    return processFrameToTexture(image, nullptr, timestamp, useFrameTimestampForRendering, config);
}

MultipleTextureOutput CoreManager::processFrameToTexture(std::shared_ptr<TextureBase> texture,
                                                         const Timestamp& timestamp, bool useFrameTimestampForRendering,
                                                         const std::shared_ptr<const ImageProcessingConfig>& config) {
    impl_->makeCurrent();
    return processFrameToTexture(nullptr, std::move(texture), timestamp, useFrameTimestampForRendering, config);
}

// Draws the active lenses with tracking data that is already there and does no tracking of its
// own, apart from asking for a prediction when the caller wants one. It can be called separately
// from processFrame, so the configuration is checked again, and it is here that a recording state
// set asynchronously and the engine clock move on.
MultipleTextureOutput CoreManager::render(const RenderData& data) {
    auto& d = *impl_;
    d.makeCurrent();
    AnalyticsEvent event(d.analyticsManager.get(), 19);
    if (!data.config)
        throw Exception("CoreManager: a frame needs an image processing configuration");
    // Reading and clearing are one atomic step, so a state stored by another thread at the same
    // moment is either taken now or left for the next render, not lost. A value of 0x102 carries
    // the mark and state 2.
    std::uint16_t pending = d.pendingRecordingState.exchange(0);
    if (pending & 0x100)
        d.effectsManager.setRecordingState(static_cast<RecordingState>(pending & 0xFF));

    // The engine clock: a time going backwards counts a jump and gives a zero delta.
    TimeMachine& clock = *TimeMachine::Instance();
    double t = data.timestamp.seconds;
    double delta;
    // The first frame has no earlier time to subtract, so it takes the delta the clock already
    // holds. Its time becomes the start from which the time before a jump is measured below.
    if (clock.awaitingFirstFrame) {
        clock.firstFrameTime = t;
        clock.awaitingFirstFrame = false;
        delta = clock.frameDelta;
    } else {
        delta = t - clock.lastFrameTime;
        clock.frameDelta = delta;
    }
    // With a last time of 10.0 and a new time of 9.5 the delta is -0.5: the jump is counted and
    // lenses see a delta of 0. The last time becomes 9.5 all the same, so a next frame at 9.6 has
    // a normal delta of 0.1.
    if (delta < 0) {
        // Set at the first jump and then left alone: the running time from the first frame up to
        // the last one before the jump.
        if (clock.timeBeforeFirstBackwardJump == 0)
            clock.timeBeforeFirstBackwardJump = clock.lastFrameTime - clock.firstFrameTime;
        ++clock.backwardJumpCount;
        clock.frameDelta = 0;
        clock.jumpedBackwardThisFrame = true;
    } else {
        clock.jumpedBackwardThisFrame = false;
    }
    clock.lastFrameTime = t;

    const CameraInfo& camera = ImageProcessingConfig::getSelectedCamera(*data.config);
    d.effectsManager.setCameraInfo(camera);
    std::shared_ptr<TrackingData> trackingData;
    if (data.usePredictedTrackingData) {
        // A prediction is made for the lenses active now, so the parameters and the mask are
        // computed afresh. The mask is stored as well, since the read-back of the next frame
        // decides by it.
        TrackingParameters parameters = getTrackingParameters(*data.config);
        const std::uint32_t mask = getActiveTrackingRequirements(*data.config);
        trackingData = d.trackingController->getPredictedTrackingData(data.timestamp, std::move(parameters), mask);
        d.previousTrackingRequirements = mask;
    } else {
        trackingData = d.trackingController->getTrackingDataPtr();
    }
    // The data was tracked under another configuration object than the one being drawn. The result
    // is this frame's configuration with the tracking cameras of the tracked one. It is made on a
    // copy, because both originals are shared and constant.
    if (trackingData->imageProcessingConfig && trackingData->imageProcessingConfig != data.config) {
        auto merged = std::make_shared<ImageProcessingConfig>(*data.config);
        merged->getTrackingCamerasFrom(*trackingData->imageProcessingConfig);
        trackingData->imageProcessingConfig = merged;
    } else if (!trackingData->imageProcessingConfig) {
        trackingData->imageProcessingConfig = data.config;
    }

    MultipleTextureOutput output;
    {
        // Data that no camera was set on takes the camera of the frame being drawn, so lenses find
        // an initialised one.
        if (trackingData->cameraInfo.type() == CameraType::NotInitialized)
            trackingData->cameraInfo = camera;
        // Without a texture the lenses get a null input, and the wrapper kept from an earlier
        // frame stays as it is.
        auto wrapped = data.texture ? d.wrapCameraTexture(data.texture) : nullptr;
        EffectInput input(wrapped, trackingData->imageProcessingConfig, data.renderTarget, data.secondRenderTarget);
        OpenGL::GLProfilingScope applyMarker("applyEffects");
        ProfilingMarkerScope applyScope(stageProfiling(), "ApplyEffects");
        applyScope.begin();
        output = d.effectsManager.apply(input, trackingData.get(), data.timestamp);
    }
    {
        ProfilingMarkerScope limitScope(stageProfiling(), "frameLimit");
        limitScope.begin();
        // Called after the lenses have issued their draws and before the post-processing, with the
        // limit that the constructor read from the experiment.
        d.frameLimiter.limit();
    }
    d.metadataRecorder->onDisplayFrameProcessed(data.timestamp, trackingData.get());
    // Emptied after the lenses and the recorder have read it. The tracking data is shared with the
    // controller and outlives this call, so a second render of the same data finds this part
    // empty.
    trackingData->imageTrackingData = {};
    // Chosen by the caller's configuration and not by the merged one, so the output goes through
    // the processor that belongs to the configuration the frame was passed with. The two textures
    // are handled separately, as either may be null.
    TextureProcessor* processor = d.textureProcessorFor(*data.config);
    if (output.firstTexture)
        output.firstTexture = processor->postprocess(output.firstTexture, *data.config);
    if (output.secondTexture)
        output.secondTexture = processor->postprocess(output.secondTexture, *data.config);
    return output;
}

// ----- Lenses -----

void CoreManager::useComplexEffectsInternal(CompositeComplexEffectDescriptor descriptors, bool synchronous) {
    // The path shared by the calls that replace the running lenses. Cached tracking data is
    // dropped and the clock reset before the new lenses are set, so their first frame starts from
    // a new time. The relative trackers are restarted afterwards, and the metadata player is told
    // last, since it loads its recording at a lens change.
    auto& d = *impl_;
    AnalyticsEvent event(d.analyticsManager.get(), 6);
    d.makeCurrent();
    d.trackingController->clearCachedTrackingData();
    TimeMachine::Instance()->reset();
    // Null entries are let through and skipped. The loading mode has to be written now, because
    // the list is moved away in the next step.
    for (auto& descriptor : descriptors)
        if (descriptor)
            descriptor->synchronousLoading = synchronous;
    d.effectsManager.useComplexEffects(std::move(descriptors));
    d.trackingController->runWithTrackingManager(
        [](TrackingManager* manager) {
            manager->restartRelativeTrackers(TrackingRequestInfo{FLT_MAX, FLT_MAX});
        },
        false);
    d.metadataPlayer->onLensChanged();
}

void CoreManager::useComplexEffect(const ComplexEffectDescriptorPtr& descriptor) {
    useComplexEffects(CompositeComplexEffectDescriptor{descriptor});
}
void CoreManager::useComplexEffects(CompositeComplexEffectDescriptor descriptors) {
    useComplexEffectsInternal(std::move(descriptors), true);
}
void CoreManager::useComplexEffectsAsync(CompositeComplexEffectDescriptor descriptors) {
    useComplexEffectsInternal(std::move(descriptors), false);
}
// The one call whose mode is an experiment's choice: with the switch on, a lens asked for
// asynchronously is loaded synchronously. The call that takes several lenses is not affected.
void CoreManager::useComplexEffectAsync(const ComplexEffectDescriptorPtr& descriptor) {
    useComplexEffectInternal(descriptor, syncLoadingEnabled_);
}
void CoreManager::useComplexEffectInternal(const ComplexEffectDescriptorPtr& descriptor, bool synchronous) {
    useComplexEffectsInternal(CompositeComplexEffectDescriptor{descriptor}, synchronous);
}

// Adds a lens beside those already running. Unlike the calls that replace them, it neither resets
// the clock nor restarts trackers, because the running lenses still depend on both.
void CoreManager::addComplexEffectInternal(const ComplexEffectDescriptorPtr& descriptor, bool synchronous) {
    if (descriptor)
        descriptor->synchronousLoading = synchronous;
    impl_->effectsManager.addComplexEffect(descriptor);
    // A cached result was tracked without the new lens's requirements, so it is dropped and not
    // reused for a frame with the same timestamp.
    impl_->trackingController->clearCachedTrackingData();
    impl_->metadataPlayer->onLensChanged();
}
void CoreManager::addComplexEffectSync(const ComplexEffectDescriptorPtr& descriptor) {
    addComplexEffectInternal(descriptor, true);
}
void CoreManager::addComplexEffectAsync(const ComplexEffectDescriptorPtr& descriptor) {
    addComplexEffectInternal(descriptor, false);
}

// Keyword detection stops with the lens that turns off (its didTurnOff), not
// here: another running lens may still be listening.
void CoreManager::removeComplexEffect(const std::string& effectId) {
    impl_->effectsManager.removeComplexEffect(effectId);
    impl_->trackingController->clearCachedTrackingData();
    impl_->metadataPlayer->onLensChanged();
}

void CoreManager::setIsComplexEffectActive(const std::string& effectId, bool active) {
    impl_->effectsManager.setIsComplexEffectActive(effectId, active);
}
void CoreManager::clearComplexEffects() {
    impl_->makeCurrent();
    impl_->effectsManager.clearComplexEffects();
}
void CoreManager::deinitializeFilters() {
    impl_->makeCurrent();
    impl_->effectsManager.deinitializeFilters();
}
void CoreManager::deinitializeUnusedFilters() {
    impl_->makeCurrent();
    impl_->effectsManager.deinitializeUnusedFilters();
}
bool CoreManager::hasComplexEffect() const { return impl_->effectsManager.hasComplexEffect(); }
std::shared_ptr<ComplexEffect> CoreManager::getComplexEffectForId(const std::string& effectId) {
    impl_->makeCurrent();
    return impl_->effectsManager.getComplexEffectForId(effectId);
}
std::shared_ptr<ComplexEffect> CoreManager::getComplexEffect() {
    impl_->makeCurrent();
    return impl_->effectsManager.getComplexEffect();
}
void CoreManager::enumerateComplexEffects(const std::function<void(const std::shared_ptr<ComplexEffect>&)>& visit) {
    impl_->makeCurrent();
    impl_->effectsManager.enumerateComplexEffects(visit);
}
std::size_t CoreManager::getComplexEffectsCount() const { return impl_->effectsManager.getComplexEffectsCount(); }

// The request is copied into the lambda, since the call is not waited for and may run after the
// caller's object has gone.
void CoreManager::restartTracking(const TrackingRequestInfo& info) {
    impl_->makeCurrent();
    impl_->trackingController->runWithTrackingManager(
        [info](TrackingManager* manager) { manager->restartTracking(info); }, false);
}

// Meant for the time between setting a lens and its first frame. It brings the trackers and their
// parameters up to date and lets the lens warm up its draws, but tracks nothing and draws no
// output. With tracking off the first half is left out and the warm-up still happens.
void CoreManager::prepareFirstFrame(const ImageObjC& picture,
                                    const std::shared_ptr<const ImageProcessingConfig>& config) {
    if (!config)
        throw Exception("CoreManager: a frame needs an image processing configuration");
    auto& d = *impl_;
    d.makeCurrent();
    // The trackers and parameters of the new lens, as its first frame sets them.
    if (d.trackingController->isTrackingEnabled())
        updateTrackingSettings(*config, Timestamp{TimeMachine::_getAbsoluteTime(), true});
    // Here rather than in the first frame.
    warmUpDrawsAhead(picture, config);
}

void CoreManager::warmUpDrawsAhead(const ImageObjC& picture,
                                   const std::shared_ptr<const ImageProcessingConfig>& config) {
    auto& d = *impl_;
    const std::shared_ptr<ComplexEffect> effect = d.effectsManager.getComplexEffect();
    // Most of the cost would be the picture's upload, so the lens is asked first: without a lens,
    // or with one that did not request a warm-up, nothing is uploaded.
    if (!effect || !effect->isDrawWarmUpRequested())
        return;
    // The picture as the frame hands it to the lens; without one there is no warm-up.
    std::shared_ptr<TextureBase> texture;
    // A failure is logged and goes no further. The warm-up merely moves work forward, and the
    // first frame prepares its picture by itself.
    try {
        texture = buildPreprocessedTexture(&picture, nullptr, *config).first;
    } catch (const std::exception& error) {
        BV_LOG_WARNING("The lens's draws were not warmed up ahead: %s\n", error.what());
    }
    // Besides a failed preparation, this covers pictures that are not uploaded, those in a colour
    // space other than RGBA and BGRA among them.
    if (!texture)
        return;
    effect->warmUpIfRequested(EffectInput(d.wrapCameraTexture(texture), config));
    // Sent to the rasterizer now: else the first frame's upload of its picture into the texture
    // these draws read waits for them.
    glFlush();
}

// Tells everyone concerned about a new recording state: the controller, the trackers, the lenses
// and the metadata recorder. The lenses learn it now or, when the caller cannot have the GL
// context made current on its thread, at the next render.
void CoreManager::setRecordingStateInternal(std::uint8_t state, bool applyNow) {
    auto& d = *impl_;
    d.trackingController->setRecordingState(static_cast<RecordingState>(state));
    // The trackers learn the state; their three lowerable options stay as they are.
    d.trackingController->runWithTrackingManager(
        [state](TrackingManager* manager) {
            manager->updateTrackerOptions(Tracking::TrackerOptions{2, 2, 2, state, false});
        },
        false);
    // From here on getFramesDelay sees the state, so in states 1 and 3 pictures read back from the
    // GPU may no longer lag.
    d.recordingState.exchange(state);
    if (applyNow) {
        // Withdraws a state that is still waiting from an asynchronous call. Otherwise the next
        // render would put that older state over the one set now.
        d.pendingRecordingState.store(0);
        d.makeCurrent();
        d.effectsManager.setRecordingState(static_cast<RecordingState>(state));
    } else {
        // The mark 0x100 lets render tell a waiting state 0 from nothing waiting. A second call
        // before the next render replaces the first, so the latest state wins.
        d.pendingRecordingState.store(static_cast<std::uint16_t>(state | 0x100));
    }
    // Metadata is recorded in states 1 and 2. This is another pair than the states 1 and 3 that
    // forbid lag in getFramesDelay.
    d.metadataRecorder->setIsRecording(state == 1 || state == 2);
}

void CoreManager::setRecordingState(std::uint8_t state) { setRecordingStateInternal(state, true); }
void CoreManager::setRecordingStateAsync(std::uint8_t state) { setRecordingStateInternal(state, false); }
void CoreManager::setIsTranscodingToVideo(bool transcoding) {
    impl_->makeCurrent();
    impl_->effectsManager.setIsTranscodingToVideo(transcoding);
}
void CoreManager::setIsInitializationEffectEnabled(bool enabled) {
    impl_->makeCurrent();
    impl_->effectsManager.setIsInitializationEffectEnabled(enabled);
}
// The effects manager takes the lens path and the configuration; the third
// text has no use there.
void CoreManager::setInitializationEffect(const std::string& path, const std::string& configuration,
                                          const std::string&) {
    impl_->makeCurrent();
    impl_->effectsManager.setInitializationEffect(path, configuration);
}
std::shared_ptr<ComplexEffect> CoreManager::getInitializationEffect() {
    impl_->makeCurrent();
    return impl_->effectsManager.getInitializationEffect();
}
void CoreManager::activateInitializationEffect() {
    impl_->makeCurrent();
    impl_->effectsManager.activateInitializationEffect();
}

void CoreManager::detectActiveCategory(const std::vector<std::shared_ptr<Category>>& categories,
                                       const ActivationInfo& info,
                                       Common::Callable<void(std::shared_ptr<Category>)>&& onActivated) {
    // Starts the choice and does not wait for its outcome. The trackers are told to restart, and
    // processFrame then passes the tracking data of later frames to the category manager. The
    // callback is moved there, so the caller's object is empty afterwards.
    AnalyticsEvent event(impl_->analyticsManager.get(), 10);
    impl_->trackingController->runWithTrackingManager(
        [](TrackingManager* manager) {
            manager->restartTracking(TrackingRequestInfo{FLT_MAX, FLT_MAX});
        },
        false);
    impl_->categoryManager->detectActiveCategory(categories, info, std::move(onActivated));
}

// Drops the initialization effect along with the category.
void CoreManager::clearActiveCategory() {
    impl_->effectsManager.clearInitializationEffect();
    impl_->categoryManager->clearActiveCategory();
}

CategoryManager& CoreManager::getCategoryManager() { return *impl_->categoryManager; }

// ----- Small operations -----

EffectsManager& CoreManager::getEffectsManager() { return impl_->effectsManager; }

ScreenRegion::ScreenRegionManager* CoreManager::getScreenRegionManager() {
    return impl_->effectsManager.getScreenRegionManager();
}

void CoreManager::setAudioParameters(AudioInfo info) { impl_->audioProcessor->initAudio(info); }

// The sample type handled here is float. The third argument has no name and is ignored, so a
// caller cannot change anything through it.
template <>
void CoreManager::processAudio<float>(float* samples, unsigned count, unsigned) {
    impl_->audioProcessor->processAudio(samples, count);
}

bool CoreManager::hasAudioRequirements() const {
    return impl_->audioProcessor->hasAudioProcessing() || impl_->effectsManager.hasAudioInput();
}
Tracking::ManagerController* CoreManager::getTrackingManagerController() { return impl_->trackingController.get(); }
const OpenGLHelpers::FrameLimiter& CoreManager::getFrameLimiter() const { return impl_->frameLimiter; }
CameraInfo CoreManager::getCameraInfo() const { return impl_->cameraInfo; }
Size<int> CoreManager::getLastImageSize() const { return impl_->lastImageSize; }
// The process-wide class is what GPU-heavy effects read to pick their quality.
void CoreManager::setDeviceClass(std::int32_t deviceClass) {
    impl_->effectsManager.setDeviceClass(deviceClass);
    DeviceProperties::setTargetDeviceClass(deviceClass);
}
void CoreManager::setOverlay(const OverlayParams& params) { impl_->effectsManager.setOverlay(params); }
std::shared_ptr<AnalyticsManager> CoreManager::getAnalyticsManager() const { return impl_->analyticsManager; }
// The lenses get the rectangle at once. The trackers get it with the parameters of the next frame,
// where fillTrackingParameters copies the stored value.
void CoreManager::setCropRectangle(Rect<float> rectangle) {
    impl_->makeCurrent();
    impl_->cropRectangle = rectangle;
    impl_->effectsManager.setCropRectangle(rectangle);
}
void CoreManager::setTrackingDataCachingByTimestampEnabled(bool enabled) {
    impl_->trackingDataCachingByTimestamp = enabled;
}
// The manager does not keep the consumer alive: the caller holds it, and once it has gone its
// entry is dropped at the next frame. The consumer also adds its own requirements and parameters
// to those of the frame.
void CoreManager::addTrackingDataConsumer(const std::weak_ptr<TrackingDataConsumer>& consumer) {
    impl_->trackingDataConsumers.insert(consumer);
}
// The entry is found by owner, so this works for a pointer whose consumer has already died.
void CoreManager::removeTrackingDataConsumer(const std::weak_ptr<TrackingDataConsumer>& consumer) {
    impl_->trackingDataConsumers.erase(consumer);
}
void CoreManager::clearTrackingDataConsumers() { impl_->trackingDataConsumers.clear(); }

// Off, frames still run through processFrame, but updateTrackingSettings returns at once and
// textures are no longer read back from the GPU.
void CoreManager::setIsTrackingEnabled(bool enabled) {
    impl_->makeCurrent();
    BV_LOG_INFO("CORE: Set tracking enabled = %s\n", enabled ? "true" : "false");
    impl_->trackingController->setTrackingEnabled(enabled);
}
// Changes this manager's controller. The mode fixed for the process stays as it was, so a core
// manager made later starts in that one.
void CoreManager::setAsyncTrackingMode(bool asynchronous) {
    impl_->trackingController->setRunMode(asynchronous ? Tracking::ManagerController::Asynchronous
                                                       : Tracking::ManagerController::Synchronous);
}
void CoreManager::setIsTrackingPostCapture(bool postCapture) {
    impl_->makeCurrent();
    impl_->trackingController->setTrackingPostCapture(postCapture);
}
void CoreManager::registerTrackingRequirementsWithManager(std::uint32_t requirements, const Timestamp& timestamp) {
    // Trackers made here may make GL objects: on the tracking thread its context is current.
    impl_->trackingController->runWithTrackingManager(
        [requirements, timestamp](TrackingManager* manager) { manager->setUseTrackers(requirements, timestamp); },
        false, true);
}
TrackingData* CoreManager::getTrackingData() {
    impl_->makeCurrent();
    return impl_->trackingController->getTrackingData();
}

void CoreManager::setFaceTrackingResourcesPath(const std::string& path) {
    // Three outcomes. Still empty means that the lambda did not run, as there was no tracking
    // manager: the path is ignored with a warning. False means that the path was refused, and an
    // exception is thrown. True means that it was taken. The lambda writes to this local by
    // reference, so the call has to be waited for.
    std::optional<bool> accepted;
    impl_->trackingController->runWithTrackingManager([&](TrackingManager* manager) {
        accepted = manager->setTrackingResourcesPath(TrackingRequirement::FACE, path);
    });
    if (!accepted) {
        BV_LOG_WARNING("Ignored tracking resources at %s", path.c_str());
        return;
    }
    if (!*accepted)
        throw FileNotFoundException("FaceTracker", path);
}

// Queued pictures and the cached result go together, so the next frame is not answered from
// either.
void CoreManager::clearReadInputTextures() {
    impl_->clearTextureReadingQueue();
    impl_->trackingController->clearCachedTrackingData();
}

// The union of what the lenses, the category manager and the living tracking data consumers ask
// for, less what the host excluded. Dead consumers are dropped on the way.
std::uint32_t CoreManager::getActiveTrackingRequirements(const ImageProcessingConfig& config) {
    auto& d = *impl_;
    std::uint32_t mask =
        d.effectsManager.getActiveEffectTrackingRequirements() | d.categoryManager->getTrackingRequirements();
    for (auto it = d.trackingDataConsumers.begin(); it != d.trackingDataConsumers.end();) {
        if (auto consumer = it->lock()) {
            mask |= consumer->getTrackingRequirements();
            ++it;
        } else {
            it = d.trackingDataConsumers.erase(it);
        }
    }
    // On this model certain requirements bring two more bits with them. A mask of 0x1 meets the
    // test and becomes 0x20000021; a mask of 0x2 does not and stays.
    if (config.specsVer == ImageProcessingConfig::SOLVANE && (mask & 0x152A0669u) != 0)
        mask |= 0x20000020u;
    // The exclusion is applied last, so it also strikes bits that were added just above: with 0x20
    // excluded, 0x20000021 becomes 0x20000001.
    return mask & ~d.excludedTrackingRequirements;
}

TrackingParameters CoreManager::getTrackingParameters(const ImageProcessingConfig& config) {
    TrackingParameters parameters;
    fillTrackingParameters(config, parameters);
    return parameters;
}

// Adds the frame's wishes to parameters that the caller made. Consumers write first, the frame's
// configuration next, and the lens or the category manager last, so where two of them write the
// same field the later one wins.
void CoreManager::fillTrackingParameters(const ImageProcessingConfig& config, TrackingParameters& parameters) {
    auto& d = *impl_;
    for (auto it = d.trackingDataConsumers.begin(); it != d.trackingDataConsumers.end();) {
        if (auto consumer = it->lock()) {
            consumer->updateTrackingParameters(parameters);
            ++it;
        } else {
            it = d.trackingDataConsumers.erase(it);
        }
    }
    if (config.carriesDeviceTrackingData) {
        // The selector is the frame's eye: non-zero picks the second camera.
        const std::uint64_t cameraSelector = config.frameIndex;
        // The description takes the device's texts in the order 0, 2, 1, and its flag is the
        // reverse of deviceFlag: a value of 0 gives true.
        parameters.setDeviceDescription({{config.deviceTexts[0], config.deviceTexts[2], config.deviceTexts[1]},
                                         config.deviceFlag == 0,
                                         cameraSelector,
                                         DEVICE_DESCRIPTION_VERSION});
        parameters.setKind(Tracking::ImageKind::DEVICE);
        parameters.setStereoImageRequired(config.singleFrameMode != 0);
    }
    parameters.setIsSingleFrameMode(config.singleFrameMode != 0);
    parameters.cropRect = d.cropRectangle;
    // One of the two sets the parameters and not both: an active lens, together with the audio
    // analysis, or else the category manager. The requirements mask differs here, as it joins the
    // wishes of both.
    if (d.effectsManager.isEffectActive()) {
        d.effectsManager.getActiveEffectTrackingParemeters(parameters);
        d.audioAnalysisManager->updateTrackingParameters(parameters);
    } else {
        d.categoryManager->updateTrackingParemeters(parameters);
    }
}

// The order is camera and options, then the set of trackers, then their parameters, then the image
// parameters. Each step is a separate call to the tracking manager. With tracking off nothing
// changes, and the stored mask stays that of an earlier frame.
void CoreManager::updateTrackingSettings(const ImageProcessingConfig& config, const Timestamp& timestamp) {
    auto& d = *impl_;
    Tracking::ManagerController& controller = *d.trackingController;
    if (!controller.isTrackingEnabled())
        return;
    const CameraInfo camera = ImageProcessingConfig::getSelectedCamera(config);
    const bool forceTrackerOptions = config.forceTrackerOption == 1;
    // Not waited for, so the camera and the flag are copied into the lambda.
    controller.runWithTrackingManager(
        [camera, forceTrackerOptions](TrackingManager* manager) {
            manager->setCameraInfo(camera);
            if (forceTrackerOptions)
                manager->updateTrackerOptions(FORCED_TRACKER_OPTIONS);
        },
        false);
    const std::uint32_t mask = getActiveTrackingRequirements(config);
    // Stored before the input is built, as needsReadBack looks at it for this same frame.
    d.previousTrackingRequirements = mask;
    registerTrackingRequirementsWithManager(mask, timestamp);
    updateTrackingParameters(config);
    updateImageParameters();
}

void CoreManager::updateTrackingParameters(const ImageProcessingConfig& config) {
    // A fresh default instance every frame: no wish of an earlier frame lingers.
    TrackingParameters parameters;
    fillTrackingParameters(config, parameters);
    // Waits for the manager, so the parameters may be lent by reference.
    impl_->trackingController->runWithTrackingManager(
        [&parameters](TrackingManager* manager) { manager->setTrackingParameters(std::move(parameters)); });
}

void CoreManager::updateImageParameters() {
    impl_->trackingController->runWithTrackingManager(
        [](TrackingManager* manager) { manager->updateImageParameters(); }, false);
}

std::uint32_t CoreManager::getPreviousTrackingRequirements() const { return impl_->previousTrackingRequirements; }

// Returns early when no tracking manager exists, since there are then no frame resources to clear.
// The request is not waited for.
void CoreManager::clearImageFrameProcessingResources() {
    Tracking::ManagerController* controller = impl_->trackingController.get();
    if (!controller || !controller->hasTrackingManager())
        return;
    controller->runWithTrackingManager(
        [](TrackingManager* manager) { manager->clearImageFrameTrackingContextResources(); }, false, false);
}

// Finds out which files the trackers would ask for. The prefetch runs against a delegate that
// knows just the given assets, and what it could not supply is returned for the caller to fetch.
// No state of a manager is used, but the start-up must have run, because the face tracker's
// prefetcher is registered there.
std::vector<RemoteAssetsDelegate::AssetDescriptor> CoreManager::prefetchAssets(
    std::unordered_map<std::string, std::string> knownAssets,
    std::shared_ptr<Experiment::ExperimentProvider> experiments) {
    auto delegate = std::make_shared<PrefetchRemoteAssetsDelegate>(std::move(knownAssets));
    StartUp::requireInitialised("vistrel_core_manager", "The engine's asset prefetch");
    TrackingManager::prefetchAssets(delegate, std::move(experiments));
    return delegate->getMissingAssets();
}

// Setting the type already in use keeps the recorder and what it holds. Another type replaces the
// recorder, so a reference taken from getMetadataRecorder before is no longer valid.
void CoreManager::setMetadataRecordingType(MetadataRecording::MetadataRecordingType type) {
    auto& d = *impl_;
    if (type == d.metadataRecordingType)
        return;
    d.metadataRecordingType = type;
    d.metadataRecorder = MetadataRecording::MetadataRecordingFactory::createRecorder(type, this);
    // A new recorder has no delegate yet, so it gets the one kept from
    // setMetadataRecordingDelegate.
    d.metadataRecorder->setRecordingDelegate(d.metadataRecordingDelegate);
}
void CoreManager::setMetadataPlaybackType(MetadataRecording::MetadataRecordingType type) {
    auto& d = *impl_;
    if (type == d.metadataPlaybackType)
        return;
    d.metadataPlaybackType = type;
    // The new player loads the recording at the next lens change.
    d.metadataPlayer = MetadataRecording::MetadataRecordingFactory::createPlayer(type, this);
    d.metadataPlayer->setPlaybackDelegate(d.metadataPlaybackDelegate);
}
// The reference is good until the recording type changes or the manager goes, so it should not be
// kept.
MetadataRecording::MetadataRecorder& CoreManager::getMetadataRecorder() { return *impl_->metadataRecorder; }

// ----- Delegates -----

#define BV_FORWARD_DELEGATE_WITH_CONTEXT(Type, setter)              \
    void CoreManager::setter(const std::weak_ptr<Type>& delegate) { \
        impl_->makeCurrent();                                       \
        impl_->effectsManager.setter(delegate);                     \
    }
// The setter's name serves both for the method defined here and for the one called on the effects
// manager, so the two must have the same name. This group makes the GL context current first; the
// next group forwards without doing so.
BV_FORWARD_DELEGATE_WITH_CONTEXT(HintsDelegate, setHintsDelegate)
BV_FORWARD_DELEGATE_WITH_CONTEXT(EffectLifeCycleDelegate, setEffectLifeCycleDelegate)
BV_FORWARD_DELEGATE_WITH_CONTEXT(ExpressionsDelegate, setExpressionsDelegate)
BV_FORWARD_DELEGATE_WITH_CONTEXT(PersistenceDelegate, setPersistenceDelegate)
BV_FORWARD_DELEGATE_WITH_CONTEXT(ClientInterfaceDelegate, setClientInterfaceDelegate)
BV_FORWARD_DELEGATE_WITH_CONTEXT(QuorcodeDelegate, setQuorcodeDelegate)
BV_FORWARD_DELEGATE_WITH_CONTEXT(AvatoonDelegate, setAvatoonDelegate)
BV_FORWARD_DELEGATE_WITH_CONTEXT(LensDataDelegate, setLensDataDelegate)
BV_FORWARD_DELEGATE_WITH_CONTEXT(HapticFeedbackDelegate, setHapticFeedbackDelegate)
BV_FORWARD_DELEGATE_WITH_CONTEXT(FilterWithAudioDelegate, setAudioDelegate)
BV_FORWARD_DELEGATE_WITH_CONTEXT(DiorelAudioDelegate, setDiorelAudioDelegate)
#undef BV_FORWARD_DELEGATE_WITH_CONTEXT

#define BV_FORWARD_DELEGATE(Type, setter) \
    void CoreManager::setter(const std::weak_ptr<Type>& delegate) { impl_->effectsManager.setter(delegate); }
BV_FORWARD_DELEGATE(Audio::ISpeakerOutputFactory, setSpeakerOutputFactory)
BV_FORWARD_DELEGATE(QuorRecordingDelegate, setQuorRecordingDelegate)
BV_FORWARD_DELEGATE(LensApiBindingDelegate, setLensApiBindingDelegate)
#undef BV_FORWARD_DELEGATE

// The tracking manager's part of a delegate setter: nothing without a tracking manager,
// at once without a tracking thread, else on it, waited for or queued.
#define BV_TRACKING_DELEGATE(Type, setter, call, wait)                                \
    void CoreManager::setter(const std::weak_ptr<Type>& delegate) {                   \
        impl_->trackingController->runWithTrackingManager(                            \
            [delegate](TrackingManager* manager) { manager->call(delegate); }, wait); \
    }
BV_TRACKING_DELEGATE(Tracking::DataProvider, setDepthDataProvider, addTrackingDataProvider, true)
BV_TRACKING_DELEGATE(Avatoon3DDelegate, setAvatoon3DDelegate, setAvatoon3DDelegate, true)
BV_TRACKING_DELEGATE(DebugDelegate, setDebugDelegate, setDebugDelegate, true)
BV_TRACKING_DELEGATE(CompassTrackerDelegate, setCompassTrackerDelegate, setCompassTrackerDelegate, true)
BV_TRACKING_DELEGATE(LocationTrackerDelegate, setLocationTrackerDelegate, setLocationTrackerDelegate, true)
#undef BV_TRACKING_DELEGATE

// Tracking first, then the lenses' copy.
void CoreManager::setDeviceMotionTrackerDelegate(const std::weak_ptr<DeviceMotionTrackerDelegate>& delegate) {
    // This call is waited for, so on return both the trackers and the lenses use the new delegate.
    impl_->trackingController->runWithTrackingManager(
        [delegate](TrackingManager* manager) { manager->setDeviceMotionTrackerDelegate(delegate); });
    impl_->effectsManager.setDeviceMotionTrackerDelegate(delegate);
}
void CoreManager::setOfflineSixDofDataProvider(const std::weak_ptr<Tracking::DataProvider>& provider) {
    // The provider joins those the tracking manager has, through the same call that
    // setDepthDataProvider uses. The lenses get it under a setter of its own.
    impl_->trackingController->runWithTrackingManager(
        [provider](TrackingManager* manager) { manager->addTrackingDataProvider(provider); });
    impl_->effectsManager.setOfflineSixDofDataProvider(provider);
}
void CoreManager::setPlatformTrackingDelegate(const std::weak_ptr<PlatformTrackingDelegate>& delegate) {
    // Queued when there is a tracking thread, so the lenses may have the new delegate before the
    // trackers do. The lambda keeps its own copy of the weak pointer.
    impl_->trackingController->runWithTrackingManager(
        [delegate](TrackingManager* manager) { manager->setPlatformTrackingDelegate(delegate); }, false);
    impl_->effectsManager.setPlatformTrackingDelegate(delegate);
}
void CoreManager::setCameraDelegate(const std::weak_ptr<CameraDelegate>& delegate) {
    impl_->trackingController->runWithTrackingManager(
        [delegate](TrackingManager* manager) { manager->setCameraDelegate(delegate); }, false);
    impl_->effectsManager.setCameraDelegate(delegate);
}

void CoreManager::setGamesClientFactory(std::weak_ptr<GamesClientFactory>&& factory) {
    impl_->effectsManager.setGamesClientFactory(std::move(factory));
}

void CoreManager::setCryptographyDelegate(const std::weak_ptr<CryptographyDelegate>& delegate) {
    impl_->cryptographyDelegate->setHostDelegate(delegate);
}

void CoreManager::processTouchEvent(const TouchEvent& event) { impl_->effectsManager.processTouchEvent(event); }
void CoreManager::processGestureEvent(const GestureEvent& event) { impl_->effectsManager.processGestureEvent(event); }
bool CoreManager::shouldBlockTouch(float x, float y, std::uint32_t type) const {
    return impl_->effectsManager.shouldBlockTouch(x, y, type);
}

void CoreManager::setRenderShapes(const std::string& effectId, const Rect<float>& source,
                                  const Rect<float>& destination) {
    impl_->effectsManager.setRenderShapes(effectId, source, destination);
}
void CoreManager::setSrcRenderShape(const std::string& effectId, const RenderShape& shape) {
    impl_->effectsManager.setSrcRenderShape(effectId, shape);
}
void CoreManager::setDstRenderShape(const std::string& effectId, const RenderShape& shape) {
    impl_->effectsManager.setDstRenderShape(effectId, shape);
}
RenderShape CoreManager::getSrcRenderShape(const std::string& effectId) const {
    return impl_->effectsManager.getSrcRenderShape(effectId);
}
RenderShape CoreManager::getDstRenderShape(const std::string& effectId) const {
    return impl_->effectsManager.getDstRenderShape(effectId);
}
void CoreManager::setClearOutputTextureAlpha(bool clear) { impl_->effectsManager.setClearOutputTextureAlpha(clear); }
bool CoreManager::getClearOutputTextureAlpha() const { return impl_->effectsManager.getClearOutputTextureAlpha(); }
void CoreManager::enableOutputTexturesCaching(bool enabled) {
    impl_->effectsManager.setAllowedOutputTexturesCaching(enabled);
}

// The lenses have the delegate on return; the trackers may get it later, as that call is not
// waited for.
void CoreManager::setAnalyticsDelegate(const std::weak_ptr<AnalyticsDelegate>& delegate) {
    impl_->effectsManager.setAnalyticsDelegate(delegate);
    impl_->trackingController->runWithTrackingManager(
        [delegate](TrackingManager* manager) { manager->setAnalyticsDelegate(delegate); }, false);
}
void CoreManager::setMetricsDelegate(const std::weak_ptr<MetricsDelegate>& delegate) {
    impl_->effectsManager.setMetricsDelegate(delegate);
}
void CoreManager::setRemoteAssetsDelegate(const std::weak_ptr<RemoteAssetsDelegate>& delegate) {
    impl_->makeCurrent();
    impl_->effectsManager.setRemoteAssetsDelegate(delegate);
    {
        // The lock ends with this block, before the hand-over below. Without a tracking thread
        // that lambda runs at once on this thread and takes the same mutex, which is not
        // recursive: holding it here would block the engine for good.
        std::lock_guard lock(impl_->remoteAssetsDelegateMutex);
        impl_->remoteAssetsDelegate = delegate;
    }
    // Trackers ask for their device-dependent model files through it. A queued hand-over
    // reads the delegate kept when it runs, so the latest one set wins. The controller
    // runs what is queued before it goes, and the implementation outlives it.
    impl_->trackingController->runWithTrackingManager(
        [impl = impl_.get()](TrackingManager* manager) {
            std::weak_ptr<RemoteAssetsDelegate> latest;
            {
                // The delegate is copied out under the lock and passed on without it, so the
                // tracking manager's call does not hold up a setter on another thread.
                std::lock_guard lock(impl->remoteAssetsDelegateMutex);
                latest = impl->remoteAssetsDelegate;
            }
            manager->setRemoteAssetsDelegate(latest);
        },
        false);
}
// The lenses get the delegate, and a copy is kept here for getUriDelegate.
void CoreManager::setUriDelegate(const std::weak_ptr<UriDelegate>& delegate) {
    impl_->effectsManager.setUriDelegate(delegate);
    impl_->uriDelegate = delegate;
}
const std::weak_ptr<UriDelegate>& CoreManager::getUriDelegate() const { return impl_->uriDelegate; }
void CoreManager::setLocalizationDelegate(const std::weak_ptr<LocalizationDelegate>& delegate) {
    impl_->effectsManager.setLocalizationDelegate(delegate);
}
void CoreManager::setVideoCodecFactory(const std::weak_ptr<VideoCodecFactory>& factory) {
    impl_->effectsManager.setVideoCodecFactory(factory);
}
void CoreManager::setMetadataRecordingDelegate(
    const std::weak_ptr<MetadataRecording::MetadataRecordingDelegate>& delegate) {
    // Kept as well as passed on, so that a recorder made later by setMetadataRecordingType can be
    // given it.
    impl_->metadataRecordingDelegate = delegate;
    impl_->metadataRecorder->setRecordingDelegate(delegate);
}
void CoreManager::setMetadataPlaybackDelegate(
    const std::weak_ptr<MetadataRecording::MetadataPlaybackDelegate>& delegate) {
    // Kept for the same reason as the recorder's: a player made later by setMetadataPlaybackType
    // starts without one.
    impl_->metadataPlaybackDelegate = delegate;
    impl_->metadataPlayer->setPlaybackDelegate(delegate);
}

}  // namespace BV
