/*
 * Turns a parameter number into its name and writes the log line for an accepted parameter.
 * logParameterLine gets the name from stereoParamName, whose table is indexed directly by the
 * number, so the table and the StereoParams enum have to change together.
 */
#include "src/PellinCV/Depth/StereoParams.h"

#include <array>

#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {

// The position in the table is the id: 28 gives "ZoomRatio". Id 1 has no enumerator, and its empty
// string keeps the later names in place. A new enumerator needs its name at the matching position
// and a larger array size; a size raised without a name would leave a null pointer in the table.
// The strings are literals, so the result stays valid for the whole run and is never freed.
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
    // The negative test has to come before the cast to std::size_t, which would turn -1 into a
    // huge index.
    if (id < 0 || id >= static_cast<int>(NAMES.size())) {
        return "";
    }
    return NAMES[static_cast<std::size_t>(id)];
}

}  // namespace ORV_STEREO

namespace ORV_STEREO {

// With id 4 and value 0.5 the line ends in "StereoParams::InputImgRescale=0.5"; an id without a
// name leaves nothing between "::" and "=". The name lookup is part of the streamed message, so it
// is skipped when DEBUG1 is above the reporting level. The value prints with the stream's default
// six significant digits.
void logParameterLine(const std::string& module, int id, float value) {
    STEREO_LOG(logDEBUG1) << "Set parameter in module " << module << " : StereoParams::" << stereoParamName(id) << "="
                          << value;
}

}  // namespace ORV_STEREO
