/*
 * Smooths disparity maps and fills their low-confidence holes, guided by confidence maps and
 * images. ProcessFrame stores the frame record, and FilterLowRes passes one level's images,
 * disparities, masks and confidences to FilterBothSides. The single-map filters threshold
 * confidence into a hole mask, lower the confidence there and let a filter bank spread the
 * stronger values. The fill routines use such a mask as working state and clear entries as they
 * settle them. Scratch images come from the record's pool, so commonData must be set before a step
 * borrows one.
 */
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVConfidence.h"
#include "src/PellinCV/Depth/ORVGeometryUtils.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/ORVGuidedFilterParts.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

namespace {
constexpr double DEPTH_LAMBDA = 4.0;
constexpr double DEPTH_SIGMA = 2.0;
constexpr double DEPTH_ATTENUATION = 0.25;
constexpr int DEPTH_ITERATIONS = 3;

// The bytes are promoted to int before subtracting, so differences don't wrap; the sum runs from 0
// to 765. Reads three channels at each pointer.
int colourDistance(const std::uint8_t* a, const std::uint8_t* b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

void checkFillInputs(const cv::Mat& disp, const cv::Mat& hole) {
    CV_Assert(disp.type() == CV_32FC1 && hole.type() == CV_8UC1 && hole.size() == disp.size());
}

// The first clear column c + k with k >= 1 and c + k <= last, or -1.
int nextClear(const std::uint8_t* hole, int c, int last) {
    for (int j = c + 1; j <= last; ++j)
        if (hole[j] == 0)
            return j;
    return -1;
}
}  // namespace

// The halves are views on src's pixels, not copies. An odd last row belongs to neither: 5 rows
// give rows 0-1 and 2-3.
void splitTopBottomHalves(const cv::Mat& src, cv::Mat& top, cv::Mat& bottom) {
    const int h = src.rows / 2;
    top = src.rowRange(0, h);
    bottom = src.rowRange(h, 2 * h);
}

ORV_Filter_Module::ORV_Filter_Module(std::string name, int levelIndex, int /*unused*/)
    : ORVModule(std::move(name)),
      level(levelIndex),
      m_depthSmoother(DEPTH_LAMBDA, DEPTH_SIGMA, DEPTH_ATTENUATION, DEPTH_ITERATIONS) {}

// Stops here if no frame record has been set, rather than dereferencing null in the middle of a
// filter step.
ORVBufferPool& ORV_Filter_Module::pool() {
    CV_Assert(commonData != nullptr);
    return commonData->m_bufferPool;
}

// The value must point to a double; it is read only once the id is known, so an unknown id returns
// false without touching it.
bool ORV_Filter_Module::SetParam(int id, const void* value) {
    float* field = nullptr;
    switch (id) {
        case StereoParams::DevModeEnable: field = &devModeEnable; break;
        case StereoParams::OutputConfidenceEnable: field = &outputConfidenceEnable; break;
        case StereoParams::PreferSpeedEnable: field = &preferSpeedEnable; break;
        default: return false;
    }
    *field = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(m_name, id, *field);
    return true;
}

bool ORV_Filter_Module::ProcessFrame(ORVCommonData* data) {
    commonData = static_cast<ORVCommonStereoData*>(data);
    m_pCommonData = data;
    StereoTimer timer;
    FilterLowRes();
    timer.log("ORV_Filter_Module: Computed low res filtering");
    return true;
}

void ORV_Filter_Module::FilterLowRes() {
    // level indexes the record's per-level arrays below, so it is checked before any of them is
    // read.
    CV_Assert(commonData != nullptr && level >= 0 && level < FrameRecord::LEVELS);
    ORVCommonStereoData& d = *commonData;
    FilterBothSides(d.m_leftPyramid[level], d.m_rightPyramid[level], d.m_leftDisparity[level],
                    d.m_rightDisparity[level], d.m_leftInvalidMask, d.m_rightInvalidMask, d.m_leftConfidence[level],
                    d.m_rightConfidence[level], 0, level);
}

// Fills the holes from the background first and then smooths dst in place, so that the filter
// starts from plausible values with little weight. conf is changed as well: floored in the holes,
// then replaced by the filter's output.
void ORV_Filter_Module::FilterSingleDisparity(float threshold, ORV_FastGlobalSmoother_FilterBank* bank, int slot,
                                              cv::Mat& src, cv::Mat& dst, cv::Mat& conf, bool isLeft,
                                              const cv::Mat& guide) {
    PooledMat hole;
    createPooledMatOfSize(hole, pool(), dst.size(), CV_8UC1);
    src.copyTo(dst);
    cv::compare(conf, threshold, hole, cv::CMP_LE);
    // Has to come before the fill, which clears mask entries as it goes.
    conf.setTo(FilterModule::CONFIDENCE_FLOOR, hole);
    if (isLeft)
        FillByBackgroundLeft32F(dst, hole, guide);
    else
        FillByBackgroundRight32F(dst, hole, guide);
    bank->filterWithconfidence(slot, dst, conf, dst, conf);
    releasePooledMat(hole);
}

// A confidence-weighted smoothing: filter conf * disparity, then divide by the filtered conf.
// Where too little confidence arrives, a strongly smoothed map supplies the disparity instead.
// Averaging -10 at weight 1 with -40 at weight 0.1 gives -14 / 1.1, about -12.7, so the weak pixel
// hardly counts.
void ORV_Filter_Module::FilterDisparityTwoSmoothingVals(float threshold, ORV_FastGlobalSmoother_FilterBank* bank,
                                                        cv::Mat& src, cv::Mat& dst, cv::Mat& conf, bool /*unused*/,
                                                        const cv::Mat& /*unusedImage*/, cv::Mat& strong) {
    PooledMat hole, smoothConf;
    createPooledMatOfSize(hole, pool(), conf.size(), CV_8UC1);
    cv::compare(conf, threshold, hole, cv::CMP_LE);
    conf.setTo(FilterModule::CONFIDENCE_FLOOR, hole);
    createPooledMatOfSize(smoothConf, pool(), src.size(), CV_32FC1);
    bank->UpdateParameters(FilterModule::STRONG_LAMBDA, FilterModule::BANK_SIGMA, FilterModule::BANK_ITERATIONS);
    // smoothConf only takes the strong pass's confidence output here; the light pass overwrites it
    // before it is read.
    bank->filterWithconfidence(2, src, conf, strong, smoothConf);
    // Parameters belong to the bank, not to a call, so they must be switched before the light
    // passes. The bank keeps the light setting on return.
    bank->UpdateParameters(FilterModule::LIGHT_LAMBDA, FilterModule::BANK_SIGMA, FilterModule::BANK_ITERATIONS);
    bank->filter(0, conf, smoothConf);
    // hole is reused and now marks pixels whose smoothed confidence is too small to be a
    // dependable divisor.
    cv::compare(smoothConf, 0.01, hole, cv::CMP_LE);
    src.copyTo(dst);
    strong.copyTo(dst, hole);
    // Comes after the strong values are copied in, so that they are weighted like the rest and the
    // final division cancels the weight.
    cv::multiply(conf, dst, dst);
    bank->filter(0, dst, dst);
    cv::divide(dst, smoothConf, dst);
    // Left until last because the multiplication above needs the unsmoothed confidence.
    smoothConf.copyTo(conf);
    releasePooledMat(hole);
    releasePooledMat(smoothConf);
}

void ORV_Filter_Module::FillByBackgroundLeft32F(cv::Mat& disp, cv::Mat& hole, const cv::Mat& guide) {
    fillByBackground(disp, hole, guide, true);
}

void ORV_Filter_Module::FillByBackgroundRight32F(cv::Mat& disp, cv::Mat& hole, const cv::Mat& guide) {
    fillByBackground(disp, hole, guide, false);
}

// Fills each long hole from the side that lies farther away. Row 0 is not changed, as the fill
// looks at the row above, and rows run downwards so that row is already finished. On entry nonzero
// mask values mark holes; entries are cleared once filled or given up.
void ORV_Filter_Module::fillByBackground(cv::Mat& disp, cv::Mat& hole, const cv::Mat& guide, bool isLeft) {
    checkFillInputs(disp, hole);
    const int rows = disp.rows, cols = disp.cols;
    if (rows < 2 || cols < 3)
        return;
    CV_Assert(guide.depth() == CV_8U && guide.channels() >= 3 && guide.size() == disp.size());
    const int channels = guide.channels();
    const int minLength = static_cast<int>(minHoleLength);
    for (int y = 1; y < rows; ++y) {
        float* d = disp.ptr<float>(y);
        const float* above = disp.ptr<float>(y - 1);
        std::uint8_t* h = hole.ptr<std::uint8_t>(y);
        const std::uint8_t* g = guide.ptr<std::uint8_t>(y);
        const std::uint8_t* gUp = guide.ptr<std::uint8_t>(y - 1);
        bool backward = false;
        for (int c = 1; c <= cols - 2; ++c) {
            if (h[c] == 0)
                continue;
            const int end = nextClear(h, c, cols - 2);
            // With no clear pixel up to column cols - 2 there is no right side to compare, so the
            // rest of the row keeps its disparities and is unmarked.
            if (end < 0) {
                std::fill(h + c, h + cols, std::uint8_t{0});
                break;
            }
            const int k = end - c;
            if (k < minLength) {
                // Short holes keep their disparities; clearing the mask stops the backward pass
                // from overwriting them.
                std::fill(h + c, h + end, std::uint8_t{0});
            } else if (isLeft ? d[end] > d[c - 1] : d[c - 1] > d[end]) {
                // The right side is farther here. For the left view, -30 before the hole and -10
                // after it gives -10 > -30; for the right view 30 and 10 do the same. The run
                // stays marked because its source lies at its right end.
                backward = true;
            } else {
                for (int p = c; p < end; ++p) {
                    const int sadLeft = colourDistance(g + p * channels, g + (p - 1) * channels);
                    const int sadUp = colourDistance(g + p * channels, gUp + p * channels);
                    // Takes the neighbour whose colour is closer to this pixel, the left one on a
                    // tie. Going left to right means d[p - 1] is already filled.
                    d[p] = sadLeft > sadUp ? above[p] : d[p - 1];
                    h[p] = 0;
                }
            }
            // The pixel at end is known to be clear, so the loop's increment can step past it.
            c = end;
        }
        if (backward)
            for (int p = cols - 2; p >= 0; --p)
                if (h[p] != 0) {
                    // Going right to left carries the value after the hole across the whole run,
                    // since d[p + 1] has just been settled.
                    d[p] = d[p + 1];
                    h[p] = 0;
                }
    }
}

// Fills from the left only and stops short of the hole's right end. Filled pixels get
// fillConfidence; those still marked on return were not filled, so the mask tells the caller what
// remains.
void ORV_Filter_Module::FillByBackgroundLeft32FHalfWay(cv::Mat& disp, cv::Mat& hole, const cv::Mat& /*unusedImage*/,
                                                       cv::Mat& conf, float /*unused*/, float fillConfidence) {
    checkFillInputs(disp, hole);
    CV_Assert(conf.type() == CV_32FC1 && conf.size() == disp.size());
    const int rows = disp.rows, cols = disp.cols;
    if (rows < 2)
        return;
    const int minLength = static_cast<int>(minHoleLength);
    for (int y = 1; y < rows; ++y) {
        float* d = disp.ptr<float>(y);
        float* cf = conf.ptr<float>(y);
        std::uint8_t* h = hole.ptr<std::uint8_t>(y);
        int start = 1;
        // A hole touching column 0 has no value on its left to copy, so scanning starts at the
        // first clear column. If none is found, start = cols - 1 skips the row.
        if (cols > 0 && h[0] != 0) {
            start = cols - 1;
            for (int j = 1; j <= cols - 2; ++j)
                if (h[j] == 0) {
                    start = j;
                    break;
                }
        }
        for (int c = std::max(start, 1); c <= cols - 2; ++c) {
            if (h[c] == 0)
                continue;
            const int end = nextClear(h, c, cols - 2);
            if (end < 0) {
                std::fill(h + c, h + cols, std::uint8_t{0});
                break;
            }
            const int k = end - c;
            if (k < minLength) {
                // A left side nearer than the right is not spread. Nor is the hole filled when
                // d[end] + c is negative, meaning the match would fall off the left edge: c = 12
                // with -20 gives -8.
                std::fill(h + c, h + end, std::uint8_t{0});
            } else if (!(d[end] > d[c - 1] || d[end] + static_cast<float>(c) < 0.0f)) {
                // From three pixels up, the last two stay marked: k = 10 fills c to c + 7. Shorter
                // runs that get here fill one pixel.
                for (int p = c; p <= c + std::max(k - 3, 0); ++p) {
                    d[p] = d[p - 1];
                    cf[p] = fillConfidence;
                    h[p] = 0;
                }
            }
            c = end;
        }
    }
}

// Smooths each view twice with its guide, limits the result to the local disparity range and
// blends it back by confidence. The confidence step runs first, while both disparity maps are
// still unsmoothed.
void ORV_Filter_Module::SmoothBoundaries(cv::Mat& leftDisp, cv::Mat& rightDisp, cv::Mat& leftConf, cv::Mat& rightConf,
                                         const cv::Mat& leftGuide, const cv::Mat& rightGuide) {
    StereoTimer timer;
    ComputeConfidenceGradientOnly(pool(), leftDisp, rightDisp, leftConf, rightConf, boundaryGradientThreshold);
    timer.log("Compute confidence gra. only");
    // Built once and only read afterwards, so all calls can share it.
    static const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    const auto view = [this](const cv::Mat& guide, cv::Mat& disp, cv::Mat& conf) {
        PooledMat s1, s2, dilated, eroded;
        createPooledMatOfSize(s1, pool(), disp.size(), CV_32FC1);
        createPooledMatOfSize(s2, pool(), disp.size(), CV_32FC1);
        if (guide.type() != CV_8UC1) {
            ORVGuidedFilterParts(&pool(), guide, disp, s1, FilterModule::GUIDED_EPSILON, 1);
            ORVGuidedFilterParts(&pool(), guide, s1, s2, FilterModule::GUIDED_EPSILON, 1);
        } else {
            ORVGuidedFilter filter(&pool());
            filter.SetGuideImg(guide, 1, FilterModule::GUIDED_EPSILON);
            filter.Filter(guide, disp, s1, nullptr);
            filter.Filter(guide, s1, s2, nullptr);
            filter.releaseBuffers();
        }
        createPooledMatOfSize(dilated, pool(), disp.size(), CV_32FC1);
        createPooledMatOfSize(eroded, pool(), disp.size(), CV_32FC1);
        // The default border value makes pixels outside the image count for nothing, so the limits
        // near the edge come from real disparities.
        cv::dilate(disp, dilated, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                   cv::morphologyDefaultBorderValue());
        cv::erode(disp, eroded, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        // Another name for s2, so the clamping happens in place and the blend below reads the
        // limited values. If the 5x5 neighbourhood spans 10 to 14, a smoothed 15.2 becomes 14.
        cv::Mat& clamped = s2;
        cv::max(clamped, static_cast<const cv::Mat&>(eroded), clamped);
        cv::min(clamped, static_cast<const cv::Mat&>(dilated), clamped);
        // Overwrites disp, so it must follow the dilation and erosion, which need the unsmoothed
        // values.
        lincomb(disp, s2, conf, disp);
    };
    view(leftGuide, leftDisp, leftConf);
    view(rightGuide, rightDisp, rightConf);
}

}  // namespace ORV_STEREO
