// The filter module's two-sided chain and its exposure outlier detection.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVConfidence.h"
#include "src/PellinCV/Depth/ORVDisparityRefinement.h"
#include "src/PellinCV/Depth/ORVJointBilateralFilter.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORV_Depth/ORVExposureParallelBodies.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

namespace {

// One slot for each stripe, so parallel workers add up without locks. The zero initialisers
// matter, because a worker that handles several stripes fills only its first slot.
struct ExposureStats {
    double sum[FilterModule::MAX_PARTS] = {};
    double squares[FilterModule::MAX_PARTS] = {};
    int count[FilterModule::MAX_PARTS] = {};
};

// The integer weights add up to 1024, so the shift by 10 keeps the 0 to 255 range: (100, 50, 200)
// gives 84050 >> 10 = 82. Channels past the third are stepped over, and `out` must already hold a
// value for each column.
void grayRow(const cv::Mat& image, int y, std::vector<float>& out) {
    const std::uint8_t* p = image.ptr<std::uint8_t>(y);
    const int channels = image.channels();
    for (int x = 0; x < image.cols; ++x, p += channels)
        out[static_cast<std::size_t>(x)] = static_cast<float>((306 * p[0] + 601 * p[1] + 117 * p[2]) >> 10);
}

// Merges the stripes and returns the mean plus and minus three standard deviations. With 4 ratios,
// a sum of 4 and squares of 4.04, the mean is 1, sigma is 0.1 and the limits are 0.7 and 1.3.
void bounds(const ExposureStats& stats, int parts, float& low, float& high) {
    double sum = 0.0, squares = 0.0;
    int count = 0;
    for (int i = 0; i < parts; ++i) {
        sum += stats.sum[i];
        squares += stats.squares[i];
        count += stats.count[i];
    }
    if (count == 0) {
        // No valid pixel: no bound holds, nothing is marked.
        low = high = std::numeric_limits<float>::quiet_NaN();
        return;
    }
    const double mean = sum / count;
    // Should rounding push the difference just below zero, the root is NaN and mark() changes
    // nothing either.
    const double sigma = std::sqrt(squares / count - mean * mean);
    low = static_cast<float>(mean - 3.0 * sigma);
    high = static_cast<float>(mean + 3.0 * sigma);
}

// Puts both views into one pooled buffer of double height, so a 320 by 240 view takes a 320 by 480
// stack. FilterBothSides drops both halves before it returns the stack to the pool.
void makeStacked(PooledMat& stacked, ORVBufferPool& pool, const cv::Size& half, cv::Mat& top, cv::Mat& bottom) {
    createPooledMatOfSize(stacked, pool, cv::Size(half.width, 2 * half.height), CV_32FC1);
    splitTopBottomHalves(stacked, top, bottom);
}

// Invalid sky pixels become valid zero disparity: far away.
void skyToFar(ORVBufferPool& pool, const cv::Mat& sky, cv::Mat& disp, cv::Mat& invalid, float zero) {
    // The sky mask is optional: one that is empty or does not match in size or type leaves
    // everything as it was.
    if (sky.empty() || sky.size() != invalid.size() || sky.type() != CV_8UC1)
        return;
    PooledMat s;
    createPooledMatOfSize(s, pool, invalid.size(), CV_8UC1);
    // A masked copy writes only the selected pixels, so the pooled buffer has to be cleared first.
    // Afterwards it holds sky values at invalid pixels alone, and valid disparities cannot be
    // overwritten.
    s.setTo(0);
    sky.copyTo(s, invalid);
    cv::threshold(s, s, FilterModule::SKY_THRESHOLD, 255, cv::THRESH_BINARY);
    disp.setTo(zero, s);
    invalid.setTo(0, s);
    releasePooledMat(s);
}

// The confidence serves as both the signal and its own weight. The result lands in a scratch
// buffer and is copied back, while the second output is dropped.
void smoothOwnConfidence(ORVBufferPool& pool, ORV_FastGlobalSmoother_FilterBank& bank, cv::Mat& conf) {
    PooledMat t1, t2;
    createPooledMatOfSize(t1, pool, conf.size(), CV_32FC1);
    createPooledMatOfSize(t2, pool, conf.size(), CV_32FC1);
    bank.filterWithconfidence(0, conf, conf, t1, t2);
    t1.copyTo(conf);
}

}  // namespace

