#pragma once
// The last module of a depth chain ("final"): hands out one level's depth
// maps as the output maps, shared or upscaled to the rectified resolution by
// the guided upscaling, and on clean-up frees the per-frame images and
// smoother banks the earlier modules left in the record.

#include <string>

#include "src/PellinCV/Depth/ORVModule.h"

namespace ORV_STEREO {

namespace PostProcessing {
constexpr int UPSCALE_ITERATIONS = 5;
constexpr int UPSCALE_WINDOW = 5;
}  // namespace PostProcessing

class ORVStereoPostProcessingModule : public ORVModule {
public:
    ORVStereoPostProcessingModule(std::string name, int levelIndex);

    bool ProcessFrame(ORVCommonData* data) override;
    bool CleanUp() override;
    // DevModeEnable, OutputConfidenceEnable, LeftDepthEnable, RightDepthEnable
    // and UpscaledDepthOutEnable; false for any other.
    bool SetParam(int id, const void* value) override;

    int m_levelIndex;
};

}  // namespace ORV_STEREO
