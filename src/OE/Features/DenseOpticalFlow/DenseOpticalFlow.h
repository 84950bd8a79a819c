#pragma once
// The vision core's dense optical flow between two image pyramids (dense
// inverse search). The result maps are kept from call to call, overwritten
// in place, and serve as the next call's initial flow while the frame size
// stays.

#include <memory>
#include <opencv2/core.hpp>

#include "src/OE/Image/ImagePyramid.h"

namespace OE {

class DenseOpticalFlowImpl;

class DenseOpticalFlow {
public:
    struct Parameters {
        std::int32_t finestScale;
        // Not read here; owners size their pyramids by it.
        std::int32_t pyramidLevels;
        std::int32_t gradientDescentIterations;
        // 0 switches the refinement off.
        std::int32_t variationalRefinementIterations;
    };

    explicit DenseOpticalFlow(const Parameters& parameters);
    ~DenseOpticalFlow();
    DenseOpticalFlow(const DenseOpticalFlow&) = delete;
    DenseOpticalFlow& operator=(const DenseOpticalFlow&) = delete;

    // Flow from the first frame to the second: first(x, y) matches
    // second(x + flowX, y + flowY). The second pyramid needs at least the
    // first's levels. Throws cv::Exception for levels it cannot use.
    void Calculate(const ImagePyramid& first, const ImagePyramid& second);

    cv::Mat& GetFlowX();
    cv::Mat& GetFlowY();

private:
    std::unique_ptr<DenseOpticalFlowImpl> impl_;
};

}  // namespace OE
