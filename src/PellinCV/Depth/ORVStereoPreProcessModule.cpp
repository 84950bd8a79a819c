/*
 * Builds what the depth modules read from a key frame: rectified images, a padded image pyramid,
 * log-Sobel maps, smoother guides and signatures. ProcessFrame runs the steps in a fixed order,
 * because each works on what earlier ones left in the shared frame record. Level sizes and padding
 * are worked out once, on the first key frame, and reused afterwards. Buffers and smoother banks
 * also survive between frames, so several steps write into views of last frame's memory and must
 * take care not to read stale pixels.
 */
#include "src/PellinCV/Depth/ORVStereoPreProcessModule.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

#include "src/PellinCV/Depth/ImgResizing4.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVHorizon.h"
#include "src/PellinCV/Depth/ORVImgSig.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

using namespace PreProcess;

// Truncates before clamping: 4.9 gives 4, while 0.5 or a negative value gives 1, so the result can
// be used as a divisor.
int rescaleFactor(float parameter) { return std::max(static_cast<int>(parameter), 1); }

// The calibration block holds two sets of sizes, and the primary side picks one. The stored floats
// are truncated to whole pixels.
cv::Size rectifiedSizeOf(const ORVCommonStereoData& data) {
    const bool set1 = data.m_bRightPrimary;
    const float width = data.calibrationFloat(set1 ? CalibrationBlock::SET1_WIDTH : CalibrationBlock::SET0_WIDTH);
    const float height = data.calibrationFloat(set1 ? CalibrationBlock::SET1_HEIGHT : CalibrationBlock::SET0_HEIGHT);
    return {static_cast<int>(width), static_cast<int>(height)};
}

// Three-channel input is shared, not copied, and four-channel input loses its alpha. With any
// other channel count the output keeps what it held before.
void convertStereoInput(const cv::Mat& input, cv::Mat& converted) {
    if (input.channels() == 3)
        converted = input;
    else if (input.channels() == 4)
        cv::cvtColor(input, converted, cv::COLOR_BGRA2BGR);
}

namespace {

// A mat that already fits keeps its memory and its old pixels, so callers must overwrite what they
// later read.
void ensureMat(cv::Mat& mat, int rows, int cols, int type) {
    if (mat.empty() || mat.rows != rows || mat.cols != cols || mat.type() != type)
        mat.create(rows, cols, type);
}

}  // namespace

// The signature and guide flags are indexed for all FrameRecord::LEVELS and the build flags for
// m_numLevels, so the lists must be at least that long. A level above 0 that needs a signature or
// guide must also be flagged for building, since BuildPyramids releases the images of unflagged
// levels.
ORVStereoPreProcessModule::ORVStereoPreProcessModule(std::string name, const LevelFlags& buildLevels,
                                                     const LevelFlags& signatureLevels, const LevelFlags& guideLevels,
                                                     bool firstLevelOffset, bool fullWidthBorder)
    : ORVModule(std::move(name)),
      m_buildLevels(buildLevels.begin(), buildLevels.end()),
      m_signatureLevels(signatureLevels.begin(), signatureLevels.end()),
      m_guideLevels(guideLevels.begin(), guideLevels.end()),
      m_bFirstLevelOffset(firstLevelOffset),
      m_bFullWidthBorder(fullWidthBorder) {
    if (m_bFirstLevelOffset)
        throw std::runtime_error("The pre-processor does not support a first level offset");
    m_params[FULL_WIDTH] = 1.0f;
    m_params[AREA_PYRAMID] = 1.0f;
    m_params[OUTPUT_ORIG_RES] = 1.0f;
    // A factor of 1 keeps level 0 at full resolution. A different one has to be set before the
    // first key frame, which fixes the level sizes.
    m_params[RESCALE] = 1.0f;
    m_params[SOBEL_KERNEL] = 3.0f;
    m_params[LOG_SOBEL_THRESHOLD] = 127.0f;
    m_params[LOG_SOBEL_SHIFT] = 2.0f;
}

ORVCommonStereoData& ORVStereoPreProcessModule::record() const {
    if (m_pCommonData == nullptr)
        throw std::logic_error("ORVStereoPreProcessModule: no frame record before the first frame");
    return *static_cast<ORVCommonStereoData*>(m_pCommonData);
}

