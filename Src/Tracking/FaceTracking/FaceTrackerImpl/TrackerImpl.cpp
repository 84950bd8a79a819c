/*
 * Follows faces from frame to frame by running a compiled pipeline on frame_ and then carrying its
 * sessions into a fresh frame. Face detection runs beside it: runReinitialization launches a
 * search, its result arrives through the future pendingDetection_, and takeDetection turns it into
 * hints on the frame for the detector stage. A search may finish within the same call or several
 * frames later, and just one is pending at a time. Sessions, restart requests, the detection
 * schedule and the last classifier score together decide when the next search starts and of what
 * kind it is.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/TrackerImpl.h"

#include "Src/BrevantTracking/Processing/PipelineCompiler.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Tracking/Stages/FaceDetectorStage.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingStage.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Experiment.h"
#include "Src/Common/Log.h"
#include "Src/Common/Profiling/ProfilingFilter.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/FaceModel/Candide/Candide.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionExperiments.h"
#include "Src/Tracking/FaceTracking/FaceDetector/HybridAccuracyFaceDetector.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceDataExtraction.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/PipelineLoader.h"
#include "Src/Tracking/FaceTracking/FaceFeatureDetectorNeural/FaceFeatureDetectorNeural.h"
#include "Src/Tracking/FaceTracking/RegressorLoader/RegressorLoader.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <numbers>
#include <sstream>

namespace BV::Tracking::Face {

namespace {

// The hybrid detector's neural detectors (while its experiment switch is on).
HybridAccuracyFaceDetector::Seams neuralDetectorSeams() {
    HybridAccuracyFaceDetector::Seams seams;
    seams.makeNeuralDetector =
        [](bool classifier,
           std::shared_ptr<Experiment::ExperimentProvider> provider) -> std::shared_ptr<FaceFeatureDetectorBase> {
        // The classifier variant is built without the default model; the other variant takes it
        // only when it has a path.
        auto detector = std::make_shared<FaceFeatureDetectorNeural>(IFaceFeatureDetector::DetectionQuality::Default,
                                                                    nullptr, std::move(provider), classifier);
        // The core resources' face detector serves until the resource manager delivers one.
        if (Resource model = FaceFeatureDetectorNeural::defaultModelResource(); !classifier && !model.path.empty())
            detector->setModelResources(std::move(model));
        return detector;
    };
    return seams;
}

constexpr const char* TAG = "[FaceTrackerImpl]";
constexpr Experiment::ExperimentParameter PRECISE_ON_PHOTO_ENABLED{"enabled", "false"};

std::int64_t readClassifierTimeoutMs(const Experiment::ExperimentProvider* provider) {
    using Experiment::NNFaceDetectionExperiment;
    std::istringstream text(Experiment::getStringOrDefault(provider, NNFaceDetectionExperiment::NAME,
                                                           NNFaceDetectionExperiment::classificationTimeoutParameter));
    // The classic locale keeps the parse independent of the process-wide locale and its digit
    // grouping.
    text.imbue(std::locale::classic());
    std::int64_t value = 0;
    // A failed read overwrites value, with 0 for text that is no number, so the fallback has to be
    // assigned again. Reading stops at the first character that is not a digit, so "1500 ms" still
    // gives 1500.
    if (!(text >> value)) {
        BV_LOG_ERROR("%s Unreadable classifier timeout, using %s ms\n", TAG,
                     NNFaceDetectionExperiment::classificationTimeoutParameter.defaultValue);
        value = 2000;
    }
    return value;
}

bool profiling() { return ProfilingFilter::NativeCPU->isEnabled(); }

std::int64_t nanosecondsBetween(TrackerImpl::Clock::time_point from, TrackerImpl::Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

}  // namespace

TrackerImpl::TrackerImpl(std::shared_ptr<QualityProvider> qualityProvider,
                         std::shared_ptr<FaceFeatureDetectorFactory> factory, bool useGlobalResourcesPath, Seams seams)
    : qualityProvider_(std::move(qualityProvider)), seams_(std::move(seams)) {
    // Without a quality provider the experiment provider stays null, and that null pointer is what
    // the experiment readers below receive.
    if (qualityProvider_)
        experimentProvider_ = qualityProvider_->getExperimentProvider();
    const Experiment::ExperimentProvider* provider = experimentProvider_.get();
    preciseTrackingOnPhoto_ =
        Experiment::getBoolOrDefault(provider, TrackerExperiments::PRECISE_ON_PHOTO, PRECISE_ON_PHOTO_ENABLED);
    classifierTimeoutMs_ = readClassifierTimeoutMs(provider);
    detectionSchedule_ = DetectionSchedule::fromExperiments(provider);
    // A detector passed in through the seams wins, and the factory is then left unused.
    if (seams_.detector)
        detector_ = seams_.detector;
    else
        detector_ =
            std::make_shared<HybridAccuracyFaceDetector>(qualityProvider_, std::move(factory), neuralDetectorSeams());
    // The loader has to exist before updateInitializationAsync, which would otherwise build one
    // itself with useGlobalResourcesPath false and ignore the caller's choice.
    pipelineLoader_ = std::make_shared<PipelineLoader>(sharedObjectCache(), qualityProvider_, useGlobalResourcesPath);
    updateInitializationAsync();
    pipelineLoader_->initializeTrackingResourcesLoadingIntoCache();
}

TrackerImpl::~TrackerImpl() = default;

void TrackerImpl::ensurePipelineLoaderAvailable() {
    // The loader is missing after clearAllResources. A new one is given the path and managers kept
    // in the members, which is why the setters store their argument as well as passing it on.
    if (pipelineLoader_)
        return;
    pipelineLoader_ = std::make_shared<PipelineLoader>(sharedObjectCache(), qualityProvider_, false);
    if (!resourcesPath_.empty())
        pipelineLoader_->setTrackingResourcesPath(resourcesPath_);
    pipelineLoader_->setDeviceDependentResourceManager(deviceDependentResourceManager_);
    pipelineLoader_->setAnalyticsManager(analyticsManager_);
}

PipelineLoader& TrackerImpl::pipelineLoader() {
    ensurePipelineLoaderAvailable();
    return *pipelineLoader_;
}

std::uint8_t TrackerImpl::updateInitializationAsync() {
    ensurePipelineLoaderAvailable();
    // The mode comes from the parameters held by the loader, so track() updates those first. Mode
    // 0 detects synchronously, 1 asynchronously, 2 asynchronously on the back camera only; another
    // value leaves the last choice in place.
    const std::uint8_t mode = pipelineLoader_->context().parameters.trackerOptions.asyncDetectionMode;
    if (mode == 0)
        asyncDetection_ = false;
    else if (mode == 1)
        asyncDetection_ = true;
    else if (mode == 2)
        asyncDetection_ = camera_.cameraInfo().type() == CameraType::Back;
    return mode;
}

TrackingMode TrackerImpl::getEffectiveTrackingMode(const Parameters& parameters) const {
    return effectiveTrackingMode(parameters, preciseTrackingOnPhoto_);
}

void TrackerImpl::track(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture, FaceTrackingData& data,
                        const Parameters& parameters, const Rect<float>& region) {
    ensurePipelineLoaderAvailable();
    if (parameters.needs(Parameters::Requirement::SCENE_FACE_MESH) &&
        parameters.faceMeshVersion == FaceParametersDefaults::NO_FACE_MESH_VERSION)
        throw Exception("Face mesh version should be specified!");
    // Returning here skips advanceFrame too, so the sessions in frame_ wait unchanged for the next
    // call that needs something.
    if (parameters.requirementMask == 0)
        return;
    startTracking();
    pipelineLoader_->restartLoadingDeviceDependentResourcesIfNeeded();

    const TrackingMode mode = getEffectiveTrackingMode(parameters);
    ProfilingMarkerScope scope(profiling(), "TrackerImpl::track");
    scope.begin();
    // The order matters: the loader gets the new parameters, the asynchronous mode is derived from
    // them, and then the pipeline is looked up or loaded.
    pipelineLoader_->updateTrackingParameters(parameters);
    updateInitializationAsync();
    const bool loaded = updatePipeline(data, parameters);

    data.candide = Candide::allocSharedCandide(true);
    if (parameters.externalFaceData)
        setExternalFaceData(*parameters.externalFaceData);
    // Done before the pipeline or a detection runs, so that both see sessions already scaled to
    // this frame's size, or none after a change of aspect.
    if (image)
        updateImageResolution({image->width, image->height});

    const bool canRun = loaded && pipelineLoader_->compiledPipeline();
    // Too many pipeline failures have the same effect as a pipeline that is not loaded: the frame
    // goes through detection alone, with launching and collecting allowed in a single call.
    if (canRun && pipelineLoader_->failureCount() <= TrackerLimits::MAX_PIPELINE_FAILURES) {
        runPipeline(image, texture, data, parameters, region, mode);
    } else {
        runReinitialization(image, texture, data, parameters, region, true, true);
    }
    advanceFrame();
}

void TrackerImpl::runPipeline(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
                              FaceTrackingData& data, const Parameters& parameters, const Rect<float>& region,
                              TrackingMode mode) {
    {
        ProfilingMarkerScope scope(profiling(), "runReinitializationBefore");
        scope.begin();
        // The call before the pipeline launches synchronous searches and collects finished ones,
        // so their hints reach this very frame. The call after the pipeline launches asynchronous
        // searches, which a later frame collects.
        runReinitialization(image, texture, data, parameters, region, false, false);
    }
    if (image) {
        // Without a decorator the frame has no picture 0, which the tracking stage reports.
        const Polymorphic<ImageDecorator> decorator = getImageDecorator(*image);
        if (!decorator.isNone())
            frame_.setImageDecorator(0, *decorator);
    }
    // Both settings belong to the frame, and advanceFrame replaces it each time, so they are
    // written again for every run.
    TrackingStage::setTimeLimit(frame_, pipelineTimeLimitNs(mode));
    TrackingStage::setPreciseMode(frame_, mode == 0);
    try {
        ProfilingMarkerScope scope(profiling(), "Compiled");
        scope.begin();
        // Copies of a Frame share their contents: what the pipeline writes through this copy is
        // read back from frame_ further down.
        const Frame shared = frame_;
        pipelineLoader_->compiledPipeline()(shared);
    } catch (...) {
        // The loader is told of the failure before the exception goes on to the caller. track()
        // then does not reach advanceFrame, so frame_ stays the current frame.
        pipelineLoader_->recoverFromPipelineFailure();
        throw;
    }
    {
        ProfilingMarkerScope scope(profiling(), "runReinitializationAfter");
        scope.begin();
        runReinitialization(image, texture, data, parameters, region, true, false);
    }

    const Size<int> imageSize = image ? Size<int>{image->width, image->height} : camera_.uprightSize();
    std::optional<Size<int>> textureSize;
    if (texture)
        textureSize = Size<int>{texture->getWidth(), texture->getHeight()};
    const double scale = static_cast<double>(camera_.trackingScale(imageSize, textureSize));
    extractTrackingData(frame_, imageSize, scale, data, parameters);
    // With two or more faces followed the schedule starts over on each frame, which sets the
    // interval runReinitialization waits before it searches again.
    if (TrackingSession::getOrCreateSessions(frame_).size() >= 2)
        detectionSchedule_.restart();
}

bool TrackerImpl::updatePipeline(FaceTrackingData&, const Parameters& parameters) {
    ensurePipelineLoaderAvailable();
    // Called before the check below, so that device-dependent resources which have just become
    // ready are taken up first.
    pipelineLoader_->useDeviceDependentResourcesIfReady();
    if (pipelineLoader_->compiledPipeline())
        return true;
    // Without a compiled pipeline the sessions are reset before loading, so none goes on with
    // state from an earlier pipeline.
    for (TrackingSession& session : TrackingSession::getOrCreateSessions(frame_))
        session.reset();
    return pipelineLoader_->loadTrackingResources(parameters);
}

void TrackerImpl::extractTrackingData(Frame& frame, Size<int> imageSize, double scale, FaceTrackingData& data,
                                      const Parameters& parameters) const {
    extractFaceTrackingData(frame, imageSize, scale, data, parameters, camera_);
}

void TrackerImpl::advanceFrame() {
    Frame previous = frame_;
    // The new frame links to the old one, and the old one's own link is then cut. After frame 3
    // the chain is 4 to 3 and no longer 3 to 2; without the cut each frame would keep all earlier
    // ones alive. The sessions are propagated last, once the link to the previous frame is in
    // place.
    frame_ = Frame();
    frame_.setPrevFrame(previous);
    previous.setPrevFrame(Frame());
    TrackingSession::propagateSessions(frame_);
}

void TrackerImpl::updateCameraInfo(const CameraInfo& info) {
    // A new camera type has emptied the frame, so the count of missed detections starts again as
    // well. The asynchronous mode is worked out anew because mode 2 depends on the camera type.
    if (camera_.updateCameraInfo(info, frame_))
        missedDetections_ = 0;
    updateInitializationAsync();
}

void TrackerImpl::updateImageResolution(Size<int> imageSize) { camera_.updateImageResolution(imageSize, frame_); }

bool TrackerImpl::setTrackingResourcesPath(const std::string& path) {
    // The path goes to three places: the one shared by all loaders, the member used to rebuild a
    // dropped loader, and the current loader, whose answer is returned.
    PipelineLoader::setSharedResourcesPath(path);
    resourcesPath_ = path;
    ensurePipelineLoaderAvailable();
    return pipelineLoader_->setTrackingResourcesPath(path);
}

void TrackerImpl::prefetchAssets(const std::shared_ptr<DeviceDependentResourceManager>& manager,
                                 const std::shared_ptr<Experiment::ExperimentProvider>& experiments) {
    FaceFeatureDetectorNeural::prefetchAssets(manager, experiments);
}

void TrackerImpl::setDeviceDependentResourceManager(std::shared_ptr<DeviceDependentResourceManager> manager) {
    // Stored first, so a loader created by the next line already receives it. The parameter is
    // moved only in the last call, after its other uses.
    deviceDependentResourceManager_ = manager;
    ensurePipelineLoaderAvailable();
    pipelineLoader_->setDeviceDependentResourceManager(manager);
    detector_->setDeviceDependentResourceManager(std::move(manager));
}

void TrackerImpl::setAnalyticsManager(std::shared_ptr<AnalyticsManager> manager) {
    analyticsManager_ = manager;
    ensurePipelineLoaderAvailable();
    pipelineLoader_->setAnalyticsManager(std::move(manager));
}

void TrackerImpl::setOrientationAccessor(std::shared_ptr<IDeviceOrientationAccessor> accessor) {
    orientationAccessor_ = std::move(accessor);
}

void TrackerImpl::restartTracking(RestartFlags flags) {
    // Nothing restarts at once. The request lets the next runReinitialization search even when
    // enough faces are followed, and takeDetection applies the flags to the result and clears
    // both.
    restartRequested_ = true;
    restartFlags_ = flags;
}

std::size_t TrackerImpl::getTrackedFacesCount() const {
    // getOrCreateSessions takes a frame it may change, so this const method passes a copy of the
    // handle.
    Frame frame = frame_;
    return TrackingSession::getOrCreateSessions(frame).size();
}

bool TrackerImpl::areResourcesReady() {
    ensurePipelineLoaderAvailable();
    return pipelineLoader_->areResourcesReady();
}

bool TrackerImpl::getFaceRectDetector(bool wait) { return detector_->getFaceRectDetector(wait); }

void TrackerImpl::clearOpenGLResources() { detector_->releaseOpenGLResources(false); }

void TrackerImpl::clearAllResources() {
    clearOpenGLResources();
    // The compiled pipeline goes with the loader. The next method that needs a loader builds a new
    // one through ensurePipelineLoaderAvailable.
    pipelineLoader_.reset();
}

Polymorphic<ImageDecorator> TrackerImpl::getImageDecorator(const ImageBase& image) const {
    return camera_.getImageDecorator(image);
}

BoxBlurInterpolationFactory TrackerImpl::getImageDecoratorFactory(const ImageBase& image) {
    return TrackerCamera::getImageDecoratorFactory(image.colorSpace);
}

float TrackerImpl::getTrackingScaleCoef(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture) const {
    constexpr float NO_IMAGE_SCALE = 0.35f;
    // The texture is checked first, so a call with neither image nor texture gives 1.
    if (!texture)
        return 1.0f;
    if (!image)
        return NO_IMAGE_SCALE;
    return camera_.trackingScale({image->width, image->height}, Size<int>{texture->getWidth(), texture->getHeight()});
}

// Re-initialization.

List<Shape2D> TrackerImpl::initialShapes(const std::vector<Rect<float>>& faces, float sx, float sy,
                                         std::int32_t quarterTurns) {
    List<Shape2D> shapes;
    const double theta = static_cast<double>(quarterTurns) * std::numbers::pi / 2.0;
    const auto cosTheta = static_cast<float>(std::cos(theta));
    const auto sinTheta = static_cast<float>(std::sin(theta));
    for (const Rect<float>& face : faces) {
        // sx and sy bring the rectangles to pixels. Detections come as fractions of the upright
        // image: x = 0.25 and width = 0.5 on 480 columns give 120 and 240. External faces pass 1
        // and are used as they are.
        const Rectangle<double> pixels{static_cast<double>(face.x) * sx, static_cast<double>(face.y) * sy,
                                       static_cast<double>(face.width) * sx, static_cast<double>(face.height) * sy};
        Shape2D shape = ShapeUtils::buildInitialShapeFromFaceRect(pixels);
        SimilarityTransform2D<float>& transform = shape.transform2D();
        // a and b are scale times cosine and sine, so the turn multiplies them like a complex
        // number; one quarter turn makes (a, b) into (−b, a). Both are saved first because the
        // second line still needs the old a. The translation is untouched, so the shape turns in
        // place.
        const float a = transform.a;
        const float b = transform.b;
        transform.a = a * cosTheta - b * sinTheta;
        transform.b = a * sinTheta + b * cosTheta;
        shapes.add(shape);
    }
    return shapes;
}

void TrackerImpl::applyHints(Frame& frame, const List<Shape2D>& shapes, RestartFlags flags) {
    // An empty result changes nothing on the frame, so a search that finds no face cannot wipe the
    // sessions being followed.
    if (shapes.empty())
        return;
    if (flags == RestartFlag::REPLACE_SESSIONS)
        TrackingSession::setSessions(frame, {});
    // Written on both outcomes, so an overwrite setting already on the frame is switched off when
    // the flags do not ask for it.
    TrackingSession::setOverwrite(frame, flags == RestartFlag::OVERWRITE_SESSIONS);
    FaceDetectorStage::setHint(frame, shapes);
}

void TrackerImpl::setExternalFaceData(const Parameters::ExternalFaceData& external) {
    applyHints(frame_, initialShapes(external.faces, 1.0f, 1.0f, external.rotation), external.restartFlags);
    // The session limit becomes the number of external faces, including 0 for an empty list, in
    // which case applyHints has set no hint.
    FaceDetectorStage::setMaxSessionCount(frame_, static_cast<int>(external.faces.size()));
}

std::int32_t TrackerImpl::getFaceOrientationToDetect(std::uint64_t faceCount, std::uint8_t recordingState) {
    constexpr std::int32_t CYCLE[] = {0, 1, 0, 0};
    // Just searches for two or more faces outside photo recording move the cycle on. One in four
    // of them looks for faces a quarter turn round; the others look for upright ones.
    if (faceCount < 2 || (recordingState != 0 && recordingState != 2))
        return 0;
    const std::int32_t orientation = CYCLE[orientationCycleIndex_];
    orientationCycleIndex_ = (orientationCycleIndex_ + 1) % 4;
    return orientation;
}

std::int32_t TrackerImpl::getFaceOrientationToDetectLegacy(std::uint64_t faceCount, std::uint8_t recordingState) {
    return getFaceOrientationToDetect(faceCount, recordingState);
}

void TrackerImpl::fillDetectionScaleParams(const Parameters& parameters, Size<int> imageSize,
                                           FaceFeatureDetectorDetectionParams& params) const {
    // The image is shrunk until the smallest wanted face is just detectable. If the detector needs
    // 40 pixels and faces may be a tenth of a 1280-pixel image, 128 pixels, the ratio is 0.3125.
    // The extra factor applies to several faces, precise mode or neural detection, and the cap at
    // 1 prevents enlarging.
    float ratio = static_cast<float>(detector_->minDetectableFaceHeightPixels()) /
                  (static_cast<float>(imageSize.height) * parameters.minFaceHeight);
    if (parameters.numberOfFaces > 1 || parameters.trackerOptions.trackingMode == 0 ||
        Experiment::NNFaceDetectionExperiment::isEnabled(experimentProvider_.get()))
        ratio *= TrackerLimits::SMALL_FACE_RATIO;
    params.scale = std::min(ratio, 1.0f);
    params.minFaceSize = params.scale * parameters.minFaceHeight;
}

bool TrackerImpl::runFaceDetectionClassifierOnly() const {
    Frame frame = frame_;
    // The classifier is asked for only while a face is followed, the last score was low and the
    // timeout has passed since a face was last seen. The factor turns milliseconds into
    // nanoseconds: 2000 becomes 2,000,000,000.
    return !TrackingSession::getOrCreateSessions(frame).empty() &&
           lastClassifierScore_ < TrackerLimits::FACE_SEEN_SCORE &&
           nanosecondsBetween(lastFaceSeenTime_, now()) >= classifierTimeoutMs_ * 1'000'000;
}

void TrackerImpl::updateClassifierData(const DetectedFaceData& result) {
    lastClassifierTime_ = now();
    // A result without a classifier score is given one: 1 for two or more faces, 0 for one or
    // none. Just a score above the threshold renews lastFaceSeenTime_; one exactly on it neither
    // renews the time nor lets the classifier run.
    if (result.classifierScore)
        lastClassifierScore_ = *result.classifierScore;
    else
        lastClassifierScore_ = result.faces.size() > 1 ? 1.0f : 0.0f;
    if (lastClassifierScore_ > TrackerLimits::FACE_SEEN_SCORE)
        lastFaceSeenTime_ = lastClassifierTime_;
}

void TrackerImpl::runReinitialization(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
                                      FaceTrackingData& data, const Parameters& parameters, const Rect<float>& region,
                                      bool afterPipeline, bool noPipeline) {
    const std::uint8_t loadingMode = parameters.trackerOptions.loadingMode;
    const bool waitForDetector = loadingMode != 1 && loadingMode != 2;
    // With loading mode 1 or 2 the frame does not wait for the detector to load; until it is ready
    // nothing is launched or collected.
    if (!detector_->getFaceRectDetector(waitForDetector) || !detector_->isReady())
        return;
    const std::size_t sessions = TrackingSession::getOrCreateSessions(frame_).size();
    // While faces are followed and no restart is asked for, the search is asynchronous whatever
    // the mode, so it does not hold up tracking.
    const bool useAsync = sessions > 0 && !restartRequested_ ? true : asyncDetection_;

    // Synchronous searches belong to the call before the pipeline and asynchronous ones to the
    // call after it; without a pipeline one call serves both.
    const bool phase = useAsync == afterPipeline || noPipeline;
    const bool wanted =
        static_cast<std::int32_t>(sessions) < static_cast<std::int32_t>(parameters.numberOfFaces) || restartRequested_;
    // The interval holds back searches only while faces are already followed. With no sessions, no
    // pipeline or an empty schedule the next search may start at once.
    bool soon = true;
    if (sessions > 0 && !noPipeline && !detectionSchedule_.empty())
        soon = nanosecondsBetween(lastDetectionStart_, now()) > detectionSchedule_.currentIntervalNs();
    // A hint still on the frame or a search still pending blocks a new launch, so
    // pendingDetection_ is not overwritten before its result has been taken.
    if (phase && !FaceDetectorStage::hasHint(frame_) && wanted && !pendingDetection_.valid() && soon)
        launchDetection(image, texture, parameters, region, sessions, useAsync, waitForDetector);

    // Waiting until the present moment only polls the future, so an unfinished search does not
    // block the frame. A synchronous search launched just above may already be ready and is then
    // taken in this same call.
    if ((!afterPipeline || noPipeline) && pendingDetection_.valid() &&
        pendingDetection_.wait_until(Clock::now()) == std::future_status::ready) {
        takeDetection(data, parameters);
        return;
    }
    data.faceWasJustInitialised = false;
}

void TrackerImpl::launchDetection(const ImageObjC* image, const std::shared_ptr<TextureBase>& texture,
                                  const Parameters& parameters, const Rect<float>& region, std::size_t sessions,
                                  bool useAsync, bool waitForDetector) {
    (void)sessions;
    lastDetectionStart_ = now();
    // With neural detection on, the input offers both the image and the texture through getters;
    // otherwise a texture is preferred and the image is used only without one.
    const bool nn = Experiment::NNFaceDetectionExperiment::isEnabled(experimentProvider_.get());
    FaceFeatureDetectorInput input;
    if (nn)
        input = FaceFeatureDetectorInput([image] { return static_cast<const ImageBase*>(image); },
                                         [texture] { return texture; });
    else if (texture)
        input = FaceFeatureDetectorInput::ofTexture(texture);
    else
        input = FaceFeatureDetectorInput::ofImage(image);

    // Without an image the upright size of the last measured frame is used.
    const Size<int> upright = image ? camera_.uprightSizeOf({image->width, image->height}) : camera_.uprightSize();
    FaceFeatureDetectorDetectionParams params;
    fillDetectionScaleParams(parameters, upright, params);
    // Asked for once per launch, because each call may move the orientation cycle on. The same
    // value goes to the detector and to the success callback, so the shapes are turned the way the
    // search was.
    const std::int32_t orientation =
        getFaceOrientationToDetect(parameters.numberOfFaces, parameters.trackerOptions.recordingState);
    params.region = region;
    params.orientation = RectTransform(static_cast<std::uint32_t>(orientation));
    params.imageRotation = static_cast<std::int32_t>(camera_.cameraInfo().inputTransform().code);
    params.maxFaces = static_cast<std::int32_t>(parameters.numberOfFaces);
    params.targetSize = {0, 0};
    params.runClassifier = runFaceDetectionClassifierOnly();
    params.chainedPreciseDetection = parameters.trackerOptions.preciseDetection;

    // Success and failure share one promise, which can be set just once, so exactly one of the two
    // callbacks may run. The future is taken before the detector is called, as a synchronous
    // search can finish inside that call.
    auto promise = std::make_shared<std::promise<DetectedFaceData>>();
    pendingDetection_ = promise->get_future();
    const auto width = static_cast<float>(upright.width);
    const auto height = static_cast<float>(upright.height);
    // The size and orientation are captured by value and the tracker itself is not, so a late
    // result is still scaled by the size it was searched at.
    IFaceFeatureDetector::SuccessCompletionType onSuccess = [promise, width, height,
                                                             orientation](FaceDetectorData found) {
        DetectedFaceData result;
        // The shapes are built before found.faces is moved away.
        result.shapes = initialShapes(found.faces, width, height, orientation);
        result.faces = std::move(found.faces);
        result.classifierScore = found.classifierScore;
        promise->set_value(std::move(result));
    };
    IFaceFeatureDetector::FailureCompletionType onFailure = [promise](std::exception_ptr error) {
        // The error is kept in the future and is thrown again by get() in takeDetection, on the
        // thread that calls track().
        promise->set_exception(std::move(error));
    };
    detector_->detectWithCompletion(input, useAsync, std::move(onSuccess), std::move(onFailure), params,
                                    waitForDetector);
}

void TrackerImpl::takeDetection(FaceTrackingData& data, const Parameters& parameters) {
    // Moving the future out first leaves pendingDetection_ invalid even if get() throws, so a
    // later frame can launch a new search.
    std::future<DetectedFaceData> pending = std::move(pendingDetection_);
    const DetectedFaceData result = pending.get();
    updateClassifierData(result);
    // A classifier result only advances the schedule and leaves the count of misses alone. An
    // empty search counts a miss and keeps the current interval, one face clears the count and
    // advances, and several faces clear it and step the schedule back.
    if (result.classifierScore) {
        detectionSchedule_.advance();
    } else if (result.faces.empty()) {
        ++missedDetections_;
    } else if (result.faces.size() == 1) {
        missedDetections_ = 0;
        detectionSchedule_.advance();
    } else {
        missedDetections_ = 0;
        detectionSchedule_.goBack(DetectionThrottleExperiment::STEPS_BACK_ON_SEVERAL_FACES);
    }
    data.failedAttemptsToDetectFace = missedDetections_;
    data.detectedFaceRects = result.faces;
    data.faceWasJustInitialised = true;
    // This replaces a limit that external face data may have set on the same frame.
    FaceDetectorStage::setMaxSessionCount(frame_, static_cast<int>(parameters.numberOfFaces));
    applyHints(frame_, result.shapes, restartFlags_);
    // Cleared only after applyHints has read the flags, so a restart request acts on one result
    // and not on later ones.
    restartFlags_ = RestartFlag::NONE;
    restartRequested_ = false;
}

}  // namespace BV::Tracking::Face
