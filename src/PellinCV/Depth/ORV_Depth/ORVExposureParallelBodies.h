#pragma once
// The filter module's exposure bodies for cv::parallel_for_: each call covers the
// rows of its parts, ceil(rows / parts) rows a part.

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

namespace ORV_STEREO {

// Brightness ratios of each valid pixel to its (interpolated) match, with the
// statistics of each view: a call writes the six accumulators at the index of
// its first part (arrays of FilterModule::MAX_PARTS entries). A match that
// reaches outside the row has nothing to compare with: ratio 0, and the pixel
// is left out of the statistics.
class ComputeExposureRatParallel : public cv::ParallelLoopBody {
public:
    ComputeExposureRatParallel(int parts, const cv::Mat& leftImage, const cv::Mat& rightImage, const cv::Mat& leftDisp,
                               const cv::Mat& rightDisp, const cv::Mat& leftInvalid, const cv::Mat& rightInvalid,
                               cv::Mat& leftRatio, cv::Mat& rightRatio, double* leftSum, double* leftSquares,
                               int* leftCount, double* rightSum, double* rightSquares, int* rightCount);
    void operator()(const cv::Range& range) const override;

private:
    struct Side {
        double* sum;
        double* squares;
        int* count;
    };
    static void side(int y, const std::vector<float>& own, const std::vector<float>& other, const cv::Mat& disp,
                     const cv::Mat& invalid, cv::Mat& ratio, const Side& stats, int slot);

    RowStripes m_stripes;
    const cv::Mat& m_leftImage;
    const cv::Mat& m_rightImage;
    const cv::Mat& m_leftDisp;
    const cv::Mat& m_rightDisp;
    const cv::Mat& m_leftInvalid;
    const cv::Mat& m_rightInvalid;
    cv::Mat& m_leftRatio;
    cv::Mat& m_rightRatio;
    Side m_left;
    Side m_right;
};

// Marks as invalid (255) every pixel whose ratio lies outside its view's bounds;
// other mask values stay.
class ComputeExposureOutlierParallel : public cv::ParallelLoopBody {
public:
    ComputeExposureOutlierParallel(int parts, const cv::Mat& leftRatio, const cv::Mat& rightRatio, cv::Mat& leftInvalid,
                                   cv::Mat& rightInvalid, float leftLow, float leftHigh, float rightLow,
                                   float rightHigh);
    void operator()(const cv::Range& range) const override;

private:
    void mark(const float* ratio, std::uint8_t* mask, float low, float high) const;

    RowStripes m_stripes;
    const cv::Mat& m_leftRatio;
    const cv::Mat& m_rightRatio;
    cv::Mat& m_leftInvalid;
    cv::Mat& m_rightInvalid;
    float m_leftLow, m_leftHigh, m_rightLow, m_rightHigh;
};

}  // namespace ORV_STEREO
