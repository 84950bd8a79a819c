/*
 * Splits the left-right check and the sub-pixel step into row stripes for cv::parallel_for_. Each
 * constructor fixes the stripe height, and each call turns stripe indices into a row range clipped
 * to the map. The bodies hold cv::Mat headers or pointers, so pixels are shared and the matrices
 * behind the pointers must outlive the loop.
 */
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMParallelBodies.h"

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBM_Module.h"

namespace ORV_STEREO {

namespace {
// Rounded up so the stripes cover the remainder: 1080 rows on 7 threads give 155, and the last
// stripe is clipped to rows 930 to 1079.
int stripeRows(int rows, int threads) {
    return static_cast<int>(std::ceil(static_cast<double>(rows) / std::max(threads, 1)));
}
}  // namespace

MarkJoinInvalidsParallel::MarkJoinInvalidsParallel(int threads, const cv::Mat& left, const cv::Mat& right,
                                                   cv::Mat* leftMask, cv::Mat* rightMask, float ratio, float minimum)
    : m_minimum(minimum),
      m_ratio(ratio),
      m_threads(threads),
      m_stripe(stripeRows(left.rows, threads)),
      m_left(left),
      m_right(right),
      m_leftMask(leftMask),
      m_rightMask(rightMask) {}

void MarkJoinInvalidsParallel::operator()(const cv::Range& range) const {
    const int rows = m_left.rows;
    const int begin = std::max(0, std::min(m_stripe * range.start, rows - 1));
    const int end = std::min(m_stripe * range.end, rows);
    markJointInvalidRows(m_left, m_right, *m_leftMask, *m_rightMask, m_ratio, m_minimum, begin, end);
}

ComputeSubPixelDisparityParallel::ComputeSubPixelDisparityParallel(int threads, ORVCommonStereoData& data,
                                                                   cv::Mat& disparity, bool rightSide)
    : m_disparity(&disparity),
      m_own(rightSide ? data.m_rightLogSobel : data.m_leftLogSobel),
      m_other(rightSide ? data.m_leftLogSobel : data.m_rightLogSobel),
      m_rightSide(rightSide),
      m_threads(threads),
      m_stripe(stripeRows(disparity.rows, threads)) {}

ComputeSubPixelDisparityParallel::~ComputeSubPixelDisparityParallel() {
    m_own.release();
    m_other.release();
}

void ComputeSubPixelDisparityParallel::operator()(const cv::Range& range) const {
    const int rows = m_disparity->rows;
    // A stripe past the last row becomes empty: 5 rows on 4 threads give height 2, and stripe 3
    // runs from 5 to 5.
    const int start = std::max(0, std::min(m_stripe * range.start, rows));
    const int end = std::min(m_stripe * range.end, rows);
    refineSubPixelRows(*m_disparity, m_own, m_other, m_rightSide, start, end);
}

}  // namespace ORV_STEREO
