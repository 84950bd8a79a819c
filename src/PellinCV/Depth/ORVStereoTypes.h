#pragma once
// The stereo SDK's public codes: modes, frame types, value types, and the
// records a caller hands in.

#include <cstdint>

namespace ORV_STEREO {

enum StereoMode : std::int16_t {
    VideoDepth = 1215,
    VideoDepthFull = 10005,
    VideoDepthAlt = 20000,
    PhotoDepth = 2000,
    PhotoDepthFull = 10000,
    PhotoDepthAlt = 22000,
    VideoAlignment = 5000,
    VideoAlignmentSolvane = 5010,
    VideoAlignmentAndDepth = 5200,
    VideoAlignmentAndDepthSolvane = 5205,
    VideoAlignmentAndDepthLenticular = 5210,
    VideoAlignmentAndDepthKeyFrames = 5220,
    VideoAlignmentAndDepthSolvaneLenticular = 5230,
    PhotoAlignmentAndDepth = 5300,
    MeshOnly = 5400,
    LUTReader = 6000,
    LUTReaderImage = 6100,
    LUTReaderInverse = 6200,
};

enum FrameType : std::int16_t {
    LeftImage = 1000,
    LeftRectified = 1050,
    LeftRectifiedUnfiltered = 1055,
    RightImage = 1100,
    RightRectified = 1150,
    RightRectifiedUnfiltered = 1155,
    LeftDepth = 1200,
    RightDepth = 1250,
    LeftConfidence = 1300,
    RightConfidence = 1350,
    LeftDisparity = 1400,
    RightDisparity = 1500,
    LeftSkyMask = 1550,
    RightSkyMask = 1560,
    LeftRectificationHomography = 1710,
    RightRectificationHomography = 1720,
    LeftAlignmentPolynomial = 1730,
    RightAlignmentPolynomial = 1740,
    LeftRectificationLUT = 1750,
    RightRectificationLUT = 1760,
    LeftInverseLUT = 1770,
    RightInverseLUT = 1780,
    MeshVertices = 2000,
    MeshTexCoords = 2100,
    MeshTriangles = 2200,
    BackMeshVertices = 2300,
    BackMeshTexCoords = 2400,
    BackMeshTriangles = 2500,
    MeshBackTexture = 2600,
};

// Codes of GetValue and SetValue (some serve both).
enum ValueType : std::int16_t {
    CalibrationVersion = 10,
    FocalLength = 1000,
    OutputFocalLength = 1010,
    Baseline = 1020,
    ImageWidth = 1022,
    ImageHeight = 1023,
    FrameTimestamp = 1024,
    FramePosition = 1025,
    Mode = 1100,
    AlignmentAngleX = 1110,
    AlignmentAngleY = 1120,
    AlignmentAngleZ = 1130,
    DeviceAngleX = 1131,
    DeviceAngleY = 1132,
    DeviceAngleZ = 1133,
    SkyMasksValid = 1140,
    AlignmentUpdated = 1145,
    RightPrincipalPointY = 1150,
    LeftPrincipalPointY = 1170,
    MeshRotationAngle = 1200,
    MeshRotationX = 1210,
    MeshRotationY = 1220,
    NumThreads = 2010,
    LeftDepthEnable = 2020,
    RightDepthEnable = 2040,
    UpscaledDepthOutEnable = 2045,
    SeparableDistortionEnable = 2052,
    NNInterpEnable = 2055,
    OutputOrigResRGBEnable = 2060,
    OutputConfidenceEnable = 2070,
    EnableTemporalStabilization = 2250,
    TemporalStabilizationWeight = 2255,
    EnableTemporalFiltering = 2260,
    TemporalFilteringLevel = 2261,
    Enable30Fps = 2300,
    RectifiedWidth = 2350,
    RectLUTValue0 = 2351,
    RectLUTValue1 = 2352,
    RectLUTValue2 = 2353,
    RectLUTValue3 = 2354,
    InverseLUTValue0 = 2355,
    InverseLUTValue1 = 2356,
    InverseLUTValue2 = 2357,
    InverseLUTValue3 = 2358,
    ZoomRatio = 2380,
    RGBNonFiltOutputEnable = 2400,
    KeyFrameSkip = 2450,
    KeyFrameStart = 2451,
    PreferSpeedEnable = 2500,
    AlignmentBootstrapLenCounter = 2510,
    AlignmentFrameSkipInFastMode = 2550,
    MeshMaxZ = 2600,
    MeshTargetPixMovement = 2610,
    SetFocusRegionFraction = 2620,
    MeshExperimentNumber = 2630,
    FactoryCalibration0 = 5000,
    FactoryCalibration1 = 5010,
    FactoryCalibration2 = 5020,
    FactoryCalibration3 = 5030,
    FactoryCalibration4 = 5040,
    FactoryCalibration5 = 5050,
    FactoryCalibration6 = 5100,
    FactoryCalibration7 = 5110,
    FactoryCalibration8 = 5120,
    DevModeEnable = 10000,
};

enum ORVSkyDNNType : std::uint8_t { SkyDnnQuantized = 0, SkyDnnEnet = 1 };

// One inertial sample of a recording.
struct ORVIMUFrame {
    double timestamp = 0.0;  // seconds
    float angles[3] = {};
};

// The frame a caller hands to SetInput in manual mode. The engine reads the
// pixels, sizes, stride and channels; the colour format, the flag and the two
// groups of four values travel with them for clients that build the record.
struct FrameInputDescriptor {
    std::uint8_t colorFormat = 0;  // 0, 1 or 2
    const std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t step = 0;  // bytes per row; below the packed width the rows count as packed
    std::int32_t channels = 0;
    std::uint8_t flag = 0;
    float groups[2][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
};

// One image of the record the mesh producer reads: pixels not owned (null
// for an absent image), rows `stride` bytes apart (0: packed).
struct ORVInputImage {
    const void* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::int32_t channels = 0;
};

namespace StereoInputSlot {
constexpr int LEFT_RGB = 0;
constexpr int RIGHT_RGB = 1;
constexpr int LEFT_REDUCED_RGB = 2;
constexpr int RIGHT_REDUCED_RGB = 3;
constexpr int LEFT_DISPARITY = 4;
constexpr int RIGHT_DISPARITY = 5;
constexpr int LEFT_CONFIDENCE = 6;
constexpr int RIGHT_CONFIDENCE = 7;
constexpr int COUNT = 8;
}  // namespace StereoInputSlot

// The frame and camera a host hands to SetInput for the mesh producer: the
// colour pair, its quarter-size reductions, the disparities and confidences
// of both views, then the rectified camera of the pair. `calibrationSetB`
// picks the second set of the record's camera values.
struct ORVStereoInput {
    ORVInputImage images[StereoInputSlot::COUNT];
    float baseline = 0.0f;
    float focalLength = 0.0f;
    float principalPointX = 0.0f;
    float principalPointY = 0.0f;
    float secondPrincipalPointX = 0.0f;
    float secondPrincipalPointY = 0.0f;
    bool calibrationSetB = false;
};

}  // namespace ORV_STEREO