// The statistics arrays are kept as pointers, so they must have a slot for each part and outlive
// the parallel run.
ComputeExposureRatParallel::ComputeExposureRatParallel(int parts, const cv::Mat& leftImage, const cv::Mat& rightImage,
                                                       const cv::Mat& leftDisp, const cv::Mat& rightDisp,
                                                       const cv::Mat& leftInvalid, const cv::Mat& rightInvalid,
                                                       cv::Mat& leftRatio, cv::Mat& rightRatio, double* leftSum,
                                                       double* leftSquares, int* leftCount, double* rightSum,
                                                       double* rightSquares, int* rightCount)
    : m_stripes(leftDisp.rows, parts),
      m_leftImage(leftImage),
      m_rightImage(rightImage),
      m_leftDisp(leftDisp),
      m_rightDisp(rightDisp),
      m_leftInvalid(leftInvalid),
      m_rightInvalid(rightInvalid),
      m_leftRatio(leftRatio),
      m_rightRatio(rightRatio),
      m_left{leftSum, leftSquares, leftCount},
      m_right{rightSum, rightSquares, rightCount} {}

// The range counts stripes, not rows. A range of 2 to 4 covers the rows of stripes 2 and 3 but
// adds everything into slot 2; slot 3 keeps its initial zero, so the merged totals stay right.
void ComputeExposureRatParallel::operator()(const cv::Range& range) const {
    const int a = range.start;
    m_left.sum[a] = m_left.squares[a] = m_right.sum[a] = m_right.squares[a] = 0.0;
    m_left.count[a] = m_right.count[a] = 0;
    // The row buffers are local to the call, so workers do not share them.
    std::vector<float> grayL(static_cast<std::size_t>(m_leftImage.cols));
    std::vector<float> grayR(static_cast<std::size_t>(m_leftImage.cols));
    const cv::Range rows(m_stripes.rowsOf(range.start).start, m_stripes.rowsOf(range.end - 1).end);
    for (int y = rows.start; y < rows.end; ++y) {
        grayRow(m_leftImage, y, grayL);
        grayRow(m_rightImage, y, grayR);
        side(y, grayL, grayR, m_leftDisp, m_leftInvalid, m_leftRatio, m_left, a);
        side(y, grayR, grayL, m_rightDisp, m_rightInvalid, m_rightRatio, m_right, a);
    }
}

