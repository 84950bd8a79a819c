#pragma once
// Sparse pyramidal Lucas-Kanade flow over 8-bit images, its pyramid builder
// and Scharr derivative. The derivative scratch image of every call comes
// from the buffer pool. Each call works on a normalised copy of the
// settings: the object's window, levels and criteria are never rewritten.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <vector>

namespace ORV_STEREO {

class ORVBufferPool;

namespace LucasKanadeFlags {
constexpr int USE_INITIAL_FLOW = 4;
constexpr int GET_MIN_EIGENVALS = 8;
}  // namespace LucasKanadeFlags

struct ORV_SparsePyrLKOpticalFlow {
    cv::Size winSize{21, 21};
    int maxLevel = 3;
    cv::TermCriteria criteria{cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 0.01};
    int flags = 0;
    double minEigThreshold = 1e-4;

    // prevImg / nextImg: 8-bit images or pyramids from ORV_buildOpticalFlowPyramid.
    void calc(ORVBufferPool* pool, cv::InputArray prevImg, cv::InputArray nextImg, cv::InputArray prevPts,
              cv::InputOutputArray nextPts, cv::OutputArray status, cv::OutputArray err) const;
};

// The highest level built (fewer than maxLevel when the image gets too small).
int ORV_buildOpticalFlowPyramid(cv::InputArray img, std::vector<cv::Mat>& pyramid, cv::Size winSize, int maxLevel,
                                bool withDerivatives, int pyrBorder, int derivBorder, bool tryReuseInputImage);

// Pairs (dx, dy) per pixel and channel, 16-bit signed.
void ORV_calcSharrDeriv(const cv::Mat& src, cv::Mat& dst);

}  // namespace ORV_STEREO
