#pragma once
// A network run directly on the CPU engine: the image (any size, 8-bit,
// 3 channels) minus a per-channel mean, channels interleaved, in; the last
// layer's values in memory order out.

#include <istream>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace OE::SceneRecognition {

class DNNWrapper {
public:
    // Throws std::runtime_error for a stream that is not a model.
    DNNWrapper(std::istream& model, bool sgemmTuning, const cv::Scalar& mean);
    ~DNNWrapper();
    DNNWrapper(const DNNWrapper&) = delete;
    DNNWrapper& operator=(const DNNWrapper&) = delete;

    std::vector<float> predict(const cv::Mat& image);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace OE::SceneRecognition