// Divides the brightness of each valid pixel by that of its match in the other view, which lies at
// x plus the disparity.
void ComputeExposureRatParallel::side(int y, const std::vector<float>& own, const std::vector<float>& other,
                                      const cv::Mat& disp, const cv::Mat& invalid, cv::Mat& ratio, const Side& stats,
                                      int slot) {
    const float* d = disp.ptr<float>(y);
    const std::uint8_t* mask = invalid.ptr<std::uint8_t>(y);
    float* r = ratio.ptr<float>(y);
    const int cols = disp.cols;
    for (int x = 0; x < cols; ++x) {
        // Skipped pixels keep a ratio of 0 and stay out of the statistics. When the lower bound is
        // positive, mark() therefore also invalidates pixels whose match falls outside the image.
        r[x] = 0.0f;
        if (mask[x] != 0)
            continue;
        // For x = 100 and a disparity of -3.25 the neighbours are 96 and 97 and f is 0.75, so the
        // match is a quarter of 96 plus three quarters of 97. A whole disparity gives the same
        // neighbour twice and f = 0.
        const float lower = std::floor(d[x]), upper = std::ceil(d[x]);
        const float x0 = static_cast<float>(x) + lower, x1 = static_cast<float>(x) + upper;
        // Written as negated tests so that a NaN disparity is rejected too, before the conversion
        // to an index.
        if (!(x0 >= 0.0f) || !(x1 <= static_cast<float>(cols - 1)))
            continue;
        const float f = d[x] - lower;
        const std::size_t i0 = static_cast<std::size_t>(x0), i1 = static_cast<std::size_t>(x1);
        // The offset is added to both sides, so equal brightness gives a ratio of about 1 whatever
        // its value.
        const float value = (own[static_cast<std::size_t>(x)] + FilterModule::EXPOSURE_OFFSET) /
                            ((1.0f - f) * other[i0] + f * other[i1] + FilterModule::EXPOSURE_OFFSET);
        r[x] = value;
        stats.sum[slot] += value;
        stats.squares[slot] += static_cast<double>(value) * value;
        ++stats.count[slot];
    }
}

ComputeExposureOutlierParallel::ComputeExposureOutlierParallel(int parts, const cv::Mat& leftRatio,
                                                               const cv::Mat& rightRatio, cv::Mat& leftInvalid,
                                                               cv::Mat& rightInvalid, float leftLow, float leftHigh,
                                                               float rightLow, float rightHigh)
    : m_stripes(leftInvalid.rows, parts),
      m_leftRatio(leftRatio),
      m_rightRatio(rightRatio),
      m_leftInvalid(leftInvalid),
      m_rightInvalid(rightInvalid),
      m_leftLow(leftLow),
      m_leftHigh(leftHigh),
      m_rightLow(rightLow),
      m_rightHigh(rightHigh) {}

void ComputeExposureOutlierParallel::operator()(const cv::Range& range) const {
    // Uses the same mapping from stripes to rows as the first pass, so no two workers write to the
    // same row.
    const cv::Range rows(m_stripes.rowsOf(range.start).start, m_stripes.rowsOf(range.end - 1).end);
    for (int y = rows.start; y < rows.end; ++y) {
        mark(m_leftRatio.ptr<float>(y), m_leftInvalid.ptr<std::uint8_t>(y), m_leftLow, m_leftHigh);
        mark(m_rightRatio.ptr<float>(y), m_rightInvalid.ptr<std::uint8_t>(y), m_rightLow, m_rightHigh);
    }
}

// Only adds invalid pixels and does not clear any. The left mask's width serves both views, which
// DetectOutlierBasedOnExposure has checked to be of equal size.
void ComputeExposureOutlierParallel::mark(const float* ratio, std::uint8_t* mask, float low, float high) const {
    for (int x = 0; x < m_leftInvalid.cols; ++x)
        if (ratio[x] < low || ratio[x] > high)
            mask[x] = 255;
}

