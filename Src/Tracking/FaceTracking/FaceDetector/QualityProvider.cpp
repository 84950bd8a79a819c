/*
 * Turns an experiment provider or a tracking mode into face detection settings. Each constructor
 * fills one of the two sources, and the getters look at the provider first, so the tracking mode
 * counts only while that pointer is null. Nothing is cached: a getter that depends on the
 * experiment asks the provider again at each call.
 */
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"

#include <cstdint>
#include <limits>

namespace BV::Tracking::Face {

namespace {

using Experiment::FaceDetectorExperiment;

constexpr float LOWEST_FACE_SCALE_FOR_DEFAULT_MODE = 0.025f;
constexpr std::int64_t DEFAULT_RETRY_MILLIS = 1000;

}  // namespace

QualityProvider::QualityProvider(std::shared_ptr<Experiment::ExperimentProvider> experimentProvider)
    : trackingMode_(TrackingModes::FAST), experimentProvider_(std::move(experimentProvider)) {}

QualityProvider::QualityProvider(TrackingMode trackingMode) : trackingMode_(trackingMode) {}

std::int64_t QualityProvider::getFaceDetectionRetryTimeMillis() const {
    if (!experimentProvider_)
        return DEFAULT_RETRY_MILLIS;
    // numeric_limits<float>::min() is the smallest positive normal float, not the most negative
    // one, so the range passed here leaves out zero and negative times.
    const float seconds = Experiment::ExperimentProvider::getNumericExperimentValueVector<float>(
        experimentProvider_.get(), FaceDetectorExperiment::NAME, FaceDetectorExperiment::kRetryTimeSecondsParameter, 1,
        1.0f, std::numeric_limits<float>::min(), std::numeric_limits<float>::max())[0];
    // Cut toward zero to 32 bits; times beyond that range saturate instead of overflowing.
    const float millis = seconds * 1000.0f;
    constexpr double LARGEST = std::numeric_limits<std::int32_t>::max();
    // The comparison is in double because a float cannot hold 2147483647 exactly. A setting of
    // 3000000 seconds makes 3e9 ms and returns 2147483647, while 0.0015 seconds makes 1.5 ms and
    // returns 1.
    if (static_cast<double>(millis) >= LARGEST)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(static_cast<std::int32_t>(millis));
}

FaceDetectionMode QualityProvider::getFaceDetectionMode() const {
    // Without a provider Hybrid is never the answer; PRECISE and NOT_CHOSEN both give Accurate.
    if (!experimentProvider_)
        return trackingMode_ == TrackingModes::FAST ? FaceDetectionMode::Default : FaceDetectionMode::Accurate;
    const std::string mode = Experiment::getStringOrDefault(experimentProvider_.get(), FaceDetectorExperiment::NAME,
                                                            FaceDetectorExperiment::kMode);
    if (mode == FaceDetectorExperiment::kAccurateModeString)
        return FaceDetectionMode::Accurate;
    if (mode == FaceDetectorExperiment::kHybridModeString)
        return FaceDetectionMode::Hybrid;
    return FaceDetectionMode::Default;
}

std::int32_t QualityProvider::getFaceDetectionLoadPriority() const {
    if (!experimentProvider_)
        return trackingMode_ == TrackingModes::FAST ? 0 : 1;
    const std::string priority = Experiment::getStringOrDefault(experimentProvider_.get(), FaceDetectorExperiment::NAME,
                                                                FaceDetectorExperiment::kLoadPriority);
    // Unknown text gives 0, just as the default string does.
    return priority == FaceDetectorExperiment::kLoadPriorityAccurateString ? 1 : 0;
}

float QualityProvider::getLowestFaceScaleForDefaultDetectionMode() const { return LOWEST_FACE_SCALE_FOR_DEFAULT_MODE; }

}  // namespace BV::Tracking::Face
