#include "src/PellinCV/Depth/StereoParams.h"

#include <array>

namespace ORV_STEREO {

const char* stereoParamName(int id) {
    static constexpr std::array<const char*, 39> NAMES = {"DevModeEnable",
                                                          "",
                                                          "LeftDepthEnable",
                                                          "RightDepthEnable",
                                                          "InputImgRescale",
                                                          "UpscaledDepthOutEnable",
                                                          "SeparableDistortionEnable",
                                                          "EnableTemporalStabilization",
                                                          "TemporalStabilizationWeight",
                                                          "EnableTemporalFiltering",
                                                          "TemporalFilteringLevel",
                                                          "RobustSGBMEnable",
                                                          "MonochromeEnable",
                                                          "SGBMBlkWidth",
                                                          "SGBMBlkHeight",
                                                          "SGBMSkipLines",
                                                          "SGBMNumStrips",
                                                          "Enable30Fps",
                                                          "OutputOrigResRGBEnable",
                                                          "OutputConfidenceEnable",
                                                          "NNInterpEnable",
                                                          "RectifiedWidth",
                                                          "OverrideInputWidth",
                                                          "OverrideInputHeight",
                                                          "AlignmentBootstrapLenCounter",
                                                          "RGBNonFiltOutputEnable",
                                                          "KeyFrameSkip",
                                                          "KeyFrameStart",
                                                          "ZoomRatio",
                                                          "PreferSpeedEnable",
                                                          "GhostingReductionEnable",
                                                          "ComputeOnlyLeftSkyEnable",
                                                          "FullSkyDetectionSkip",
                                                          "AlignmentFrameSkipInFastMode",
                                                          "NextFrameInd",
                                                          "MeshMaxZ",
                                                          "MeshTargetPixMovement",
                                                          "SetFocusRegionFraction",
                                                          "MeshExperimentNumber"};
    if (id < 0 || id >= static_cast<int>(NAMES.size())) {
        return "";
    }
    return NAMES[static_cast<std::size_t>(id)];
}

}  // namespace ORV_STEREO