// Marks pixels whose brightness ratio to their match is unusual for the view. Images and
// disparities are only read; the result is the two masks.
void ORV_Filter_Module::DetectOutlierBasedOnExposure(cv::Mat& leftImage, cv::Mat& rightImage, cv::Mat& leftDisp,
                                                     cv::Mat& rightDisp, cv::Mat& leftInvalid, cv::Mat& rightInvalid) {
    // The workers use raw row pointers without checks of their own, so types and sizes have to be
    // settled here.
    CV_Assert(leftImage.depth() == CV_8U && leftImage.channels() >= 3 && rightImage.type() == leftImage.type());
    CV_Assert(leftImage.size() == leftDisp.size() && rightImage.size() == leftDisp.size());
    CV_Assert(leftDisp.type() == CV_32FC1 && rightDisp.type() == CV_32FC1 && rightDisp.size() == leftDisp.size());
    CV_Assert(leftInvalid.type() == CV_8UC1 && rightInvalid.type() == CV_8UC1);
    CV_Assert(leftInvalid.size() == leftDisp.size() && rightInvalid.size() == leftDisp.size());
    PooledMat ratioL, ratioR;
    createPooledMatOfSize(ratioL, pool(), leftDisp.size(), CV_32FC1);
    createPooledMatOfSize(ratioR, pool(), leftDisp.size(), CV_32FC1);
    ExposureStats left, right;
    // The upper limit keeps the stripe index inside the statistics arrays; the lower one ensures
    // that at least one stripe runs.
    const int parts = std::clamp(ORVMultiThreadingManager::m_numThreads.load(), 1, FilterModule::MAX_PARTS);
    cv::parallel_for_(
        cv::Range(0, parts),
        ComputeExposureRatParallel(parts, leftImage, rightImage, leftDisp, rightDisp, leftInvalid, rightInvalid, ratioL,
                                   ratioR, left.sum, left.squares, left.count, right.sum, right.squares, right.count));
    float leftLow = 0.0f, leftHigh = 0.0f, rightLow = 0.0f, rightHigh = 0.0f;
    // Each view gets its own limits because the ratios are roughly reciprocal: if the left image
    // is twice as bright, its ratios lie near 2 and the right ones near 0.5. Such an overall
    // difference shifts the mean and is not itself an outlier.
    bounds(left, parts, leftLow, leftHigh);
    bounds(right, parts, rightLow, rightHigh);
    // The second pass needs limits drawn from all stripes, so it can start only after the first
    // parallel_for_ has returned.
    cv::parallel_for_(cv::Range(0, parts),
                      ComputeExposureOutlierParallel(parts, ratioL, ratioR, leftInvalid, rightInvalid, leftLow,
                                                     leftHigh, rightLow, rightHigh));
    releasePooledMat(ratioL);
    releasePooledMat(ratioR);
}

