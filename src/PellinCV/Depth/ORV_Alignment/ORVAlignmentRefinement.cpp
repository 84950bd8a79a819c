/*
 * Turns the rectified colour views into half-width gray images, and separately refines coarse
 * point pairs by optical flow on edge images handed in by the caller. One refinement borrows a
 * single pooled column, seeds it with the coarse points, tracks right to left and optionally back,
 * then filters the pairs against the coarse positions. The point lists are rewritten in place, and
 * the column goes back to the pool once the filter has read it.
 */
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentRefinement.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {
namespace {

float squaredDistance(const cv::Point2f& a, const cv::Point2f& b) {
    const cv::Point2f d = a - b;
    return d.dot(d);
}

}  // namespace

ORV_SparsePyrLKOpticalFlow refinementFlow() {
    ORV_SparsePyrLKOpticalFlow flow;
    flow.winSize = cv::Size(11, 11);
    // At the second level above the base, an 11 px window spans about 44 base pixels.
    flow.maxLevel = 2;
    flow.criteria = cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 0.1);
    // Makes the contents of the output points the starting guess, so they must be filled before
    // each pass.
    flow.flags = cv::OPTFLOW_USE_INITIAL_FLOW;
    flow.minEigThreshold = 1e-4;
    return flow;
}

void PrepareImgsForRefinement(ORVCommonStereoData& data, ORVRefinementImages& images) {
    const cv::Mat& leftRgb = data.m_leftRectified;
    if (leftRgb.data == nullptr || leftRgb.total() == 0)
        throw std::runtime_error("leftOrigResRectifiedRGB is empty!");
    const int h = leftRgb.rows, w = leftRgb.cols;
    releasePooledMat(images.reduced);
    PooledMat& gray = images.gray;
    createPooledMat(gray, data.m_bufferPool, 2 * h, w, CV_8UC1);
    cv::Mat upper, lower;
    splitTopBottomHalves(gray, upper, lower);
    StereoTimer timer;
    // Both conversions land in the shared block because each half already has the output's size
    // and type; the right view therefore has to match the left one in size.
    cv::cvtColor(leftRgb, upper, cv::COLOR_RGB2GRAY);
    timer.log("\trgb to gray left");
    cv::cvtColor(data.m_rightRectified, lower, cv::COLOR_RGB2GRAY);
    timer.log("\trgb to gray right");

    const float width =
        data.calibrationFloat(data.m_bRightPrimary ? CalibrationBlock::SET1_WIDTH : CalibrationBlock::SET0_WIDTH);
    // A calibration width of 1920 gives 2 for 960 px views, which are used as they are, and 1 for
    // 1920 px views, which are halved below.
    const float ratio = width / static_cast<float>(w);
    // Truncated toward zero; a ratio beyond any integer is no scale at all.
    const long rectScale = std::isfinite(ratio) && std::fabs(ratio) < 1e9f ? static_cast<long>(ratio) : 0;
    if (rectScale == 2) {
        // These views own no pixels, so `images.gray` has to stay held as long as they are used.
        images.left = upper;
        images.right = lower;
        return;
    }
    if (rectScale != 1) {
        releasePooledMat(gray);
        throw std::runtime_error("Unsupported RectScale value =" + std::to_string(rectScale));
    }
    // Halving before doubling keeps the row count even for the split: 1081 rows give two halves of
    // 540.
    createPooledMat(images.reduced, data.m_bufferPool, 2 * (h / 2), w / 2, CV_8UC1);
    splitTopBottomHalves(images.reduced, images.left, images.right);
    cv::pyrDown(upper, images.left, cv::Size(w / 2, h / 2), cv::BORDER_REFLECT_101);
    cv::pyrDown(lower, images.right, cv::Size(w / 2, h / 2), cv::BORDER_REFLECT_101);
    // The block can go only now, as both reductions read from it; left and right view
    // `images.reduced` on this path.
    releasePooledMat(gray);
}

