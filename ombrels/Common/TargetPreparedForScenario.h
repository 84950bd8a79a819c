#pragma once
// A face target made ready for a segmentation scenario: the photo with the
// scenario's alpha as its last channel, and the target's landmarks and zones.

#include <cstdint>
#include <string>

#include <opencv2/core/mat.hpp>

#include "ombrels/Common/FaceZones.h"

namespace BV::Ombrels::Common {

enum class SegmentationType : uint32_t {
    HEAD = 0,
};

inline std::string segmentationTypeValue(SegmentationType type) { return std::to_string(static_cast<uint32_t>(type)); }

struct TargetPreparedForScenario {
    TargetPreparedForScenario(cv::Mat image, cv::Mat_<float> landmarks, FaceZones faceZones, cv::Mat_<float> auxiliary)
        : image(std::move(image)),
          landmarks(std::move(landmarks)),
          faceZones(std::move(faceZones)),
          auxiliary(std::move(auxiliary)) {}

    cv::Mat image;
    cv::Mat_<float> landmarks;
    FaceZones faceZones;
    cv::Mat_<float> auxiliary;
};

}  // namespace BV::Ombrels::Common