// The value must point to a double, stored as float. Ids this module does not use are ignored and
// still return true.
bool ORVStereoPreProcessModule::SetParam(int id, const void* value) {
    int slot = -1;
    switch (id) {
        case StereoParams::DevModeEnable: slot = DEV_MODE; break;
        case StereoParams::InputImgRescale: slot = RESCALE; break;
        case StereoParams::OutputOrigResRGBEnable: slot = OUTPUT_ORIG_RES; break;
        case StereoParams::NNInterpEnable: slot = NN_INTERP; break;
        case StereoParams::RGBNonFiltOutputEnable: slot = UNFILTERED_OUTPUT; break;
        case StereoParams::PreferSpeedEnable: slot = PREFER_SPEED; break;
        case StereoParams::GhostingReductionEnable: slot = GHOSTING_REDUCTION; break;
        default: return true;
    }
    m_params[slot] = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(m_name, id, m_params[slot]);
    return true;
}

// Needs a processed frame, as record() throws without one. Releasing only drops these references:
// with rectification off, the rectified mats share the source pixels and keep them alive.
bool ORVStereoPreProcessModule::CleanUp() {
    ORVCommonStereoData& d = record();
    d.m_inputFrame.release();
    d.m_leftSource.release();
    d.m_rightSource.release();
    return true;
}

bool ORVStereoPreProcessModule::ProcessFrame(ORVCommonData* data) {
    m_pCommonData = data;
    ORVCommonStereoData& d = record();
    if (!d.m_bKeyFrame) {
        STEREO_LOG(logDEBUG1) << "Not a key frame. Skipping";
        return true;
    }
    d.m_levelCount = m_numLevels;
    StereoTimer timer;
    convertInput();
    timer.log("ORVStereoPreProcessModule: converting/warping inputs");
    // Must come before FilterImgs and BuildPyramids, which read the padding and level rectangles
    // set here.
    if (!m_bGeometryReady)
        InitSignatureAndPaddingParams();
    timer.restart();
    RectifyFullResImgs();
    timer.log("ORVStereoPreProcessModule: Rectifying full resolution");
    FilterImgs();
    timer.log("ORVStereoPreProcessModule: filtering input images (pyramid first level only)");
    BuildPyramids();
    timer.log("ORVStereoPreProcessModule: building pyramids");
    UpdateGuides();
    ComputeSignatures();
    // Runs after FilterImgs because it replaces each full-width image with a view into a larger
    // bordered buffer.
    if (m_bFullWidthBorder) {
        BorderFullWidth(d.m_leftFullWidth, d.m_leftFullWidthBuffer);
        BorderFullWidth(d.m_rightFullWidth, d.m_rightFullWidthBuffer);
    }
    ComputeHorizon(data);
    // Comes after UpdateGuides, so the previous frame's results are filtered along the edges of
    // the current images.
    if (m_params[GHOSTING_REDUCTION] != 0.0f)
        UpdatePreviousResults();
    return true;
}

void ORVStereoPreProcessModule::convertInput() {
    ORVCommonStereoData& d = record();
    convertStereoInput(d.m_leftInput, d.m_leftConverted);
    convertStereoInput(d.m_rightInput, d.m_rightConverted);
}

// Without rectification the left source's size stands for both sides, so the two inputs must match
// in size.
cv::Size ORVStereoPreProcessModule::fullResolutionSize() const {
    const ORVCommonStereoData& d = record();
    if (d.m_bRectificationEnabled)
        return rectifiedSizeOf(d);
    return d.m_leftSource.size();
}

// Divides the full size by the rescale factor, then halves it per level, rounding down. For
// 1920x1080 and factor 4 the levels are 480x270, 240x135 and 120x67. Padding is added on both
// sides, so level 0 becomes 488x272 and level 1 becomes 248x143.
void ORVStereoPreProcessModule::InitSignatureAndPaddingParams() {
    ORVCommonStereoData& d = record();
    const int s = rescaleFactor(m_params[RESCALE]);
    const cv::Size full = fullResolutionSize();
    cv::Size size(full.width / s, full.height / s);
    for (int level = 0; level < FrameRecord::LEVELS; ++level) {
        if (level > 0)
            size = cv::Size(size.width / 2, size.height / 2);
        const int horizontal = 4;
        const int vertical = level == 0 ? 1 : 4;
        d.m_levelSize[level] = size;
        d.m_horizontalPad[level] = horizontal;
        d.m_verticalPad[level] = vertical;
        d.m_paddedSize[level] = cv::Size(size.width + 2 * horizontal, size.height + 2 * vertical);
        // Cuts the unpadded image out of the padded one; the pyramid mats are views made with this
        // rectangle.
        d.m_levelRect[level] = cv::Rect(horizontal, vertical, size.width, size.height);
    }
    // Nothing in this file clears the flag, so the frame size and rescale factor must stay the
    // same from here on.
    m_bGeometryReady = true;
}

