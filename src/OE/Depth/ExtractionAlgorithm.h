#pragma once
// A depth extraction algorithm: one frame in, its depth map out.

#include <opencv2/core.hpp>

namespace OE::Depth {

class ExtractionAlgorithm {
public:
    virtual ~ExtractionAlgorithm() = default;
    virtual void Update(const cv::Mat& frame) = 0;
    // The last result, sharing the algorithm's buffer.
    virtual cv::Mat GetDepthMap() const = 0;
};

}  // namespace OE::Depth
