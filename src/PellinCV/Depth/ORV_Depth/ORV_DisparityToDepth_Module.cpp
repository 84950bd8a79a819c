/*
 * Turns the left and right disparity maps of one level into depth maps. ProcessFrame stores the
 * frame record, scales the focal length to the level's width and calls ExtractDepthFromDisparity
 * for each enabled side, which can first swap in disparities corrected through the record's
 * distortion table. That correction is a row-parallel loop shared with
 * transformDisparityFromSeparable. Both of these methods need commonData, which ProcessFrame sets,
 * and the extraction borrows its scratch images from the record's buffer pool.
 */
#include "src/PellinCV/Depth/ORV_Depth/ORV_DisparityToDepth_Module.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

// With the table {0, 10, 24}, p = 1.5 gives 10 + 14 * 0.5 = 17, p = 3 continues the last step to
// 38 and p = -1 continues the first to -10.
float separableTablePosition(const float* t, int n, float p) {
    if (!(p >= 0.0f))  // also NaN, which must not reach an index
        return t[0] + p * (t[1] - t[0]);
    const float last = static_cast<float>(n - 1);
    if (p > last)
        return t[n - 1] + (p - last) * (t[n - 1] - t[n - 2]);
    // A whole p gives lo == hi and returns the entry itself, so p = n - 1 does not read past the
    // table.
    const int lo = static_cast<int>(std::floor(p)), hi = static_cast<int>(std::ceil(p));
    return t[lo] + (t[hi] - t[lo]) * (p - static_cast<float>(lo));
}

// Keeps references to both matrices, which must outlive the loop; the destination must already
// have the source's size, as rows are written through pointers.
transformDisparityFromSeparableParallel::transformDisparityFromSeparableParallel(int parts, const cv::Mat& source,
                                                                                 cv::Mat& destination,
                                                                                 ORVCommonStereoData* commonData)
    : m_parts(parts),
      m_rowsPerPart(RowStripes(source.rows, parts).height),
      m_source(source),
      m_destination(destination),
      m_commonData(commonData) {}

void transformDisparityFromSeparableParallel::operator()(const cv::Range& range) const {
    const cv::Mat& table = m_commonData->m_separableDistortionTable;
    const float* t = table.ptr<float>();
    const int n = static_cast<int>(table.total());
    // Leaves the destination unwritten. correct() tests the same conditions beforehand, so its
    // callers learn of the failure from its result.
    if (n < 2 || table.type() != CV_32FC1 || !table.isContinuous())
        return;  // nothing to interpolate between
    const int cols = m_source.cols;
    // Table entries per pixel column, since the table need not be as wide as the image. With 320
    // entries for 640 columns s is 0.5.
    const float s = static_cast<float>(n) / static_cast<float>(cols);
    const int first = std::max(0, std::min(m_rowsPerPart * range.start, m_source.rows));
    const int last = std::min(m_rowsPerPart * std::min(range.end, m_parts), m_source.rows);
    for (int r = first; r < last; ++r) {
        const float* src = m_source.ptr<float>(r);
        float* dst = m_destination.ptr<float>(r);
        for (int x = 0; x < cols; ++x) {
            const float own = separableTablePosition(t, n, s * static_cast<float>(x));
            const float matched = separableTablePosition(t, n, s * (static_cast<float>(x) + src[x]));
            // The difference is in table units, and dividing by s brings it back to pixels. With s
            // = 0.5, x = 100 and disparity -8 the positions are 50 and 46; a table with t[i] = i
            // returns -4 / 0.5 = -8 unchanged.
            dst[x] = (matched - own) / s;
        }
    }
}

ORV_DisparityToDepth_Module::ORV_DisparityToDepth_Module(std::string name, int levelIndex)
    : ORVModule(std::move(name)), level(levelIndex) {}

// The value must point to a double and is read before the id is checked, so even an unknown id
// needs a valid pointer.
bool ORV_DisparityToDepth_Module::SetParam(int id, const void* value) {
    const double v = *static_cast<const double*>(value);
    switch (id) {
        case StereoParams::DevModeEnable: devModeEnable = static_cast<float>(v); break;
        case StereoParams::LeftDepthEnable: leftDepthEnable = static_cast<float>(v); break;
        case StereoParams::RightDepthEnable: rightDepthEnable = static_cast<float>(v); break;
        case StereoParams::SeparableDistortionEnable:
            // Stored inverted: a parameter of 0 sets the flag to 1. The log line inverts it back
            // to show the parameter's own sense.
            separableDistortionDisabled = v == 0.0 ? 1.0f : 0.0f;
            logParameterLine(m_name, id, 1.0f - separableDistortionDisabled);
            return true;
        default: return false;
    }
    logParameterLine(m_name, id, static_cast<float>(v));
    return true;
}

