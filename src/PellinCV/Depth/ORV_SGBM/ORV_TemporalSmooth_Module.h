#pragma once
// Frame-to-frame smoothing of a video's level-0 disparities: each value is
// pulled towards the previous frame's with a weight near 0.8 for differences
// within the filtering level (noise) that falls to 0 beyond it (real
// change); the smoothed maps and confidences are kept as the previous
// results the next frame's matching starts from.

#include <string>

#include <opencv2/core/mat.hpp>

#include "src/PellinCV/Depth/ORVModule.h"

namespace ORV_STEREO {

namespace TemporalSmooth {
constexpr int LUT_SIZE = 1024;
constexpr float LUT_SCALE = 100.0f;
}  // namespace TemporalSmooth

// 0.8 - 0.8 / (exp(-4 (difference - level)) + 1).
float temporalWeight(float difference, float level);

class ORV_TemporalSmooth_Module : public ORVModule {
public:
    explicit ORV_TemporalSmooth_Module(std::string name);

    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable, EnableTemporalFiltering and TemporalFilteringLevel (which
    // rebuilds the weight table).
    bool SetParam(int id, const void* value) override;

    bool UpdateLUT();
    // current <- (1 - w) current + w previous; maps that differ in size or
    // type, or are not single-channel float, are left alone.
    void ApplyTemporalSmooth(cv::Mat& previous, cv::Mat& current);

    float devModeEnable = 0.0f;
    float temporalFilteringLevel = 1.0f;
    float enableTemporalFiltering = 1.0f;
    ORVCommonData* commonData = nullptr;
    float lutScale = TemporalSmooth::LUT_SCALE;
    float weightLUT[TemporalSmooth::LUT_SIZE] = {};
};

}  // namespace ORV_STEREO