void ORVStereoPreProcessModule::RectifyFullResImgs() {
    ORVCommonStereoData& d = record();
    if (!d.m_bRectificationEnabled) {
        d.m_leftRectified = d.m_leftSource;
        d.m_rightRectified = d.m_rightSource;
        return;
    }
    const cv::Size size = rectifiedSizeOf(d);
    const bool nearest = m_params[NN_INTERP] > 0.5f;
    StereoTimer timer;
    d.m_alignmentModel.ComputeDirectRectification(d.m_rectLUT.left, d.m_leftSource, d.m_leftRectified, size.width,
                                                  size.height, d.m_leftHomography, nearest, true);
    timer.log("rectify left ");
    d.m_alignmentModel.ComputeDirectRectification(d.m_rectLUT.right, d.m_rightSource, d.m_rightRectified, size.width,
                                                  size.height, d.m_rightHomography, nearest, false);
    timer.log("rectify right ");
    // The second, unfiltered pair is rectified only when asked for and when speed is not
    // preferred.
    if (m_params[UNFILTERED_OUTPUT] == 0.0f || m_params[PREFER_SPEED] != 0.0f)
        return;
    PooledMat scratch;
    createPooledMat(scratch, d.m_bufferPool, size.height, size.width + UNFILTERED_SPARE_COLUMNS,
                    d.m_leftUnfiltered.type());
    // The unfiltered image is the warp's input and its final destination, so the warp writes to a
    // scratch view first. Both sides share that scratch, so the left result must be copied out
    // before the right warp overwrites it.
    cv::Mat view = scratch(cv::Rect(0, 0, size.width, size.height));
    d.m_alignmentModel.ComputeDirectRectification(d.m_rectLUT.left, d.m_leftUnfiltered, view, size.width, size.height,
                                                  d.m_leftHomography, false, true);
    timer.log("rectify left (non-filtered) in linear mode");
    view.copyTo(d.m_leftUnfiltered);
    d.m_alignmentModel.ComputeDirectRectification(d.m_rectLUT.right, d.m_rightUnfiltered, view, size.width, size.height,
                                                  d.m_rightHomography, false, false);
    timer.log("rectify right (non-filtered) in linear mode");
    view.copyTo(d.m_rightUnfiltered);
    // The view is only a header on the pooled memory and must not be used after this.
    releasePooledMat(scratch);
}

