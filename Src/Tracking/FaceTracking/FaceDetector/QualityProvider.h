#pragma once
// How hard face detection works: how long before the accurate detector may
// run again, which detectors run, which loads first, and the face scale under
// which the default mode still tries the accurate detector. Answers come from
// the experiment "VISTREL_HIGH_ACCURACY_FACE_DETECTION" when there is an
// experiment provider, else from a tracking mode.

#include <cstdint>
#include <memory>

#include "Src/Common/Experiment.h"
#include "Src/Tracking/Parameters/TrackerOptions.h"

namespace BV::Experiment {

struct FaceDetectorExperiment {
    static constexpr const char* NAME = "VISTREL_HIGH_ACCURACY_FACE_DETECTION";
    static constexpr ExperimentParameter kRetryTimeSecondsParameter{"retry_time", "1"};
    static constexpr ExperimentParameter kMode{"mode", ""};
    static constexpr ExperimentParameter kLoadPriority{"load_priority", ""};
    static constexpr const char* kDefaultModeString = "default";
    static constexpr const char* kAccurateModeString = "accurate";
    static constexpr const char* kHybridModeString = "hybrid";
    static constexpr const char* kLoadPriorityDefaultString = "default";
    static constexpr const char* kLoadPriorityAccurateString = "accurate";
};

}  // namespace BV::Experiment

namespace BV::Tracking::Face {

// Which detectors the hybrid detector runs: the fast one, the accurate one, or both by a retry timer.
enum class FaceDetectionMode : std::int32_t { Default = 0, Accurate = 1, Hybrid = 2 };

namespace TrackingModes {
constexpr TrackingMode PRECISE = 0;
constexpr TrackingMode FAST = 1;
constexpr TrackingMode NOT_CHOSEN = 2;
}  // namespace TrackingModes

class QualityProvider {
public:
    // Reads the provider at every call; without one the answers are those of the fast mode.
    explicit QualityProvider(std::shared_ptr<Experiment::ExperimentProvider> experimentProvider);
    explicit QualityProvider(TrackingMode trackingMode);

    std::int64_t getFaceDetectionRetryTimeMillis() const;
    FaceDetectionMode getFaceDetectionMode() const;
    // 0 loads the default detector first, 1 the accurate one.
    std::int32_t getFaceDetectionLoadPriority() const;
    float getLowestFaceScaleForDefaultDetectionMode() const;

    const std::shared_ptr<Experiment::ExperimentProvider>& getExperimentProvider() const { return experimentProvider_; }

private:
    TrackingMode trackingMode_;
    std::shared_ptr<Experiment::ExperimentProvider> experimentProvider_;
};

}  // namespace BV::Tracking::Face
