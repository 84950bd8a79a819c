#pragma once
// Sparse pyramidal Lucas-Kanade flow over 8-bit images, its pyramid builder
// and Scharr derivative. The derivative scratch image of every call comes
// from the buffer pool. Each call works on a normalised copy of the
// settings: the object's window, levels and criteria are never rewritten.

#include <opencv2/core/mat.hpp>
#include <opencv2/core/utility.hpp>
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

// The Scharr derivatives of src into dst (sized by the caller), one stripe of
// ceil(rows / stripes) rows per stripe number of the range.
class calcSharrParallel final : public cv::ParallelLoopBody {
public:
    calcSharrParallel(int stripes, const cv::Mat& src, cv::Mat& dst);
    void operator()(const cv::Range& range) const override;

private:
    int m_stripes;
    int m_rowsPerStripe;
    const cv::Mat& m_src;
    cv::Mat& m_dst;
};

// Tracks the points of the range on one pyramid level, starting from the
// next points of the level above (or the initial flow on the top level).
// The criteria's epsilon is compared with the squared step length.
class LKTrackerInvoker final : public cv::ParallelLoopBody {
public:
    LKTrackerInvoker(const cv::Mat& prevImg, const cv::Mat& prevDeriv, const cv::Mat& nextImg,
                     const cv::Point2f* prevPts, cv::Point2f* nextPts, uchar* status, float* err, cv::Size winSize,
                     cv::TermCriteria criteria, int level, int maxLevel, int flags, float minEigThreshold);
    void operator()(const cv::Range& range) const override;

private:
    const cv::Mat& m_prev;
    const cv::Mat& m_deriv;
    const cv::Mat& m_next;
    const cv::Point2f* m_prevPts;
    cv::Point2f* m_nextPts;
    uchar* m_status;
    float* m_err;
    cv::Size m_winSize;
    cv::TermCriteria m_criteria;
    int m_level;
    int m_maxLevel;
    int m_flags;
    float m_minEigThreshold;
};

}  // namespace ORV_STEREO
