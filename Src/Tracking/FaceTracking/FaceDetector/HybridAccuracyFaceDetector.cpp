/*
 * Routes each detection to one of up to four detectors. The constructor requests the fast and
 * accurate ones that the mode needs, and later calls poll or wait for their futures. A detection
 * tries the classifier, then the neural detector, then lets the mode and the retry timer choose
 * between accurate and fast; a chained synchronous call goes from neural straight to accurate. The
 * launching helpers report whether they took the completions, so that the next choice can still
 * use them. Apart from the atomic time of the last accurate detection the members have no lock, so
 * calls on one object must not overlap.
 */
#include "Src/Tracking/FaceTracking/FaceDetector/HybridAccuracyFaceDetector.h"

#include <algorithm>
#include <string>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionExperiments.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionHelpers.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceFeatureDetectorFactory.h"

namespace BV::Tracking::Face {

namespace {

constexpr const char* INVALID_MODE = "[CORE][Tracking][FaceDetectorWrapper] Invalid detection mode.";
constexpr const char* UNHANDLED_QUALITY = "[CORE][Tracking][FaceDetectorWrapper] Unhandled detection quality.";
constexpr const char* NOT_LOADED = "HybridAccuracyFaceDetector: detector is not loaded or ready yet!";

using Quality = IFaceFeatureDetector::DetectionQuality;

// Lets shouldUseAccurateFaceDetection throw on any other value, which would otherwise fall through
// to the timer rule as if it were Hybrid.
bool isKnownMode(FaceDetectionMode mode) {
    return mode == FaceDetectionMode::Default || mode == FaceDetectionMode::Accurate ||
           mode == FaceDetectionMode::Hybrid;
}

}  // namespace

bool HybridAccuracyFaceDetector::DetectorWithFuture::checkFaceRectDetectorLoaded(bool wait) {
    if (detector)
        return true;
    if (!future.valid())
        return false;
    // A zero wait only polls: a load still in progress leaves the future in the slot for a later
    // call.
    if (!wait && future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    // From here on the slot no longer holds a future. A null result therefore empties the slot
    // just as an exception does, and the next loadDetectorsIfRequired() that needs this quality
    // requests it again.
    auto taken = std::move(future);
    detector = taken.get();
    return detector != nullptr;
}

// The provider must not be null. Members are initialised in the order the class declares them, not
// the order written here; qualityProvider_ has to stay declared after the three members that read
// the parameter, since the move leaves it null.
HybridAccuracyFaceDetector::HybridAccuracyFaceDetector(std::shared_ptr<QualityProvider> qualityProvider,
                                                       std::shared_ptr<FaceFeatureDetectorFactory> factory, Seams seams)
    : detectionMode_(qualityProvider->getFaceDetectionMode()),
      retryInterval_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::milliseconds(qualityProvider->getFaceDetectionRetryTimeMillis()))),
      loadPriority_(qualityProvider->getFaceDetectionLoadPriority()),
      factory_(std::move(factory)),
      qualityProvider_(std::move(qualityProvider)),
      seams_(std::move(seams)) {
    // The timer code calls now without checking it, and an empty std::function would throw.
    if (!seams_.now)
        seams_.now = [] { return Clock::now(); };
    loadDetectorsIfRequired(detectionMode_);
    const Experiment::ExperimentProvider* provider = qualityProvider_->getExperimentProvider().get();
    using Experiment::NNFaceDetectionExperiment;
    nnEnabled_ = NNFaceDetectionExperiment::isEnabled(provider);
    classifierEnabled_ = Experiment::getBoolOrDefault(provider, NNFaceDetectionExperiment::NAME,
                                                      NNFaceDetectionExperiment::enableClassifierParameter);
    nnDisabledByClassifier_ = Experiment::getBoolOrDefault(
        provider, NNFaceDetectionExperiment::NAME, NNFaceDetectionExperiment::disableNNDetectorOnClassifierParameter);
    // Has to come after the three flags above are set, because it reads them to decide what to
    // make.
    createNNDetectorIfRequired();
}

// Detectors still being made are waited for and taken, so that they go here: the
// work must not outlive the tracker that asked for it, nor a detector end on the
// worker that made it (at the process's exit either would run on while the statics
// they use go).
HybridAccuracyFaceDetector::~HybridAccuracyFaceDetector() {
    // The neural slot is not listed because its detector is assigned directly and it never gets a
    // future.
    for (DetectorWithFuture* slot : {&defaultDetector_, &accurateDetector_}) {
        if (!slot->future.valid())
            continue;
        try {
            slot->detector = slot->future.get();
        } catch (...) {
            // A creation that failed leaves nothing to release.
        }
    }
}