// Cleans a pair of disparity maps in place: invalid pixels are masked, the maps are smoothed
// strongly, doubtful areas are filled, occlusions are handled, and a light smoothing writes the
// result back for refinement and boundary work. The caller's masks are changed as well, and the
// confidences are rebuilt several times, so their input values do not matter. Left disparities are
// negative and right ones positive throughout.
void ORV_Filter_Module::FilterBothSides(cv::Mat& leftImage, cv::Mat& rightImage, cv::Mat& leftDisp, cv::Mat& rightDisp,
                                        cv::Mat& leftInvalid, cv::Mat& rightInvalid, cv::Mat& leftConf,
                                        cv::Mat& rightConf, int /*unused*/, int levelIndex) {
    CV_Assert(levelIndex >= 0 && levelIndex < FrameRecord::LEVELS);
    ORVCommonStereoData& d = *commonData;
    // Both smoothers for this level must exist before the call.
    CV_Assert(d.m_leftSmoothers[levelIndex] && d.m_rightSmoothers[levelIndex]);
    ORV_FastGlobalSmoother_FilterBank& leftBank = *d.m_leftSmoothers[levelIndex];
    ORV_FastGlobalSmoother_FilterBank& rightBank = *d.m_rightSmoothers[levelIndex];
    ORVBufferPool& p = pool();
    StereoTimer timer;

    if (preferSpeedEnable == 0.0f) {
        DetectOutlierBasedOnExposure(leftImage, rightImage, leftDisp, rightDisp, leftInvalid, rightInvalid);
        timer.log("Exposure based outlier detection");
    }
    // Runs before the invalid values are painted in, because it takes sky pixels out of the masks;
    // afterwards they would be overwritten. Negative zero follows the left view's sign and
    // compares equal to zero.
    skyToFar(p, d.m_leftSkyMask[level], leftDisp, leftInvalid, -0.0f);
    skyToFar(p, d.m_rightSkyMask[level], rightDisp, rightInvalid, 0.0f);
    leftDisp.setTo(FilterModule::LEFT_INVALID, leftInvalid);
    rightDisp.setTo(FilterModule::RIGHT_INVALID, rightInvalid);

    leftConf.create(leftDisp.size(), CV_32FC1);
    rightConf.create(rightDisp.size(), CV_32FC1);
    PooledMat filtered, strongStack, gradStack, lowConfMask;
    cv::Mat filteredLeft, filteredRight, strongLeft, strongRight, gradConfLeft, gradConfRight;
    makeStacked(filtered, p, leftDisp.size(), filteredLeft, filteredRight);

    ComputeConfidence(p, leftDisp, rightDisp, leftConf, rightConf);
    // The painted pixels hold placeholder values, so they enter the smoothing with zero
    // confidence.
    leftConf.setTo(0.0f, leftInvalid);
    rightConf.setTo(0.0f, rightInvalid);
    // The banks belong to the frame record and outlive this call, so the settings of an earlier
    // run may still be in place.
    leftBank.UpdateParameters(FilterModule::STRONG_LAMBDA, FilterModule::BANK_SIGMA, FilterModule::BANK_ITERATIONS);
    rightBank.UpdateParameters(FilterModule::STRONG_LAMBDA, FilterModule::BANK_SIGMA, FilterModule::BANK_ITERATIONS);
    FilterSingleDisparity(confidenceFloor, &leftBank, 1, leftDisp, filteredLeft, leftConf, true, leftImage);
    FilterSingleDisparity(confidenceFloor, &rightBank, 1, rightDisp, filteredRight, rightConf, false, rightImage);

    timer.restart();
    // Works in place on the smoothed disparity, with the colour image as its guide.
    ORVJointBilateralFilter(leftImage, filteredLeft, filteredLeft, 1, 50.0, 1.0, cv::BORDER_REFLECT_101, &p);
    timer.log("Bilateral");
    ORVJointBilateralFilter(rightImage, filteredRight, filteredRight, 1, 50.0, 1.0, cv::BORDER_REFLECT_101, &p);
    timer.restart();
    // Replaces the first confidences with ones taken from the smoothed pair, which are then
    // updated from the raw and the smoothed disparity together.
    ComputeConfidence(p, filteredLeft, filteredRight, leftConf, rightConf);
    timer.log("confidence");
    UpdateConfidenceBasedOnDiff(leftDisp, filteredLeft, leftInvalid, leftConf);
    timer.log("confidence update");
    UpdateConfidenceBasedOnDiff(rightDisp, filteredRight, rightInvalid, rightConf);

    makeStacked(strongStack, p, leftDisp.size(), strongLeft, strongRight);
    timer.restart();
    FilterDisparityTwoSmoothingVals(confidenceFloor, &leftBank, leftDisp, filteredLeft, leftConf, true, leftImage,
                                    strongLeft);
    timer.log("dual disparity filter");
    FilterDisparityTwoSmoothingVals(confidenceFloor, &rightBank, rightDisp, filteredRight, rightConf, false, rightImage,
                                    strongRight);
    timer.restart();
    // The strongly smoothed map is the filler for the weakly supported pixels of the other one.
    FillLowConfidenceWithFiller(leftConf, filteredLeft, strongLeft);
    timer.log("Fill low confidence");
    FillLowConfidenceWithFiller(rightConf, filteredRight, strongRight);
    // The fill has changed the disparities, so the confidences are computed afresh.
    ComputeConfidence(p, filteredLeft, filteredRight, leftConf, rightConf);
    // Dropped before the stack goes back to the pool, so that no view still points into a buffer
    // that may be handed out again.
    strongLeft.release();
    strongRight.release();
    releasePooledMat(strongStack);

    // The gradient-based confidence gets buffers of its own, because the fills and the light
    // smoothing still need the ordinary one.
    makeStacked(gradStack, p, leftConf.size(), gradConfLeft, gradConfRight);
    ComputeConfidenceWithXGrad(p, filteredLeft, filteredRight, gradConfLeft, gradConfRight);
    leftBank.UpdateParameters(FilterModule::STRONG_LAMBDA, FilterModule::BANK_SIGMA, FilterModule::BANK_ITERATIONS);
    rightBank.UpdateParameters(FilterModule::STRONG_LAMBDA, FilterModule::BANK_SIGMA, FilterModule::BANK_ITERATIONS);
    smoothOwnConfidence(p, leftBank, gradConfLeft);
    smoothOwnConfidence(p, rightBank, gradConfRight);

    createPooledMatOfSize(lowConfMask, p, leftConf.size(), CV_8UC1);
    // The mask is 255 where the confidence is below the limit; the same buffer serves the right
    // view afterwards.
    cv::compare(gradConfLeft, FilterModule::LOW_CONFIDENCE, lowConfMask, cv::CMP_LT);
    timer.restart();
    FillByBackgroundLeft32FHalfWay(filteredLeft, lowConfMask, leftImage, leftConf, 0.0f, FilterModule::FILL_CONFIDENCE);
    timer.log("Fill left to right");
    {
        // Mirrored and negated, the right view is a left one.
        cv::compare(gradConfRight, FilterModule::LOW_CONFIDENCE, lowConfMask, cv::CMP_LT);
        // In a 640 pixel row, x = 100 with disparity 5 matches 105. Mirrored, these become 539 and
        // 534, a disparity of -5, so the left-view fill works unchanged.
        PooledMat fR, iR, cR;
        createPooledMatOfSize(fR, p, filteredRight.size(), CV_32FC1);
        createPooledMatOfSize(iR, p, rightImage.size(), rightImage.type());
        createPooledMatOfSize(cR, p, rightConf.size(), CV_32FC1);
        cv::flip(filteredRight, fR, 1);
        // Mirrored in place and not turned back, since the mask is not used again.
        cv::flip(lowConfMask, lowConfMask, 1);
        cv::flip(rightImage, iR, 1);
        cv::flip(rightConf, cR, 1);
        // A header that shares the pixels of fR, so scaling it scales fR itself.
        cv::Mat fRView = fR;
        fRView *= -1.0f;
        FillByBackgroundLeft32FHalfWay(fR, lowConfMask, iR, cR, 0.0f, FilterModule::FILL_CONFIDENCE);
        fRView *= -1.0f;
        cv::flip(fR, filteredRight, 1);
        cv::flip(cR, rightConf, 1);
    }
    const cv::Mat ones = cv::Mat::ones(1, 4, CV_8UC1);
    // With the anchor at the kernel's first cell each pixel takes the maximum of itself and the
    // three to its right, so a confident pixel at 10 spreads over 7 to 10. The right view anchors
    // at the last cell and spreads it over 10 to 13. The default border value keeps the outside
    // from contributing.
    cv::dilate(gradConfLeft, gradConfLeft, ones, cv::Point(0, 0), 1, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    cv::dilate(gradConfRight, gradConfRight, ones, cv::Point(3, 0), 1, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    timer.restart();
    HandleOcclusions(filteredLeft, filteredRight, gradConfLeft, gradConfRight);
    timer.log("handle occlusions time");
    gradConfLeft.release();
    gradConfRight.release();
    releasePooledMat(gradStack);

    leftBank.UpdateParameters(FilterModule::LIGHT_LAMBDA, FilterModule::BANK_SIGMA, FilterModule::BANK_ITERATIONS);
    rightBank.UpdateParameters(FilterModule::LIGHT_LAMBDA, FilterModule::BANK_SIGMA, FilterModule::BANK_ITERATIONS);
    // Writes the result back into the caller's disparity maps, which until here still held the raw
    // input.
    FilterSingleDisparity(FilterModule::CONFIDENCE_FLOOR, &leftBank, 0, filteredLeft, leftDisp, leftConf, true,
                          leftImage);
    FilterSingleDisparity(FilterModule::CONFIDENCE_FLOOR, &rightBank, 0, filteredRight, rightDisp, rightConf, false,
                          rightImage);
    filteredLeft.release();
    filteredRight.release();
    releasePooledMat(filtered);

    // Refinement runs only when the edge image is four times as wide as the disparity, for example
    // 1280 against 320; the integer division also accepts 1283.
    if (d.m_leftLogSobel.cols / 4 == leftDisp.cols && !d.m_rightLogSobel.empty()) {
        ORVDisparityRefinement refinement;
        refinement.RefineDisparity(leftDisp, true, d.m_leftLogSobel, d.m_rightLogSobel);
        refinement.RefineDisparity(rightDisp, false, d.m_leftLogSobel, d.m_rightLogSobel);
    }

    timer.restart();
    {
        PooledMat g;
        createPooledMatOfSize(g, p, leftDisp.size(), CV_8UC1);
        // Each disparity map guides its own smoothing, as an 8-bit image in quarter-pixel steps.
        // The negative factor makes left values positive: -20 becomes 80, and anything beyond
        // about -64 saturates at 255.
        leftDisp.convertTo(g, CV_8U, -4.0);
        m_depthSmoother.SetGuide(p, g);
        m_depthSmoother.filter(leftDisp, leftDisp);
        rightDisp.convertTo(g, CV_8U, 4.0);
        // One smoother serves both views, so the guide has to be replaced before the right map is
        // filtered.
        m_depthSmoother.SetGuide(p, g);
        m_depthSmoother.filter(rightDisp, rightDisp);
    }
    timer.log("Depth guided filtering");

    if (preferSpeedEnable != 0.0f) {
        // The speed setting gives the boundary step single-channel guides and leaves out the final
        // confidence-weighted smoothing.
        PooledMat grayL, grayR;
        createPooledMatOfSize(grayL, p, leftImage.size(), CV_8UC1);
        createPooledMatOfSize(grayR, p, leftImage.size(), CV_8UC1);
        cv::cvtColor(leftImage, grayL, cv::COLOR_RGB2GRAY);
        cv::cvtColor(rightImage, grayR, cv::COLOR_RGB2GRAY);
        timer.restart();
        SmoothBoundaries(leftDisp, rightDisp, leftConf, rightConf, grayL, grayR);
        timer.log("Boundary smoothing");
    } else {
        timer.restart();
        SmoothBoundaries(leftDisp, rightDisp, leftConf, rightConf, leftImage, rightImage);
        timer.log("Boundary smoothing");
        // Rates the smoothed boundaries anew, so that the last pass below is weighted by the
        // current disparities.
        ComputeConfidenceGradientOnly(p, leftDisp, rightDisp, leftConf, rightConf, 2.0f);
        for (auto* view : {&leftBank, &rightBank}) {
            cv::Mat& disp = view == &leftBank ? leftDisp : rightDisp;
            cv::Mat& conf = view == &leftBank ? leftConf : rightConf;
            view->UpdateParameters(FilterModule::LIGHT_LAMBDA, FilterModule::BANK_SIGMA, FilterModule::BANK_ITERATIONS);
            // Disparity and confidence are both input and output here, so each is replaced by its
            // smoothed version.
            view->filterWithconfidence(0, disp, conf, disp, conf);
        }
    }

    // Only the confidences change in this optional step. Without it the caller gets those left by
    // the last stage that ran.
    if (outputConfidenceEnable != 0.0f) {
        STEREO_LOG(logDEBUG1) << "Improving confidence output";
        ComputeConfidence(p, leftDisp, rightDisp, leftConf, rightConf);
        smoothOwnConfidence(p, leftBank, leftConf);
        smoothOwnConfidence(p, rightBank, rightConf);
    }
}

}  // namespace ORV_STEREO
