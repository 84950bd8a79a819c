/*
 * Resizes a coarse map to the guide's size, then repeatedly smooths it with a guided filter. The
 * guide is set once before the loop, while output is both source and result of each pass, so zero
 * iterations leave the plain resized map.
 */
#include "src/PellinCV/Depth/ORVDepthUpscale.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"

namespace ORV_STEREO {

bool ORVDepthUpscale(int iterations, ORVBufferPool& pool, bool scaleValues, const cv::Mat& guide, const cv::Mat& lowRes,
                     cv::Mat& output, int windowSize) {
    output.create(guide.size(), lowRes.type());
    cv::resize(lowRes, output, output.size(), 0.0, 0.0, cv::INTER_LINEAR);
    if (scaleValues)
        output.convertTo(output, -1, static_cast<double>(output.cols / lowRes.cols));
    const float epsilon = depthUpscaleEpsilon(scaleValues);

    PooledMat upper, lower;
    createPooledMatOfSize(upper, pool, output.size(), CV_32FC1);
    createPooledMatOfSize(lower, pool, output.size(), CV_32FC1);
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(windowSize, windowSize));
    ORVGuidedFilter filter(&pool);
    filter.SetGuideImg(guide, 1, epsilon);
    for (int i = 0; i < iterations; ++i) {
        // Both bounds must be taken before Filter overwrites output; taken afterwards they would
        // follow the filtered values, and the clamp below would change nothing.
        cv::dilate(output, upper, element);
        cv::erode(output, lower, element);
        filter.Filter(guide, output, output, nullptr);
        cv::max(output, lower, output);
        cv::min(output, upper, output);
    }
    releasePooledMat(upper);
    releasePooledMat(lower);
    filter.releaseBuffers();
    return true;
}

}  // namespace ORV_STEREO