// Requests only what the mode needs and the slots lack. A slot that is still loading counts as
// started, so repeated calls do not make a second detector. Creation goes through the factory, so
// the engine's GL context should be current here, also when a detection triggers the load.
void HybridAccuracyFaceDetector::loadDetectorsIfRequired(DetectionMode mode) {
    std::vector<Quality> qualities;
    if ((mode == DetectionMode::Default || mode == DetectionMode::Hybrid) && !defaultDetector_.hasStartedLoading())
        qualities.push_back(Quality::Default);
    if ((mode == DetectionMode::Accurate || mode == DetectionMode::Hybrid) && !accurateDetector_.hasStartedLoading())
        qualities.push_back(Quality::High);
    if (qualities.empty())
        return;
    // The worker makes detectors in list order, so this decides which is ready first: Hybrid with
    // both slots empty asks for Default, High, and priority 1 turns that into High, Default. The
    // swap must precede the request, as futures are matched to qualities by index.
    if (loadPriority_ == 1)
        std::reverse(qualities.begin(), qualities.end());
    auto futures = FaceFeatureDetectorFactory::createFaceFeatureDetector(qualities, factory_,
                                                                         qualityProvider_->getExperimentProvider());
    for (std::size_t i = 0; i < qualities.size(); ++i) {
        if (qualities[i] == Quality::High)
            accurateDetector_.future = std::move(futures[i]);
        else if (qualities[i] == Quality::Default)
            defaultDetector_.future = std::move(futures[i]);
        else
            throw Exception(UNHANDLED_QUALITY);
    }
}

// Runs before neural detections as well as at construction, because releaseOpenGLResources() drops
// the neural detector and it must be made anew. What already exists is kept; a null from
// makeNeuralDetector is simply tried again on the next call.
void HybridAccuracyFaceDetector::createNNDetectorIfRequired() {
    if (!nnEnabled_ || !seams_.makeNeuralDetector)
        return;
    const auto& provider = qualityProvider_->getExperimentProvider();
    if (!nnDetector_.detector && !nnDisabledByClassifier_) {
        nnDetector_.detector = seams_.makeNeuralDetector(false, provider);
        // The manager may have been set before this detector existed, so it is passed on here too.
        if (nnDetector_.detector && resourceManager_)
            nnDetector_.detector->setDeviceDependentResourceManager(resourceManager_);
    }
    if (classifierEnabled_ && !classifier_) {
        classifier_ = seams_.makeNeuralDetector(true, provider);
        if (classifier_ && resourceManager_)
            classifier_->setDeviceDependentResourceManager(resourceManager_);
    }
}

// Does not collect futures: a load that has finished counts only after
// checkFaceRectDetectorLoaded() has taken it into its slot.
bool HybridAccuracyFaceDetector::isReady() const {
    if (nnDetector_.isReady())
        return true;
    switch (detectionMode_) {
        case DetectionMode::Accurate: return accurateDetector_.isReady();
        case DetectionMode::Default: return defaultDetector_.isReady();
        // Only loaded detectors can make Hybrid unready. With both slots still loading the answer
        // is true, whereas the other two modes need their own detector loaded and ready.
        case DetectionMode::Hybrid:
            return !(accurateDetector_.detector && !accurateDetector_.detector->isReady()) &&
                   !(defaultDetector_.detector && !defaultDetector_.detector->isReady());
    }
    throw Exception(INVALID_MODE);
}

bool HybridAccuracyFaceDetector::getFaceRectDetector(bool wait) {
    if (nnDetector_.isReady())
        return true;
    // Both results are computed before the "or", so that a loaded fast detector does not keep the
    // accurate one's future from being collected. With wait set, this blocks until both pending
    // loads are done, and a failed creation rethrows here.
    const bool defaultLoaded = defaultDetector_.checkFaceRectDetectorLoaded(wait);
    const bool accurateLoaded = accurateDetector_.checkFaceRectDetectorLoaded(wait);
    return defaultLoaded || accurateLoaded;
}

void HybridAccuracyFaceDetector::releaseOpenGLResources(bool synchronous) {
    for (DetectorWithFuture* slot : {&defaultDetector_, &accurateDetector_, &nnDetector_})
        if (slot->detector)
            slot->detector->releaseOpenGLResources(synchronous);
    // The neural detector is released and then dropped, while the other two keep their slots and
    // stay loaded.
    nnDetector_.detector.reset();
}

// The largest minimum wins, so that a face of this height is big enough for each loaded detector
// in the three slots: 20 and 48 pixels give 48. With nothing loaded the result is 0.
int HybridAccuracyFaceDetector::minDetectableFaceHeightPixels() const {
    int height = 0;
    for (const DetectorWithFuture* slot : {&nnDetector_, &defaultDetector_, &accurateDetector_})
        if (slot->detector)
            height = std::max(height, slot->detector->minDetectableFaceHeightPixels());
    return height;
}

