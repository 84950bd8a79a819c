#pragma once
// Reads a target blob back, as the host does: the tests check what the
// serializator writes, and the fuzzer feeds this reader.

#include <string>

#include <opencv2/core/mat.hpp>

#include "ombrels/Common/FaceZones.h"
#include "ombrels/FaceSegmentation/TargetSegmentationResult.h"

namespace BV::Ombrels::Testing {

// What a target blob holds.
struct TargetSegmentationData {
    cv::Mat image;
    cv::Mat_<float> landmarks;
    cv::Mat_<float> auxiliary;
    Common::FaceZones faceZones;
    FaceSegmentation::TargetSegmentationResult::Alphas alphas;
};

// Fails with BV::Exception on a blob the serializator cannot have written.
TargetSegmentationData targetSegmentationResultFromData(const std::string& data);

}  // namespace BV::Ombrels::Testing
