/*
 * Turns one key frame's input pair into the level-0 images an alignment pass reads. ProcessFrame
 * stores the record pointer, decides whether the frame is skipped, then converts, rectifies and
 * downsizes in that order. The steps hand their results on through the shared frame record, so the
 * later ones depend on what the earlier ones left there. The rectified mats keep their allocation
 * between frames, with a reduced-size view exposed in them.
 */
#include "src/PellinCV/Depth/ORVStereoAlignPreProcessModule.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

#include "src/PellinCV/Depth/ImgResizing4.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVHorizon.h"
#include "src/PellinCV/Depth/ORVStereoPreProcessModule.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

using namespace AlignPreProcess;

ORVStereoAlignPreProcessModule::ORVStereoAlignPreProcessModule(std::string name, bool halfLevel, int levelIndex,
                                                               int scaleDivisor)
    : ORVModule(std::move(name)),
      m_scaleDivisor(std::max(scaleDivisor, 1)),
      m_levelIndex(levelIndex),
      m_bHalfLevel(halfLevel) {
    if (m_levelIndex != 0)
        throw std::runtime_error("The alignment pre-processor writes level 0 only");
    // A period of 1 skips nothing, since every index is divisible by 1; fast mode takes effect
    // only after SetParam raises it.
    m_params[FRAME_SKIP] = 1.0f;
}

ORVCommonStereoData& ORVStereoAlignPreProcessModule::record() const {
    if (m_pCommonData == nullptr)
        throw std::logic_error("ORVStereoAlignPreProcessModule: no frame record before the first frame");
    return *static_cast<ORVCommonStereoData*>(m_pCommonData);
}

// The value must point to a double, which is narrowed to float. An id this module does not use is
// ignored and still returns true.
bool ORVStereoAlignPreProcessModule::SetParam(int id, const void* value) {
    int slot = -1;
    switch (id) {
        case StereoParams::DevModeEnable: slot = DEV_MODE; break;
        case StereoParams::NNInterpEnable: slot = NN_INTERP; break;
        case StereoParams::PreferSpeedEnable: slot = PREFER_SPEED; break;
        case StereoParams::AlignmentFrameSkipInFastMode: slot = FRAME_SKIP; break;
        default: return true;
    }
    m_params[slot] = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(m_name, id, m_params[slot]);
    return true;
}

// Frames 0 and 1 are never skipped. With period 5, frames 2, 3 and 4 are skipped and frame 5 is
// prepared, because 5 % 5 is 0.
bool ORVStereoAlignPreProcessModule::skipsFrame(int index, int period) {
    return index >= 2 && index % std::max(period, 1) != 0;
}

bool ORVStereoAlignPreProcessModule::ProcessFrame(ORVCommonData* data) {
    m_pCommonData = data;
    ORVCommonStereoData& d = record();
    if (!d.m_bKeyFrame) {
        STEREO_LOG(logDEBUG1) << "Not a key frame. Skipping";
        return true;
    }
    // Skipping needs an alignment to fall back on, so until one is bootstrapped even fast mode
    // prepares every key frame. A skipped frame returns true and leaves the record's images as
    // they were.
    if (m_params[PREFER_SPEED] != 0.0f && d.m_bAlignmentBootstrapped &&
        skipsFrame(d.m_alignmentFrameCount, static_cast<int>(m_params[FRAME_SKIP]))) {
        STEREO_LOG(logDEBUG1) << "Skipping alignment pre-processor";
        return true;
    }
    StereoTimer timer;
    convertInput();
    timer.log("ORVStereoAlignPreProcessModule: converting/warping inputs");
    RectifyFullResImgs();
    timer.log("ORVStereoAlignPreProcessModule: Rectifying full resolution");

    if (m_scaleDivisor == 1) {
        ImgResizing4(d.m_leftRectified, d.m_leftFullWidth, d.m_leftPyramid[0]);
        ImgResizing4(d.m_rightRectified, d.m_rightFullWidth, d.m_rightPyramid[0]);
    } else {
        // The rectified view is already reduced by the divisor, and this halves it again:
        // 1920x1080 with divisor 2 is rectified at 960x540 and gives a 480x270 level 0. The
        // full-width images are not written on this path.
        const cv::Size half(d.m_leftRectified.cols / 2, d.m_leftRectified.rows / 2);
        cv::resize(d.m_leftRectified, d.m_leftPyramid[0], half, 0.0, 0.0, cv::INTER_LINEAR);
        cv::resize(d.m_rightRectified, d.m_rightPyramid[0],
                   cv::Size(d.m_rightRectified.cols / 2, d.m_rightRectified.rows / 2), 0.0, 0.0, cv::INTER_LINEAR);
    }
    if (m_bHalfLevel) {
        d.m_levelSize[0] = d.m_leftPyramid[0].size();
        d.m_levelSize[1] = cv::Size(d.m_leftPyramid[0].cols / 2, d.m_leftPyramid[0].rows / 2);
        cv::resize(d.m_leftPyramid[0], d.m_leftPyramid[1], d.m_levelSize[1], 0.0, 0.0, cv::INTER_AREA);
        cv::resize(d.m_rightPyramid[0], d.m_rightPyramid[1], d.m_levelSize[1], 0.0, 0.0, cv::INTER_AREA);
    } else {
        const cv::Size size = d.m_leftPyramid[0].size();
        // The masks are reallocated only when size or type changed, but cleared every time, and
        // the flag below marks them as not yet computed for this frame.
        for (cv::Mat* mask : {&d.m_leftSkyMask[0], &d.m_rightSkyMask[0]}) {
            if (mask->empty() || mask->size() != size || mask->type() != CV_8UC1)
                mask->create(size, CV_8UC1);
            mask->setTo(0);
        }
        d.m_bSkyMasksValid = false;
    }
    ComputeHorizon(data);
    return true;
}

