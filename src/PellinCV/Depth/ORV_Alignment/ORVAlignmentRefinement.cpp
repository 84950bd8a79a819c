#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentRefinement.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>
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
    flow.maxLevel = 2;
    flow.criteria = cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 20, 0.1);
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
    cv::cvtColor(leftRgb, upper, cv::COLOR_RGB2GRAY);
    timer.log("\trgb to gray left");
    cv::cvtColor(data.m_rightRectified, lower, cv::COLOR_RGB2GRAY);
    timer.log("\trgb to gray right");

    const float width =
        data.calibrationFloat(data.m_bRightPrimary ? CalibrationBlock::SET1_WIDTH : CalibrationBlock::SET0_WIDTH);
    const float ratio = width / static_cast<float>(w);
    // Truncated toward zero; a ratio beyond any integer is no scale at all.
    const long rectScale = std::isfinite(ratio) && std::fabs(ratio) < 1e9f ? static_cast<long>(ratio) : 0;
    if (rectScale == 2) {
        images.left = upper;
        images.right = lower;
        return;
    }
    if (rectScale != 1) {
        releasePooledMat(gray);
        throw std::runtime_error("Unsupported RectScale value =" + std::to_string(rectScale));
    }
    createPooledMat(images.reduced, data.m_bufferPool, 2 * (h / 2), w / 2, CV_8UC1);
    splitTopBottomHalves(images.reduced, images.left, images.right);
    cv::pyrDown(upper, images.left, cv::Size(w / 2, h / 2), cv::BORDER_REFLECT_101);
    cv::pyrDown(lower, images.right, cv::Size(w / 2, h / 2), cv::BORDER_REFLECT_101);
    releasePooledMat(gray);
}

void keepRefinedPairs(std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right, const ORVFlowResults& flow,
                      float tolerance, float maxError) {
    const float limit = tolerance * tolerance;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const bool found = flow.forwardStatus[i] != 0 && flow.backwardStatus[i] != 0;
        if (found && squaredDistance(left[i], flow.forward[i]) < limit &&
            squaredDistance(right[i], flow.backward[i]) < limit && flow.forwardError[i] < maxError &&
            flow.backwardError[i] < maxError) {
            left[kept] = flow.forward[i];
            right[kept] = flow.backward[i];
            ++kept;
        }
    }
    left.resize(kept);
    right.resize(kept);
}

void IncreaseMatchingAccuracy(ORVBufferPool& pool, const ORV_SparsePyrLKOpticalFlow& flow,
                              std::vector<cv::Point2f>& left, std::vector<cv::Point2f>& right, float tolerance,
                              const cv::Mat& leftEdges, const cv::Mat& rightEdges, bool backward, float maxError) {
    if (left.empty())
        return;
    if (right.size() != left.size())
        throw std::invalid_argument("refinement: one right point per left point expected");
    const std::size_t n = left.size();
    constexpr float UNREPORTED = std::numeric_limits<float>::infinity();
    ORVFlowResults results;
    results.forward = left;
    results.backward = right;
    results.forwardStatus.assign(n, 0);
    results.forwardError.assign(n, UNREPORTED);

    StereoTimer timer;
    flow.calc(&pool, rightEdges, leftEdges, results.backward, results.forward, results.forwardStatus,
              results.forwardError);
    timer.log("\tORV opt flow");
    if (backward) {
        results.backwardStatus.assign(n, 0);
        results.backwardError.assign(n, UNREPORTED);
        flow.calc(&pool, leftEdges, rightEdges, results.forward, results.backward, results.backwardStatus,
                  results.backwardError);
        timer.log("\tORV opt flow back");
    } else {
        results.backwardStatus = results.forwardStatus;
        results.backwardError = results.forwardError;
    }
    keepRefinedPairs(left, right, results, tolerance, maxError);
}

}  // namespace ORV_STEREO
