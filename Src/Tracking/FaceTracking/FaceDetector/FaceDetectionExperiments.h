#pragma once
// The experiments the face detectors read: each parameter with its default
// text. The neural face-detection switch is read once per process.

#include "Src/Common/Experiment.h"

namespace BV::Experiment {

struct NNFaceDetectionExperiment {
    static constexpr const char* NAME = "VISTREL_NN_FACE_DETECTION";
    static constexpr Parameter experimentParameter{"enable", "false"};
    static constexpr Parameter asyncTextureReadingParameter{"async_texture_reading", "false"};
    static constexpr Parameter enableClassifierParameter{"enable_classifier", "false"};
    static constexpr Parameter disableNNDetectorOnClassifierParameter{"disable_nn_on_classifier", "false"};
    static constexpr Parameter coeffsExperimentParameter{"face_rect_coefs", "0.0 1.07 0.74"};
    static constexpr Parameter enableUpperBoundParameter{"enable_upperbound_size", "true"};
    static constexpr Parameter enableRotatedParameter{"enable_rotated", "false"};
    static constexpr Parameter readInputFromTexture{"input_from_texture", "false"};
    static constexpr Parameter classificationTimeoutParameter{"classifier_timeout_ms", "2000"};

    // The first call reads "enable"; every later call answers the same and
    // ignores its provider.
    static bool isEnabled(const ExperimentProvider* provider);
};

struct AsyncTrackingExperiment {
    static constexpr const char* NAME = "VISTREL_PROCESSING_ASYNC_TRACKING";
    static constexpr Parameter FaceDetectAsyncTextureReadParameter{"face_detect_async_texture_read_enabled", "false"};
};

}  // namespace BV::Experiment