// Makes one side's full-width image (all columns, rows divided by the factor), its log-Sobel map
// and the padded level 0. Both the source and the level geometry must be ready before the call.
void ORVStereoPreProcessModule::PreprocessInputSingleSide(cv::Mat& source, cv::Mat& levelZero, cv::Mat& paddedLevelZero,
                                                          cv::Mat& levelZeroView, cv::Mat& fullWidth,
                                                          cv::Mat& logSobelMap) {
    ORVCommonStereoData& d = record();
    const int s = rescaleFactor(m_params[RESCALE]);
    StereoTimer timer;
    // At this factor a single call yields both the full-width and the level-zero image.
    if (s == FAST_RESCALE) {
        ImgResizing4(source, fullWidth, levelZero);
        timer.log("Image resizing");
    } else {
        STEREO_LOG(logDEBUG1) << "Chose a slow path in preprocessing module";
        PooledMat blurred;
        createPooledMatOfSize(blurred, d.m_bufferPool, source.size(), source.type());
        timer.restart();
        // Blurs first to limit aliasing, then shrinks rows and columns separately so that the
        // intermediate can be kept as the full-width image. With factor 2, a 1920x1080 source
        // gives 1920x540 and then 960x540.
        cv::GaussianBlur(source, blurred, cv::Size(5, 5), 3.0, 3.0, cv::BORDER_REFLECT);
        timer.log("gaussian");
        cv::resize(blurred, fullWidth, cv::Size(source.cols, source.rows / s), 0.0, 0.0, cv::INTER_AREA);
        timer.log("resize");
        cv::resize(fullWidth, levelZero, cv::Size(source.cols / s, fullWidth.rows), 0.0, 0.0, cv::INTER_AREA);
        timer.log("resize");
        releasePooledMat(blurred);
    }
    PooledMat derivative;
    // Horizontal derivatives can be negative and exceed 8 bits, hence the signed 16-bit buffer.
    createPooledMatOfSize(derivative, d.m_bufferPool, fullWidth.size(), CV_16SC3);
    timer.restart();
    // Isolated: with a kept border the image is a view into it, whose pixels are last frame's.
    cv::Sobel(fullWidth, derivative, CV_16S, 1, 0, sobelKernelSize(), 1.0, 0.0,
              cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
    timer.log("derivative");
    ensureMat(logSobelMap, fullWidth.rows, fullWidth.cols, CV_8UC3);
    m_logSobel.Compute(derivative, logSobelMap, logSobelThreshold(), logSobelShift());
    timer.log("log Sobel time");
    releasePooledMat(derivative);
    cv::copyMakeBorder(levelZero, paddedLevelZero, d.m_verticalPad[0], d.m_verticalPad[0], d.m_horizontalPad[0],
                       d.m_horizontalPad[0], cv::BORDER_REPLICATE, cv::Scalar());
    // The pyramid's level 0 shares memory with the padded image, so code reading slightly outside
    // the view finds replicated edge pixels.
    levelZeroView = paddedLevelZero(d.m_levelRect[0]);
}

void ORVStereoPreProcessModule::FilterImgs() {
    ORVCommonStereoData& d = record();
    // The converted-input mats are reused as the unpadded level-zero target, so they no longer
    // hold the converted input after this step.
    PreprocessInputSingleSide(d.m_leftRectified, d.m_leftConverted, d.m_leftPadded[0], d.m_leftPyramid[0],
                              d.m_leftFullWidth, d.m_leftLogSobel);
    PreprocessInputSingleSide(d.m_rightRectified, d.m_rightConverted, d.m_rightPadded[0], d.m_rightPyramid[0],
                              d.m_rightFullWidth, d.m_rightLogSobel);
}

void ORVStereoPreProcessModule::BuildPyramids() {
    ORVCommonStereoData& d = record();
    int highest = 0;
    for (int i = 0; i < m_numLevels; ++i)
        if (m_buildLevels[static_cast<std::size_t>(i)])
            highest = i;
    // Each level is made from the one before it, so gaps must be filled too: with flags 1, 0, 1
    // level 1 is still built because level 2 needs it. The resize target already has the right
    // size and type, so OpenCV writes into the padded buffer instead of allocating.
    for (int e = 1; e <= highest; ++e) {
        const cv::Size padded = d.m_paddedSize[e];
        ensureMat(d.m_leftPadded[e], padded.height, padded.width, CV_8UC3);
        ensureMat(d.m_rightPadded[e], padded.height, padded.width, CV_8UC3);
        d.m_leftPyramid[e] = d.m_leftPadded[e](d.m_levelRect[e]);
        d.m_rightPyramid[e] = d.m_rightPadded[e](d.m_levelRect[e]);
        cv::resize(d.m_leftPyramid[e - 1], d.m_leftPyramid[e], d.m_leftPyramid[e].size(), 0.0, 0.0, cv::INTER_AREA);
        cv::resize(d.m_rightPyramid[e - 1], d.m_rightPyramid[e], d.m_rightPyramid[e].size(), 0.0, 0.0, cv::INTER_AREA);
    }
    // Drops levels built only as stepping stones. Just the view goes; the padded buffer stays for
    // the next frame. Level 0 is kept whatever its flag says.
    for (int i = 1; i < m_numLevels; ++i) {
        if (!m_buildLevels[static_cast<std::size_t>(i)]) {
            d.m_leftPyramid[i].release();
            d.m_rightPyramid[i].release();
        }
    }
}

void ORVStereoPreProcessModule::UpdateGuides() {
    ORVCommonStereoData& d = record();
    StereoTimer timer;
    for (int i = 0; i < FrameRecord::LEVELS; ++i) {
        if (!m_guideLevels[static_cast<std::size_t>(i)])
            continue;
        // The left slot stands for the pair: when it is empty, both banks are rebuilt, and a
        // leftover right bank releases its mats first.
        if (!d.m_leftSmoothers[i]) {
            d.m_leftSmoothers[i] = std::make_unique<ORV_FastGlobalSmoother_FilterBank>(SMOOTHER_SIGMAS, 3);
            if (auto replaced = std::move(d.m_rightSmoothers[i]))
                replaced->releaseStereoMatMembers();
            d.m_rightSmoothers[i] = std::make_unique<ORV_FastGlobalSmoother_FilterBank>(SMOOTHER_SIGMAS, 3);
        }
        timer.restart();
        d.m_leftSmoothers[i]->SetGuide(d.m_bufferPool, d.m_leftPyramid[i]);
        timer.log("Update guide for filter");
        // Set again on every key frame because UpdatePreviousResults may have left the bank with
        // GHOST_LAMBDA.
        d.m_leftSmoothers[i]->UpdateParameters(GUIDE_LAMBDA, LAMBDA_ATTENUATION, SMOOTHER_ITERATIONS);
        timer.restart();
        d.m_rightSmoothers[i]->SetGuide(d.m_bufferPool, d.m_rightPyramid[i]);
        timer.log("Update guide for filter");
        d.m_rightSmoothers[i]->UpdateParameters(GUIDE_LAMBDA, LAMBDA_ATTENUATION, SMOOTHER_ITERATIONS);
    }
}

// Computes two signatures per side for a flagged level, differing only in the last argument: false
// for A and true for B.
void ORVStereoPreProcessModule::ComputeSignatures() {
    ORVCommonStereoData& d = record();
    StereoTimer timer;
    for (int i = 0; i < FrameRecord::LEVELS; ++i) {
        if (!m_signatureLevels[static_cast<std::size_t>(i)])
            continue;
        timer.restart();
        ComputeSig(d.m_leftPyramid[i], d.m_leftSignatureA[i], 0, false);
        timer.log("sig computation");
        ComputeSig(d.m_rightPyramid[i], d.m_rightSignatureA[i], 0, false);
        timer.log("sig computation");
        ComputeSig(d.m_leftPyramid[i], d.m_leftSignatureB[i], 0, true);
        timer.log("sig computation");
        ComputeSig(d.m_rightPyramid[i], d.m_rightSignatureB[i], 0, true);
        timer.log("sig computation");
    }
}

void ORVStereoPreProcessModule::BorderFullWidth(cv::Mat& fullWidth, cv::Mat& buffer) {
    const int rows = fullWidth.rows, cols = fullWidth.cols;
    ensureMat(buffer, rows + 2 * FULL_WIDTH_BORDER, cols + 2 * FULL_WIDTH_BORDER, CV_8UC3);
    // From the second frame on, the source is usually a view inside this same buffer. Isolating it
    // makes OpenCV replicate the new edge pixels; otherwise it would take last frame's border as
    // real image content.
    cv::copyMakeBorder(fullWidth, buffer, FULL_WIDTH_BORDER, FULL_WIDTH_BORDER, FULL_WIDTH_BORDER, FULL_WIDTH_BORDER,
                       cv::BORDER_REPLICATE | cv::BORDER_ISOLATED, cv::Scalar());
    // The caller's image now points into the buffer, and the next frame's resize writes straight
    // into it while the size stays the same.
    fullWidth = buffer(cv::Rect(FULL_WIDTH_BORDER, FULL_WIDTH_BORDER, cols, rows));
}

// Filters the previous disparity and confidence in place with the banks UpdateGuides has just
// given the current images. Levels without a previous left disparity or without banks are skipped.
// Only the left map is tested, so the right one must exist whenever the left does.
void ORVStereoPreProcessModule::UpdatePreviousResults() {
    ORVCommonStereoData& d = record();
    for (int i = 0; i < FrameRecord::LEVELS; ++i) {
        if (d.m_leftPrevDisparity[i].empty() || !d.m_leftSmoothers[i] || !d.m_rightSmoothers[i])
            continue;
        // The changed lambda stays in the bank after this pass, until UpdateGuides restores its
        // own on the next key frame.
        d.m_leftSmoothers[i]->UpdateParameters(GHOST_LAMBDA, LAMBDA_ATTENUATION, SMOOTHER_ITERATIONS);
        d.m_rightSmoothers[i]->UpdateParameters(GHOST_LAMBDA, LAMBDA_ATTENUATION, SMOOTHER_ITERATIONS);
        d.m_leftSmoothers[i]->filterWithconfidence(0, d.m_leftPrevDisparity[i], d.m_leftPrevConfidence[i],
                                                   d.m_leftPrevDisparity[i], d.m_leftPrevConfidence[i]);
        d.m_rightSmoothers[i]->filterWithconfidence(0, d.m_rightPrevDisparity[i], d.m_rightPrevConfidence[i],
                                                    d.m_rightPrevDisparity[i], d.m_rightPrevConfidence[i]);
    }
}

}  // namespace ORV_STEREO
