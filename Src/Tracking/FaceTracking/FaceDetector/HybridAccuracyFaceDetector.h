#pragma once
// The face detector the tracker holds. It owns a fast detector (quality
// Default) and an accurate one (High), made in the background by the factory,
// and, while neural detection is switched on, a neural detector and a
// face-count classifier; each call picks one by the quality provider's mode, a
// retry timer that limits how often the accurate detector runs, and the
// parameters' flags. Every launched detection completes: when no suitable
// detector is loaded and ready it completes at once with no faces.

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "Src/Tracking/FaceTracking/FaceDetector/FaceFeatureDetectorBase.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"

namespace BV::Tracking::Face {

class FaceFeatureDetectorFactory;

class HybridAccuracyFaceDetector : public IFaceFeatureDetector,
                                   public std::enable_shared_from_this<HybridAccuracyFaceDetector> {
public:
    using DetectionMode = FaceDetectionMode;
    using Clock = std::chrono::steady_clock;

    // One detector slot: empty, loading (the future is valid) or loaded.
    struct DetectorWithFuture {
        std::future<std::shared_ptr<FaceFeatureDetectorBase>> future;
        std::shared_ptr<FaceFeatureDetectorBase> detector;

        bool hasStartedLoading() const { return detector || future.valid(); }
        bool isReady() const { return detector && detector->isReady(); }
        // Collects the future (waiting when asked). A creation that threw
        // rethrows here and leaves the slot empty, so that it is requested again.
        bool checkFaceRectDetectorLoaded(bool wait);
    };

    struct Seams {
        // The steady clock of the retry timer.
        std::function<Clock::time_point()> now;
        // Makes the neural detector or, with the flag, the face-count
        // classifier; without it the neural path has no detectors.
        std::function<std::shared_ptr<FaceFeatureDetectorBase>(bool classifier,
                                                               std::shared_ptr<Experiment::ExperimentProvider>)>
            makeNeuralDetector;
    };

    // Starts creating the detectors the mode needs.
    HybridAccuracyFaceDetector(std::shared_ptr<QualityProvider> qualityProvider,
                               std::shared_ptr<FaceFeatureDetectorFactory> factory, Seams seams = {});
    ~HybridAccuracyFaceDetector() override;

    bool isReady() const override;
    bool getFaceRectDetector(bool wait) override;
    void releaseOpenGLResources(bool synchronous) override;
    void detectWithCompletion(const FaceFeatureDetectorInput& input, bool async, SuccessCompletionType onSuccess,
                              FailureCompletionType onFailure, DetectionParams params, bool waitForDetector) override;
    int minDetectableFaceHeightPixels() const override;
    void setDeviceDependentResourceManager(std::shared_ptr<DeviceDependentResourceManager> manager) override;

    void loadDetectorsIfRequired(DetectionMode mode);
    void createNNDetectorIfRequired();
    bool shouldUseAccurateFaceDetection(const DetectionParams& params) const;
    void chainedDetectNNStepWithCompletion(const FaceFeatureDetectorInput& input, bool async,
                                           SuccessCompletionType onSuccess, FailureCompletionType onFailure,
                                           DetectionParams params);
    void chainedDetectAccurateStepWithCompletion(const FaceFeatureDetectorInput& input, bool async,
                                                 SuccessCompletionType onSuccess, FailureCompletionType onFailure,
                                                 DetectionParams params);

    DetectionMode getDetectionMode() const { return detectionMode_; }
    Clock::duration getRetryInterval() const { return retryInterval_; }

private:
    bool runIfReady(DetectorWithFuture& slot, const FaceFeatureDetectorInput& input, bool async,
                    SuccessCompletionType& onSuccess, FailureCompletionType& onFailure, const DetectionParams& params);
    SuccessCompletionType restartingRetryTimer(SuccessCompletionType onSuccess);
    // Runs a neural detector when it is (or becomes) ready; false when it is not.
    bool runNeural(const std::shared_ptr<FaceFeatureDetectorBase>& detector, const FaceFeatureDetectorInput& input,
                   bool async, SuccessCompletionType& onSuccess, FailureCompletionType& onFailure,
                   const DetectionParams& params, bool waitForDetector);

    std::atomic<Clock::rep> lastAccurateDetectionTime_{0};
    DetectionMode detectionMode_;
    DetectorWithFuture defaultDetector_;
    DetectorWithFuture accurateDetector_;
    DetectorWithFuture nnDetector_;
    std::shared_ptr<FaceFeatureDetectorBase> classifier_;
    Clock::duration retryInterval_;
    std::int32_t loadPriority_;
    std::shared_ptr<FaceFeatureDetectorFactory> factory_;
    std::shared_ptr<QualityProvider> qualityProvider_;
    bool nnEnabled_;
    bool classifierEnabled_;
    bool nnDisabledByClassifier_;
    std::shared_ptr<DeviceDependentResourceManager> resourceManager_;
    Seams seams_;
};

}  // namespace BV::Tracking::Face