void HybridAccuracyFaceDetector::setDeviceDependentResourceManager(
    std::shared_ptr<DeviceDependentResourceManager> manager) {
    // Stored even while neural detection is off or its detectors are not made yet;
    // createNNDetectorIfRequired() hands it to those made later.
    resourceManager_ = std::move(manager);
    if (!nnEnabled_)
        return;
    if (nnDetector_.detector)
        nnDetector_.detector->setDeviceDependentResourceManager(resourceManager_);
    if (classifier_)
        classifier_->setDeviceDependentResourceManager(resourceManager_);
}

bool HybridAccuracyFaceDetector::shouldUseAccurateFaceDetection(const DetectionParams& params) const {
    if (!isKnownMode(detectionMode_))
        throw Exception(INVALID_MODE);
    // Accurate mode ignores the retry timer.
    if (detectionMode_ == DetectionMode::Accurate)
        return true;
    // Default mode considers the accurate detector only when the smallest wanted face is too small
    // at the detection scale. With minFaceSize 0.1 and scale 0.5 the quotient is 0.2: a provider
    // limit of 0.25 goes on to the timer, one of 0.15 stays with the fast detector. A scale of 0
    // or less also stays there, which keeps the division valid.
    if (detectionMode_ == DetectionMode::Default &&
        !(params.scale > 0.0f &&
          qualityProvider_->getLowestFaceScaleForDefaultDetectionMode() > params.minFaceSize / params.scale))
        return false;
    // The stored time is 0 until an accurate detection has succeeded, so at first this is the
    // whole time since the clock's epoch. With an interval of 2 s and a last success at 10 s, 11.5
    // s is too early and 12 s is allowed.
    const Clock::duration sinceAccurate =
        seams_.now().time_since_epoch() - Clock::duration(lastAccurateDetectionTime_.load());
    return sinceAccurate >= retryInterval_;
}

// The interval counts from the end of a successful detection, not from its launch, and a result
// without faces restarts it too; a failure does not. The weak pointer keeps a running detection
// from extending this object's life, and locking it only after onSuccess covers a callback that
// drops the last owner. The completion may run on another thread, hence the atomic time.
IFaceFeatureDetector::SuccessCompletionType HybridAccuracyFaceDetector::restartingRetryTimer(
    SuccessCompletionType onSuccess) {
    return [weak = weak_from_this(), onSuccess = std::move(onSuccess)](FaceDetectorData data) mutable {
        onSuccess(std::move(data));
        if (auto self = weak.lock())
            self->lastAccurateDetectionTime_ = self->seams_.now().time_since_epoch().count();
    };
}

// The completions are moved from only once the detector is known to be ready. On false they are
// untouched, and the caller must still complete through them.
bool HybridAccuracyFaceDetector::runIfReady(DetectorWithFuture& slot, const FaceFeatureDetectorInput& input, bool async,
                                            SuccessCompletionType& onSuccess, FailureCompletionType& onFailure,
                                            const DetectionParams& params) {
    if (!slot.isReady())
        return false;
    slot.detector->detectWithCompletion(input, async, std::move(onSuccess), std::move(onFailure), params, true);
    return true;
}

bool HybridAccuracyFaceDetector::runNeural(const std::shared_ptr<FaceFeatureDetectorBase>& detector,
                                           const FaceFeatureDetectorInput& input, bool async,
                                           SuccessCompletionType& onSuccess, FailureCompletionType& onFailure,
                                           const DetectionParams& params, bool waitForDetector) {
    if (!detector)
        return false;
    // Initialisation needs a target size, which is worked out from this input. If the detector is
    // still not ready afterwards, the completions have not been moved and the caller goes on to
    // its next choice.
    if (!detector->isReady())
        detector->initializeDetector(FaceDetectionHelpers::getTargetSizeForDetector(
                                         input, params, qualityProvider_->getExperimentProvider().get(), std::nullopt),
                                     waitForDetector);
    if (!detector->isReady())
        return false;
    detector->detectWithCompletion(input, async, std::move(onSuccess), std::move(onFailure), params, true);
    return true;
}

