/*
 * Answers from a function-local static, so threads racing for the first call still share one read.
 */
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionExperiments.h"

namespace BV::Experiment {

bool NNFaceDetectionExperiment::isEnabled(const ExperimentProvider* provider) {
    static const bool enabled = getBoolOrDefault(provider, NAME, experimentParameter);
    return enabled;
}

}  // namespace BV::Experiment
