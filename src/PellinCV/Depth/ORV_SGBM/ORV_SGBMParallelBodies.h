#pragma once
// The matching module's stripe bodies for cv::parallel_for_: each call of a body
// covers the rows of its stripes, ceil(rows / n) rows a stripe for n threads.

#include <opencv2/core.hpp>

namespace ORV_STEREO {

class ORVCommonStereoData;

// The left-right check of the rows of its stripes (markJointInvalidRows).
class MarkJoinInvalidsParallel : public cv::ParallelLoopBody {
public:
    MarkJoinInvalidsParallel(int threads, const cv::Mat& left, const cv::Mat& right, cv::Mat* leftMask,
                             cv::Mat* rightMask, float ratio, float minimum);
    void operator()(const cv::Range& range) const override;
    // The stripes the body was made for: the range to run it over.
    cv::Range stripes() const { return cv::Range(0, m_threads); }

private:
    float m_minimum;
    float m_ratio;
    int m_threads;
    int m_stripe;
    cv::Mat m_left;
    cv::Mat m_right;
    cv::Mat* m_leftMask;
    cv::Mat* m_rightMask;
};

// The sub-pixel step of one side over the rows of its stripes (refineSubPixelRows),
// on the record's full-width log-Sobel maps: the own side's and the other side's.
class ComputeSubPixelDisparityParallel : public cv::ParallelLoopBody {
public:
    ComputeSubPixelDisparityParallel(int threads, ORVCommonStereoData& data, cv::Mat& disparity, bool rightSide);
    ~ComputeSubPixelDisparityParallel() override;
    void operator()(const cv::Range& range) const override;
    cv::Range stripes() const { return cv::Range(0, m_threads); }

private:
    cv::Mat* m_disparity;
    mutable cv::Mat m_own;
    mutable cv::Mat m_other;
    bool m_rightSide;
    int m_threads;
    int m_stripe;
};

}  // namespace ORV_STEREO
