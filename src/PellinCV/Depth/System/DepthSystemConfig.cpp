/*
 * Chooses a run's extraction set-up and turns it into engine parameters. update dispatches to the
 * device class's method, which sets the mode and flags as members; the base push then copies those
 * flags and the key-frame spacing to the engine. update must therefore come before
 * setStereoParams, or the defaults are pushed.
 */
#include "src/PellinCV/Depth/System/DepthSystemConfig.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace PellinCV::Depth {

namespace {

constexpr float HIGH_FPS_ABOVE = 59.0f;

double flag(bool value) { return value ? 1.0 : 0.0; }

}  // namespace

bool DepthSystemConfig::update() {
    switch (runConfig.extractionType) {
        case ExtractionType::GlobalAlignment: return configGlobalAlignmentExtraction();
        case ExtractionType::DepthMaps: return configDepthMapsExtraction();
        case ExtractionType::Lut: return configLutExtraction();
        case ExtractionType::Lenticular: return configLenticularExtraction();
        default:
            throw std::runtime_error("unknown extraction type - " +
                                     std::to_string(static_cast<int>(runConfig.extractionType)));
    }
}

// Tightens key-frame spacing as the clip gets shorter. Up to 59 fps, 210 frames or more keep start
// 15 and skip 30, and 105 to 209 halve the skip to 15; above 59 fps all these numbers double.
void DepthSystemConfig::setGlobalAlignmentParams() {
    const std::int32_t n = runConfig.videoFrameCount;
    const bool high = runConfig.fps > HIGH_FPS_ABOVE;  // false for NaN
    keyFrameStart = high ? 30 : 15;
    keyFrameSkip = high ? 60 : 30;
    const std::int32_t skip = keyFrameSkip;
    if (n >= 7 * skip)
        return;
    keyFrameSkip = skip / 2;
    if (n >= 4 * skip - skip / 2)
        return;
    // Division truncates toward zero, so -2 gives 0 but -3 would give a negative start. At 30 fps,
    // 60 frames give start min(15, 20) = 15 and skip min(15, 6) = 6; 9 frames give 3 and 1.
    keyFrameStart = n >= -2 ? std::min(keyFrameStart, n / 3) : 0;
    const auto tenth = static_cast<std::int32_t>(static_cast<float>(n) / 10.0f);
    keyFrameSkip = tenth > 0 ? std::min(skip / 2, tenth) : 1;
}

void DepthSystemConfig::setBaseStereoParams(ORV_STEREO::IORVStereo& stereo) const {
    using namespace ORV_STEREO;
    stereo.SetValue(LeftDepthEnable, 1.0);
    stereo.SetValue(RightDepthEnable, 1.0);
    stereo.SetValue(DevModeEnable, 0.0);
    // preferSpeed costs the confidence output in every mode that uses this base list.
    stereo.SetValue(OutputConfidenceEnable, preferSpeed ? 0.0 : 1.0);
    stereo.SetValue(OutputOrigResRGBEnable, 1.0);
    stereo.SetValue(SeparableDistortionEnable, 0.0);
    stereo.SetValue(EnableTemporalStabilization, 1.0);
    stereo.SetValue(Enable30Fps, flag(runConfig.enable30Fps));
    stereo.SetValue(KeyFrameStart, keyFrameStart);
    stereo.SetValue(KeyFrameSkip, keyFrameSkip);
    stereo.SetValue(RGBNonFiltOutputEnable, flag(rgbNonFilteredOutput));
    stereo.SetValue(AlignmentFrameSkipInFastMode, 1.0);
    stereo.SetValue(UpscaledDepthOutEnable, flag(upscaledDepthOutput));
}

void DepthSystemConfig::setStereoParams(const std::unique_ptr<ORV_STEREO::IORVStereo>& stereo) const {
    setBaseStereoParams(*stereo);
}

}  // namespace PellinCV::Depth
