#pragma once
// The experiments the face detectors read: each parameter with its default
// text. The neural face-detection switch is read once per process.

#include "Src/Common/Experiment.h"

namespace BV::Experiment {

struct NNFaceDetectionExperiment {
    static constexpr const char* NAME = "VISTREL_NN_FACE_DETECTION";
    static constexpr ExperimentParameter experimentParameter{"enable", "false"};
    static constexpr ExperimentParameter asyncTextureReadingParameter{"async_texture_reading", "false"};
    static constexpr ExperimentParameter enableClassifierParameter{"enable_classifier", "false"};
    static constexpr ExperimentParameter disableNNDetectorOnClassifierParameter{"disable_nn_on_classifier", "false"};
    static constexpr ExperimentParameter coeffsExperimentParameter{"face_rect_coefs", "0.0 1.07 0.74"};
    static constexpr ExperimentParameter enableUpperBoundParameter{"enable_upperbound_size", "true"};
    static constexpr ExperimentParameter enableRotatedParameter{"enable_rotated", "false"};
    static constexpr ExperimentParameter readInputFromTexture{"input_from_texture", "false"};
    static constexpr ExperimentParameter classificationTimeoutParameter{"classifier_timeout_ms", "2000"};

    // The first call reads "enable"; every later call answers the same and
    // ignores its provider.
    static bool isEnabled(const ExperimentProvider* provider);
};

struct AsyncTrackingExperiment {
    static constexpr const char* NAME = "VISTREL_PROCESSING_ASYNC_TRACKING";
    static constexpr ExperimentParameter FaceDetectAsyncTextureReadParameter{"face_detect_async_texture_read_enabled",
                                                                             "false"};
};

}  // namespace BV::Experiment
