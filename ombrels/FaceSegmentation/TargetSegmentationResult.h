#pragma once
// One face target with what it takes to segment it: alphas are computed on the
// first request and cached, a prepared target carries the photo with its alpha,
// and the serializator writes the whole result as one versioned blob for the
// host, which reads it.

#include <cstddef>
#include <map>
#include <string>

#include <opencv2/core/mat.hpp>

#include "ombrels/Common/FaceZones.h"
#include "ombrels/Common/TargetPreparedForScenario.h"
#include "ombrels/FaceSegmentation/Matting.h"

namespace BV::Ombrels::FaceSegmentation {

class TargetSegmentationResult {
public:
    using Alphas = std::map<Common::SegmentationType, cv::Mat>;

    TargetSegmentationResult(cv::Mat image, cv::Mat_<float> landmarks, Common::FaceZones faceZones,
                             Matting::GuidedFilter guidedFilter, int headAlphaMaxSize, int mattingMaxSize);

    cv::Mat getAlpha(Common::SegmentationType type);
    Common::TargetPreparedForScenario getTargetPreparedForScenario(Common::SegmentationType type);
    // From the cache only: fails when the alpha was never computed.
    Common::TargetPreparedForScenario getTargetPreparedForScenarioCached(Common::SegmentationType type);

    const cv::Mat& image() const { return image_; }
    const cv::Mat_<float>& landmarks() const { return landmarks_; }
    const Common::FaceZones& faceZones() const { return faceZones_; }
    const cv::Mat_<float>& auxiliary() const { return auxiliary_; }
    const Alphas& alphas() const { return alphas_; }

private:
    Common::TargetPreparedForScenario prepare(const cv::Mat& alpha) const;

    cv::Mat image_;
    cv::Mat_<float> landmarks_;
    Common::FaceZones faceZones_;
    cv::Mat_<float> auxiliary_;
    Matting::GuidedFilter guidedFilter_;
    int headAlphaMaxSize_;
    int mattingMaxSize_;
    Alphas alphas_;
};

class TargetSegmentationResultSerializator {
public:
    static bool isSerializationVersionSupported(unsigned int version);
    static bool isDataSupported(const unsigned char* data, unsigned long size);
    static std::string targetSegmentationResultToData(const TargetSegmentationResult& result);

private:
    static std::string alphasToData(const TargetSegmentationResult::Alphas& alphas);
};

}  // namespace BV::Ombrels::FaceSegmentation