void ORVStereoAlignPreProcessModule::convertInput() {
    ORVCommonStereoData& d = record();
    convertStereoInput(d.m_leftInput, d.m_leftConverted);
    convertStereoInput(d.m_rightInput, d.m_rightConverted);
}

void ORVStereoAlignPreProcessModule::RectifyFullResImgs() {
    ORVCommonStereoData& d = record();
    if (!d.m_bRectificationEnabled) {
        d.m_leftRectified = d.m_leftSource;
        d.m_rightRectified = d.m_rightSource;
        return;
    }
    // The previous frame left these mats as reduced views. Growing them back to their whole
    // allocation lets the size check below match; without it a divisor above 1 would reallocate
    // both images every frame. For a 960x540 view in a 1936x1080 buffer, the bottom grows by 540
    // rows and the right by 976 columns.
    for (cv::Mat* field : {&d.m_leftRectified, &d.m_rightRectified}) {
        if (field->empty())
            continue;
        cv::Size whole;
        cv::Point offset;
        field->locateROI(whole, offset);
        field->adjustROI(offset.y, whole.height - offset.y - field->rows, offset.x,
                         whole.width - offset.x - field->cols);
    }
    const cv::Size size = rectifiedSizeOf(d);
    const int k = m_scaleDivisor;
    const cv::Size reduced(size.width / k, size.height / k);
    for (cv::Mat* field : {&d.m_leftRectified, &d.m_rightRectified}) {
        if (field->empty() || field->rows != size.height || field->cols != size.width + SPARE_COLUMNS ||
            field->type() != CV_8UC3)
            field->create(size.height, size.width + SPARE_COLUMNS, CV_8UC3);
        *field = (*field)(cv::Rect(0, 0, reduced.width, reduced.height));
    }
    // The product applies the scale first, so with k = 2 the reduced pixel (100, 50) enters the
    // homography as (200, 100). The full-size homographies thus serve a reduced output unchanged.
    const cv::Matx33f scale(static_cast<float>(k), 0.0f, 0.0f, 0.0f, static_cast<float>(k), 0.0f, 0.0f, 0.0f, 1.0f);
    const bool nearest = m_params[NN_INTERP] > 0.5f;
    StereoTimer timer;
    d.m_alignmentModel.ComputeDirectRectification(d.m_rectLUT.left, d.m_leftSource, d.m_leftRectified, reduced.width,
                                                  reduced.height, d.m_leftHomography * scale, nearest, true);
    timer.log("rectify left");
    d.m_alignmentModel.ComputeDirectRectification(d.m_rectLUT.right, d.m_rightSource, d.m_rightRectified, reduced.width,
                                                  reduced.height, d.m_rightHomography * scale, nearest, false);
    timer.log("rectify right");
}

}  // namespace ORV_STEREO