bool ORV_DisparityToDepth_Module::ProcessFrame(ORVCommonData* data) {
    // An unchecked downcast, so the caller must pass an ORVCommonStereoData.
    commonData = static_cast<ORVCommonStereoData*>(data);
    m_pCommonData = data;
    ORVCommonStereoData& d = *commonData;
    CV_Assert(level >= 0 && level < FrameRecord::LEVELS);
    const float baseline = d.calibrationFloat(CalibrationBlock::BASELINE);
    const bool setB = d.m_bRightPrimary;
    const float width = d.calibrationFloat(setB ? CalibrationBlock::SET1_WIDTH : CalibrationBlock::SET0_WIDTH);
    const float focal = d.calibrationFloat(setB ? CalibrationBlock::SET1_CAMERA : CalibrationBlock::SET0_CAMERA);
    // Calibration pixels per pixel of this level. A calibrated width of 1280 and a map 320 wide
    // give 4, so a focal length of 800 becomes 200.
    const float scale = width / static_cast<float>(d.m_leftDisparity[level].cols);
    const float focalAtLevel = focal / scale;
    cv::Mat unused;
    if (leftDepthEnable != 0.0f) {
        StereoTimer timer;
        ExtractDepthFromDisparity(true, focalAtLevel, baseline, d.m_leftDisparity[level], d.m_leftDepth[level], unused);
        timer.log("Extracting left depth from disparity");
    }
    if (rightDepthEnable != 0.0f) {
        StereoTimer timer;
        ExtractDepthFromDisparity(false, focalAtLevel, baseline, d.m_rightDisparity[level], d.m_rightDepth[level],
                                  unused);
        timer.log("Extracting right depth from disparity");
    }
    return true;
}

// On false the destination is untouched and the caller picks the fallback:
// transformDisparityFromSeparable copies the source, while ExtractDepthFromDisparity goes on with
// the raw disparity.
bool ORV_DisparityToDepth_Module::correct(const cv::Mat& source, cv::Mat& destination) {
    const cv::Mat& table = commonData->m_separableDistortionTable;
    if (table.total() < 2 || table.type() != CV_32FC1 || !table.isContinuous()) {
        STEREO_LOG(logDEBUG1) << "Separable distortion table unusable, disparities not corrected";
        return false;
    }
    const int parts = std::max(ORVMultiThreadingManager::m_numThreads.load(), 1);
    StereoTimer timer;
    cv::parallel_for_(cv::Range(0, parts),
                      transformDisparityFromSeparableParallel(parts, source, destination, commonData));
    timer.log("Transforming disparity (from distorted)");
    return true;
}

// Source and destination may be the same matrix, because each output pixel depends on just the
// disparity at its own position.
void ORV_DisparityToDepth_Module::transformDisparityFromSeparable(cv::Mat& source, cv::Mat& destination) {
    CV_Assert(commonData != nullptr && source.type() == CV_32FC1);
    destination.create(source.size(), CV_32FC1);
    if (!correct(source, destination))
        source.copyTo(destination);
}

// Valid left disparities are negative and right ones positive, hence the mirrored tests and the
// sign of the numerator. With f * b = 50, a left disparity of -20 gives 2.5. minDisparity must
// stay above zero, as it divides the far value.
void ORV_DisparityToDepth_Module::ExtractDepthFromDisparity(bool isLeft, float focalLength, float baseline,
                                                            cv::Mat& disparity, cv::Mat& depth, cv::Mat& /*unused*/) {
    CV_Assert(commonData != nullptr && disparity.type() == CV_32FC1);
    ORVBufferPool& pool = commonData->m_bufferPool;
    PooledMat small, invalid, corrected;
    createPooledMatOfSize(small, pool, disparity.size(), CV_8UC1);
    createPooledMatOfSize(invalid, pool, disparity.size(), CV_8UC1);
    createPooledMatOfSize(corrected, pool, disparity.size(), CV_32FC1);
    cv::Mat working = disparity;
    if (separableDistortionDisabled == 0.0f && correct(disparity, corrected))
        working = corrected;
    if (isLeft)
        cv::compare(working, -minDisparity, small, cv::CMP_GT);
    else
        cv::compare(working, minDisparity, small, cv::CMP_LT);
    cv::compare(working, DisparityToDepth::NO_DISPARITY, invalid, cv::CMP_EQ);
    const float fb = focalLength * baseline;
    depth.create(disparity.size(), CV_32FC1);
    // Zero divisors fall in the small mask, so OpenCV's rule for them never shows.
    cv::divide(isLeft ? -fb : fb, working, depth, CV_32F);
    depth.setTo(fb / minDisparity, small);
    // Must follow the far-value write: a left pixel holding 32000 also passes the > -minDisparity
    // test and would otherwise keep the far depth.
    depth.setTo(0.0f, invalid);
    // Released after the division because working may still refer to corrected until then.
    releasePooledMat(small);
    releasePooledMat(invalid);
    releasePooledMat(corrected);
}

}  // namespace ORV_STEREO