ORVFlowArrays carveFlowArrays(PooledMat& buffer, ORVBufferPool& pool, int capacity, int n) {
    using namespace FlowBufferLayout;
    // Computed in 64 bits and checked before the cast to int. Capacity 10 with n = 13 gives m = 16
    // and a column of 416 bytes; the forward errors then start at byte 16, a multiple of 4.
    const std::int64_t m = (std::max<std::int64_t>(capacity, n) + 3) / 4 * 4;
    CV_Assert(n >= 0 && m * BYTES_PER_PAIR <= std::numeric_limits<int>::max());
    createPooledMat(buffer, pool, static_cast<int>(m * BYTES_PER_PAIR), 1, CV_8UC1);
    auto at = [&](int offset) { return buffer.data + offset * m; };
    ORVFlowArrays arrays;
    // The arrays are bare views of the column, so they become invalid once `buffer` is released.
    arrays.forwardStatus = cv::Mat(n, 1, CV_8UC1, at(FORWARD_STATUS));
    arrays.forwardError = cv::Mat(n, 1, CV_32FC1, at(FORWARD_ERROR));
    arrays.backwardStatus = cv::Mat(n, 1, CV_8UC1, at(BACKWARD_STATUS));
    arrays.backwardError = cv::Mat(n, 1, CV_32FC1, at(BACKWARD_ERROR));
    arrays.forward = cv::Mat(n, 1, CV_32FC2, at(FORWARD_POINTS));
    arrays.backward = cv::Mat(n, 1, CV_32FC2, at(BACKWARD_POINTS));
    return arrays;
}

void keepRefinedPairs(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right, ORVFlowArrays& flow,
                      float tolerance, float maxError) {
    // Compares squares to avoid a root: at tolerance 8 the limit is 64, so a shift of (5, 6)
    // passes with 61 and (6, 6) fails with 72.
    const float limit = tolerance * tolerance;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const int row = static_cast<int>(i);
        std::uint8_t& forwardStatus = flow.forwardStatus.at<std::uint8_t>(row);
        const cv::Point2f forward = flow.forward.at<cv::Point2f>(row);
        const cv::Point2f backward = flow.backward.at<cv::Point2f>(row);
        const bool found = forwardStatus != 0 && flow.backwardStatus.at<std::uint8_t>(row) != 0;
        if (found && squaredDistance(left[i], forward) < limit && squaredDistance(right[i], backward) < limit &&
            flow.forwardError.at<float>(row) < maxError && flow.backwardError.at<float>(row) < maxError) {
            // Forward holds the left position and backward the right one. Only the point lists are
            // compacted; the flow arrays keep their original row order.
            left[kept] = forward;
            right[kept] = backward;
            ++kept;
        } else {
            forwardStatus = 0;
        }
    }
    left.resize(kept);
    right.resize(kept);
}

void IncreaseMatchingAccuracy(ORVBufferPool& pool, const ORV_SparsePyrLKOpticalFlow& flow,
                              std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right, float tolerance,
                              const cv::Mat& leftEdges, const cv::Mat& rightEdges, bool backward, int maxMatchCount,
                              float maxError) {
    if (left.empty())
        return;
    if (right.size() != left.size())
        throw std::invalid_argument("refinement: one right point per left point expected");
    CV_Assert(left.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()));
    const int n = static_cast<int>(left.size());
    constexpr float UNREPORTED = std::numeric_limits<float>::infinity();
    PooledMat buffer;
    ORVFlowArrays arrays = carveFlowArrays(buffer, pool, maxMatchCount, n);
    // Size and type match the view, so copyTo fills the pooled column rather than allocating
    // elsewhere.
    cv::Mat(left).copyTo(arrays.forward);
    cv::Mat(right).copyTo(arrays.backward);
    // The column's contents are undefined, so a pair the flow never reports on must start out as
    // lost.
    arrays.forwardStatus.setTo(0);
    arrays.forwardError.setTo(UNREPORTED);

    StereoTimer timer;
    // The right points, held in `backward`, are the ones tracked; `forward` enters as the coarse
    // left guess and leaves refined.
    flow.calc(&pool, rightEdges, leftEdges, arrays.backward, arrays.forward, arrays.forwardStatus, arrays.forwardError);
    timer.log("\tORV opt flow");
    if (backward) {
        arrays.backwardStatus.setTo(0);
        arrays.backwardError.setTo(UNREPORTED);
        // Starts from the left positions just refined, with the coarse right points as the guess,
        // so it has to follow the first pass.
        flow.calc(&pool, leftEdges, rightEdges, arrays.forward, arrays.backward, arrays.backwardStatus,
                  arrays.backwardError);
        timer.log("\tORV opt flow back");
    } else {
        // With no second pass, copied results let the filter apply the same tests. The right
        // points still equal the coarse ones, so their shift is 0 and they come through unchanged.
        arrays.forwardStatus.copyTo(arrays.backwardStatus);
        arrays.forwardError.copyTo(arrays.backwardError);
    }
    keepRefinedPairs(left, right, arrays, tolerance, maxError);
    releasePooledMat(buffer);
}

}  // namespace ORV_STEREO
