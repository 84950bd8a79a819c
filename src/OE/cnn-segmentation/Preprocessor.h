#pragma once
// Turns a resized camera picture into a segmentation network's float input.

#include <opencv2/core/mat.hpp>

namespace seg {

class Preprocessor {
public:
    virtual ~Preprocessor() = default;
    virtual cv::Mat operator()(const cv::Mat& image) = 0;
};

// 32-bit float copy of the picture minus `mean`, channel by channel.
class MeanSubtractor : public Preprocessor {
public:
    MeanSubtractor() = default;
    explicit MeanSubtractor(const cv::Scalar& mean) : mean(mean) {}
    cv::Mat operator()(const cv::Mat& image) override;

    cv::Scalar mean;
};

// As MeanSubtractor, then times `scale` (1 unless given).
class MeanSubtractorScale : public Preprocessor {
public:
    MeanSubtractorScale() = default;
    MeanSubtractorScale(const cv::Scalar& mean, float scale) : mean(mean), scale(scale) {}
    cv::Mat operator()(const cv::Mat& image) override;

    cv::Scalar mean;
    float scale = 1.0f;
};

}  // namespace seg
