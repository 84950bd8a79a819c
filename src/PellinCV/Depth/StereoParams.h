#pragma once
// Parameter numbers that modules' SetParam and the engine's SetParameter carry.
// A value always travels as a pointer to a double; modules keep it as float.

#include <string>

namespace ORV_STEREO {

namespace StereoParams {
enum Id : int {
    DevModeEnable = 0,
    LeftDepthEnable = 2,
    RightDepthEnable = 3,
    InputImgRescale = 4,
    UpscaledDepthOutEnable = 5,
    SeparableDistortionEnable = 6,
    EnableTemporalStabilization = 7,
    TemporalStabilizationWeight = 8,
    EnableTemporalFiltering = 9,
    TemporalFilteringLevel = 10,
    RobustSGBMEnable = 11,
    MonochromeEnable = 12,
    SGBMBlkWidth = 13,
    SGBMBlkHeight = 14,
    SGBMSkipLines = 15,
    SGBMNumStrips = 16,
    Enable30Fps = 17,
    OutputOrigResRGBEnable = 18,
    OutputConfidenceEnable = 19,
    NNInterpEnable = 20,
    RectifiedWidth = 21,
    OverrideInputWidth = 22,
    OverrideInputHeight = 23,
    AlignmentBootstrapLenCounter = 24,
    RGBNonFiltOutputEnable = 25,
    KeyFrameSkip = 26,
    KeyFrameStart = 27,
    ZoomRatio = 28,
    PreferSpeedEnable = 29,
    GhostingReductionEnable = 30,
    ComputeOnlyLeftSkyEnable = 31,
    FullSkyDetectionSkip = 32,
    AlignmentFrameSkipInFastMode = 33,
    NextFrameInd = 34,
    MeshMaxZ = 35,
    MeshTargetPixMovement = 36,
    SetFocusRegionFraction = 37,
    MeshExperimentNumber = 38,
};
}  // namespace StereoParams

// The identifier's name for the log lines ("DevModeEnable"), "" when unknown.
const char* stereoParamName(int id);

}  // namespace ORV_STEREO

namespace ORV_STEREO {

// The DEBUG1 line of an accepted parameter:
// "Set parameter in module <module> : StereoParams::<name>=<value>".
void logParameterLine(const std::string& module, int id, float value);

}  // namespace ORV_STEREO