void HybridAccuracyFaceDetector::detectWithCompletion(const FaceFeatureDetectorInput& input, bool async,
                                                      SuccessCompletionType onSuccess, FailureCompletionType onFailure,
                                                      DetectionParams params, bool waitForDetector) {
    // Chaining keeps a pointer to the caller's input, so an asynchronous call with the flag set
    // takes the ordinary route below.
    if (!async && params.chainedPreciseDetection) {
        BV_LOG_INFO("Usage of chained precise face detector required!\n");
        chainedDetectNNStepWithCompletion(input, false, std::move(onSuccess), std::move(onFailure), params);
        return;
    }
    if (nnEnabled_) {
        createNNDetectorIfRequired();
        // The classifier goes first when asked for. If it cannot run, the call falls through to
        // face detection, so a caller that set runClassifier may receive faces and no score.
        if (classifierEnabled_ && params.runClassifier &&
            runNeural(classifier_, input, async, onSuccess, onFailure, params, waitForDetector))
            return;
        if (!nnDisabledByClassifier_ &&
            runNeural(nnDetector_.detector, input, async, onSuccess, onFailure, params, waitForDetector))
            return;
    }
    bool launched = false;
    if (shouldUseAccurateFaceDetection(params)) {
        // In Default mode the constructor requested only the fast detector, so the accurate one
        // may be requested here for the first time.
        loadDetectorsIfRequired(DetectionMode::Accurate);
        if (accurateDetector_.checkFaceRectDetectorLoaded(waitForDetector)) {
            // onSuccess is copied into the wrapper, not moved, because it is still needed for the
            // empty result if nothing is launched.
            SuccessCompletionType wrapped = restartingRetryTimer(onSuccess);
            launched = runIfReady(accurateDetector_, input, async, wrapped, onFailure, params);
        } else if (defaultDetector_.checkFaceRectDetectorLoaded(waitForDetector)) {
            launched = runIfReady(defaultDetector_, input, async, onSuccess, onFailure, params);
        }
    } else if (defaultDetector_.checkFaceRectDetectorLoaded(waitForDetector)) {
        launched = runIfReady(defaultDetector_, input, async, onSuccess, onFailure, params);
    } else if (accurateDetector_.checkFaceRectDetectorLoaded(false)) {
        // Reached when the timer or scale rule chose the fast detector but it is not loaded. An
        // accurate detector that has already finished loading stands in, without waiting for one,
        // and its run restarts the timer as well.
        SuccessCompletionType wrapped = restartingRetryTimer(onSuccess);
        launched = runIfReady(accurateDetector_, input, async, wrapped, onFailure, params);
    }
    // A caller waits for its completion before it launches again: "none ready" is an empty result.
    if (!launched)
        onSuccess(FaceDetectorData{});
}

void HybridAccuracyFaceDetector::chainedDetectNNStepWithCompletion(const FaceFeatureDetectorInput& input, bool async,
                                                                   SuccessCompletionType onSuccess,
                                                                   FailureCompletionType onFailure,
                                                                   DetectionParams params) {
    // The input is held by reference: only used synchronously, where it outlives the call.
    const FaceFeatureDetectorInput* held = &input;
    // Both completions are copied into each lambda, since the originals are needed for the direct
    // call at the end if the neural detector does not start. An empty neural result counts as a
    // miss and leads to the accurate step.
    SuccessCompletionType neuralSuccess = [weak = weak_from_this(), held, async, onSuccess, onFailure,
                                           params](FaceDetectorData data) mutable {
        if (!data.faces.empty()) {
            onSuccess(std::move(data));
            return;
        }
        if (auto self = weak.lock())
            self->chainedDetectAccurateStepWithCompletion(*held, async, std::move(onSuccess), std::move(onFailure),
                                                          params);
    };
    // A neural error is not passed on while this object lives: the accurate step decides the
    // outcome instead.
    FailureCompletionType neuralFailure = [weak = weak_from_this(), held, async, onSuccess, onFailure,
                                           params](std::exception_ptr error) mutable {
        if (auto self = weak.lock())
            self->chainedDetectAccurateStepWithCompletion(*held, async, std::move(onSuccess), std::move(onFailure),
                                                          params);
        else
            onFailure(error);
    };
    createNNDetectorIfRequired();
    // When nnDisabledByClassifier_ is set the neural slot stays empty, so runNeural() returns
    // false and the chain starts at the accurate step.
    if (nnEnabled_ && runNeural(nnDetector_.detector, input, async, neuralSuccess, neuralFailure, params, true))
        return;
    chainedDetectAccurateStepWithCompletion(input, async, std::move(onSuccess), std::move(onFailure), params);
}

void HybridAccuracyFaceDetector::chainedDetectAccurateStepWithCompletion(const FaceFeatureDetectorInput& input,
                                                                         bool async, SuccessCompletionType onSuccess,
                                                                         FailureCompletionType onFailure,
                                                                         DetectionParams params) {
    // The mode may not have asked for the accurate detector, so it is requested before the wait
    // below, which blocks until it is made.
    loadDetectorsIfRequired(DetectionMode::Accurate);
    if (accurateDetector_.checkFaceRectDetectorLoaded(true) &&
        runIfReady(accurateDetector_, input, async, onSuccess, onFailure, params))
        return;
    // Unlike detectWithCompletion(), which reports an empty result when nothing is ready, this
    // step reports a failure. onFailure is still intact because runIfReady() moves it only when it
    // launches.
    BV_LOG_ERROR("%s\n", NOT_LOADED);
    onFailure(std::make_exception_ptr(Exception(NOT_LOADED)));
}

}  // namespace BV::Tracking::Face
