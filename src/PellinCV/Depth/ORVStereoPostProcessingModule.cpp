/*
 * Publishes the chosen level's depth maps as the chain's output, either by sharing the mats or by
 * upscaling them with the rectified images as guides. ProcessFrame also remembers the record,
 * which CleanUp later uses to drop signatures, smoother banks and full-width images at all levels.
 * The output maps themselves are not released here.
 */
#include "src/PellinCV/Depth/ORVStereoPostProcessingModule.h"

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVDepthUpscale.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {

namespace {
// Parameter slots.
constexpr int DEV_MODE = 0;
constexpr int OUTPUT_CONFIDENCE = 2;
constexpr int LEFT_DEPTH = 3;
constexpr int RIGHT_DEPTH = 4;
constexpr int UPSCALED_OUT = 5;
}  // namespace

ORVStereoPostProcessingModule::ORVStereoPostProcessingModule(std::string name, int levelIndex)
    : ORVModule(std::move(name)), m_levelIndex(levelIndex) {
    m_params[LEFT_DEPTH] = 1.0f;
    m_params[RIGHT_DEPTH] = 1.0f;
}

// The value must point to a double. Unlike the two pre-processors, an unknown id returns false
// here.
bool ORVStereoPostProcessingModule::SetParam(int id, const void* value) {
    int slot = -1;
    switch (id) {
        case StereoParams::DevModeEnable: slot = DEV_MODE; break;
        case StereoParams::OutputConfidenceEnable: slot = OUTPUT_CONFIDENCE; break;
        case StereoParams::LeftDepthEnable: slot = LEFT_DEPTH; break;
        case StereoParams::RightDepthEnable: slot = RIGHT_DEPTH; break;
        case StereoParams::UpscaledDepthOutEnable: slot = UPSCALED_OUT; break;
        default: return false;
    }
    m_params[slot] = static_cast<float>(*static_cast<const double*>(value));
    logParameterLine(m_name, id, m_params[slot]);
    return true;
}

bool ORVStereoPostProcessingModule::ProcessFrame(ORVCommonData* data) {
    m_pCommonData = data;
    auto& d = static_cast<ORVCommonStereoData&>(*data);
    const int level = m_levelIndex;
    if (m_params[UPSCALED_OUT] != 0.0f) {
        ORVDepthUpscale(PostProcessing::UPSCALE_ITERATIONS, d.m_bufferPool, false, d.m_leftRectified,
                        d.m_leftDepth[level], d.m_leftDepthOut, PostProcessing::UPSCALE_WINDOW);
        ORVDepthUpscale(PostProcessing::UPSCALE_ITERATIONS, d.m_bufferPool, false, d.m_rightRectified,
                        d.m_rightDepth[level], d.m_rightDepthOut, PostProcessing::UPSCALE_WINDOW);
    } else {
        // Assigning a cv::Mat shares its pixels, so a later write into this level's depth map also
        // shows in the output.
        d.m_leftDepthOut = d.m_leftDepth[level];
        d.m_rightDepthOut = d.m_rightDepth[level];
    }
    return true;
}

bool ORVStereoPostProcessingModule::CleanUp() {
    auto* d = static_cast<ORVCommonStereoData*>(m_pCommonData);
    // Without a processed frame there is no record and nothing to free, which counts as success.
    if (d == nullptr)
        return true;
    for (int i = 0; i < FrameRecord::LEVELS; ++i) {
        d->m_leftSignatureA[i].release();
        d->m_rightSignatureA[i].release();
        d->m_leftSignatureB[i].release();
        d->m_rightSignatureB[i].release();
        // Moving the bank out leaves the record's slot null, and its mats are released before the
        // bank is destroyed at the end of the statement. The pre-processor's UpdateGuides takes
        // the null left slot as its signal to build a new pair.
        for (auto* bank : {&d->m_leftSmoothers[i], &d->m_rightSmoothers[i]})
            if (auto taken = std::move(*bank))
                taken->releaseStereoMatMembers();
    }
    // A full-width image may be a view into its bordered buffer, so both must be released before
    // that memory is freed.
    for (cv::Mat* m : {&d->m_leftFullWidthBuffer, &d->m_rightFullWidthBuffer, &d->m_leftFullWidth, &d->m_rightFullWidth,
                       &d->m_leftLogSobel, &d->m_rightLogSobel, &d->m_leftInvalidMask, &d->m_rightInvalidMask})
        m->release();
    return true;
}

}  // namespace ORV_STEREO
