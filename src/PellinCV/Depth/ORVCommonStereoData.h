#pragma once
// The frame record every stereo module reads and writes: the input, the
// calibration block, the rig's cameras and alignment, all per-level images,
// the mesh results, the shared scratch pool and the flags modules signal each
// other with. Plain storage; Reset clears only the per-run flags.
//
// Names other stereo code uses for the same fields:
//   frameCounter -> m_frameIndex, frameIndex -> m_alignmentFrameCount,
//   alignmentValid -> m_bAlignmentBootstrapped,
//   alignmentAdjustPending -> m_bAlignmentChanged,
//   leftAlignmentImages -> m_leftPyramid, leftMatchingImages -> m_leftSignatureA,
//   leftOrigResRectifiedRGB -> m_leftRectified, leftFullResRectified -> m_leftLogSobel,
//   groundPolygonSize (image size) -> m_groundPolygonImageSize,
//   rotationPivotDistance -> m_meshRotationAngle,
//   calibrationSetB -> m_bRightPrimary, leftSkyMasks -> m_leftSkyMask,
//   smootherBanks[0..2 / 3..5] -> m_leftSmoothers / m_rightSmoothers,
//   imuAngles -> m_imuAnglesOrig, adjustedImuAngles -> m_imuAngles,
//   groundPolygonCount -> m_groundPolygonSize, groundAtTop -> m_groundPolygonFlag,
//   leftPreviousDisparity, rightPreviousDisparity -> m_leftPrevDisparity, m_rightPrevDisparity,
//   leftPreviousConfidence, rightPreviousConfidence -> m_leftPrevConfidence, m_rightPrevConfidence,
//   separableDistortionTable -> m_separableDistortionTable (one float row),
//   pyramidLevelSizes -> m_levelSize, imuValid -> m_bImuValid,
//   groundPolygonValid -> m_bGroundPolygonValid, inputIsBgr -> m_inputColorFormat (1: BGR),
//   isKeyFrame -> m_bKeyFrame, isLastFrame -> m_bLastFrame, terminationRequested -> m_bTerminate,
//   skyMasksValid -> m_bSkyMasksValid, stereoInput -> m_pInput, leftCameraModel -> m_leftCamera,
//   rightAlignmentImages -> m_rightPyramid, rightMatchingImages -> m_rightSignatureA,
//   rightSkyMasks -> m_rightSkyMask, rightOrigResRectifiedRGB -> m_rightRectified,
//   rightFullResRectified -> m_rightLogSobel,
//   leftInputRGB, rightInputRGB -> m_leftInput, m_rightInput,
//   leftInputRGBNonFiltered, rightInputRGBNonFiltered -> m_leftUnfiltered, m_rightUnfiltered,
//   rectifiedImageSize (per set: height, width) -> CalibrationBlock::SET0_HEIGHT .. SET1_WIDTH,
//   rectifiedIntrinsics (per set: focal length, cx, cy) -> CalibrationBlock::SET0_CAMERA, SET1_CAMERA,
//   polynomialAlignmentActive -> AdjHeader::POLY_STORED,
//   frontMeshVertices, frontMeshTexCoords, frontMeshFaces -> m_meshVertices, m_meshTexCoords, m_meshTriangles,
//   backMeshFaces -> m_backMeshTriangles, meshVertexAux -> m_meshAux, meshSpareVectors -> m_meshWork,
//   rotationAngleX, rotationAngleY -> m_meshRotationVector (x, y),
//   leftForwardPolynomial, rightForwardPolynomial (copies kept in the adjustment header)
//     -> AdjHeader::STORED_LEFT_POLY, STORED_RIGHT_POLY.

#include "src/PellinCV/Depth/ORVAlignmentModel.h"
#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCameraModel.h"
#include "src/PellinCV/Depth/ORVGlobalSmoother_FilterBank.h"

#include <opencv2/core/mat.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ORV_STEREO {

namespace FrameRecord {
constexpr int LEVELS = 3;
constexpr std::size_t CALIBRATION_BYTES = 4096;
constexpr std::size_t ADJ_HEADER_BYTES = 1024;
constexpr std::uint8_t HORIZON_NOT_COMPUTED = 3;
}  // namespace FrameRecord

// Byte offsets of the adjustment header's fields.
namespace AdjHeader {
constexpr std::size_t VERSION = 0;
constexpr std::size_t OUTDOOR_SCENE = 40;
constexpr std::size_t ANGLES_STORED = 76;
constexpr std::size_t STORED_ANGLES = 80;
constexpr std::size_t POLY_STORED = 116;
constexpr std::size_t STORED_LEFT_POLY = 120;
constexpr std::size_t STORED_RIGHT_POLY = 180;
constexpr float VERSION_VALUE = 1.1f;
}  // namespace AdjHeader

// Byte offsets of the calibration values the facade reports. Sets 0 (video)
// and 1 (photo) of the rectified size and camera: m_bRightPrimary picks set 1.
namespace CalibrationBlock {
constexpr std::size_t VERSION = 16;
constexpr std::size_t BASELINE = 104;
constexpr std::size_t SET0_HEIGHT = 804;
constexpr std::size_t SET0_WIDTH = 808;
constexpr std::size_t SET1_HEIGHT = 812;
constexpr std::size_t SET1_WIDTH = 816;
constexpr std::size_t SET0_CAMERA = 920;  // focal length, cx, cy
constexpr std::size_t SET1_CAMERA = 932;
constexpr std::size_t EXTRA_VALUES = 2000;    // six floats
constexpr std::size_t EXTRA_VALUES_2 = 2040;  // three floats
constexpr std::size_t INVALID_MARKER = 4092;
}  // namespace CalibrationBlock

struct ORVLUTPair {
    cv::Mat left;
    cv::Mat right;
    std::int32_t values[4] = {};
};

class ORVCommonData {
public:
    ORVCommonData() = default;
    virtual ~ORVCommonData() = default;
    ORVCommonData(const ORVCommonData&) = delete;
    ORVCommonData& operator=(const ORVCommonData&) = delete;

    // m_bTerminate and m_alignmentFrameCount.
    virtual void Reset();

    float calibrationFloat(std::size_t offset) const;
    void setCalibrationFloat(std::size_t offset, float value);

    ORVBufferPool m_bufferPool;
    std::int32_t m_frameIndex = 0;
    float m_frameTimestampMs = 0.0f;
    std::int32_t m_framePosition = 0;
    ORVTransformedCameraModel m_leftCamera;
    cv::Mat m_inputFrame;
    std::int32_t m_inputColorFormat = 0;
    cv::Mat m_leftInput, m_rightInput;
    bool m_bImuValid = false;
    float m_imuAnglesOrig[3] = {};
    float m_imuAngles[3] = {};
    std::uint8_t m_horizonState = FrameRecord::HORIZON_NOT_COMPUTED;
    bool m_bGroundPolygonValid = false;
    cv::Size m_groundPolygonImageSize;
    std::int32_t m_groundPolygonSize = 0;
    cv::Point2f m_groundPolygon[5];
    bool m_groundPolygonFlag = false;
    bool m_bTerminate = false;
    std::int32_t m_alignmentFrameCount = 0;
    std::array<std::uint8_t, FrameRecord::CALIBRATION_BYTES> m_calibration{};
    const void* m_pInput = nullptr;

    // Read by other stereo code, not named by the record's own users.
    std::int32_t m_calibrationType = 0;
    bool m_bCalibrationLoaded = false;
    std::string m_frameName;
    std::string m_videoName;
    bool m_bInputReady = false;
    cv::Mat m_separableDistortionTable;
};

class ORVCommonStereoData : public ORVCommonData {
public:
    using Smoothers = std::array<std::unique_ptr<ORV_FastGlobalSmoother_FilterBank>, FrameRecord::LEVELS>;
    using Levels = std::array<cv::Mat, FrameRecord::LEVELS>;

    ORVCommonStereoData() = default;
    ~ORVCommonStereoData() override;

    // The alignment flags and the adjustment header, then the base's.
    void Reset() override;

    float adjHeaderFloat(std::size_t offset) const;
    void setAdjHeaderFloat(std::size_t offset, float value);

    bool m_bLastFrame = false;
    bool m_bKeyFrame = false;
    bool m_bRightPrimary = false;  // the calibration set flag: photo mode reads set 1
    bool m_bRectificationEnabled = false;
    bool m_bAlignmentChanged = false;
    bool m_bAlignmentBootstrapped = false;
    bool m_bAlignmentUpdated = false;
    std::array<std::uint8_t, FrameRecord::ADJ_HEADER_BYTES> m_adjHeader{};
    ORVAlignmentModel m_alignmentModel;
    cv::Mat m_leftSource, m_rightSource;
    cv::Mat m_leftRectified, m_rightRectified;
    cv::Mat m_leftUnfiltered, m_rightUnfiltered;
    cv::Matx33f m_leftHomography = cv::Matx33f::zeros();
    cv::Matx33f m_rightHomography = cv::Matx33f::zeros();
    ORVLUTPair m_rectLUT;
    ORVLUTPair m_inverseLUT;
    cv::Size m_paddedSize[FrameRecord::LEVELS];
    cv::Size m_levelSize[FrameRecord::LEVELS];
    std::int32_t m_horizontalPad[FrameRecord::LEVELS] = {};
    std::int32_t m_verticalPad[FrameRecord::LEVELS] = {};
    cv::Rect m_levelRect[FrameRecord::LEVELS];
    cv::Mat m_leftConverted, m_rightConverted;
    std::int32_t m_levelCount = 0;
    Levels m_leftPadded, m_rightPadded;
    Levels m_leftPyramid, m_rightPyramid;
    Levels m_leftSignatureA, m_rightSignatureA, m_leftSignatureB, m_rightSignatureB;
    cv::Mat m_leftFullWidthBuffer, m_rightFullWidthBuffer;
    cv::Mat m_leftFullWidth, m_rightFullWidth;
    cv::Mat m_leftLogSobel, m_rightLogSobel;
    bool m_bSkyMasksValid = false;
    Levels m_leftSkyMask, m_rightSkyMask;
    cv::Mat m_leftInvalidMask, m_rightInvalidMask;
    ORVTransformedCameraModel m_rightCamera;
    Levels m_leftPrevDisparity, m_rightPrevDisparity;
    Levels m_leftPrevConfidence, m_rightPrevConfidence;
    Levels m_leftDisparity, m_rightDisparity;
    Levels m_leftConfidence, m_rightConfidence;
    Levels m_leftDepth, m_rightDepth;
    cv::Mat m_leftDepthOut, m_rightDepthOut;
    Smoothers m_leftSmoothers, m_rightSmoothers;
    std::vector<cv::Point3f> m_meshVertices;
    std::vector<cv::Point2f> m_meshTexCoords;
    std::vector<cv::Vec3i> m_meshTriangles;
    std::vector<float> m_meshAux;
    std::vector<cv::Point3f> m_backMeshVertices;
    std::vector<cv::Point2f> m_backMeshTexCoords;
    std::vector<cv::Vec3i> m_backMeshTriangles;
    cv::Mat m_meshBackTexture;
    std::array<std::vector<float>, 4> m_meshWork;
    cv::Point2f m_secondaryPrincipalPoint[2];  // per calibration set, from the mesh input record
    cv::Point2f m_meshRotationVector;
    float m_meshRotationAngle = 0.0f;  // the mesh's pivot distance
};

// The adjustment file: the 1024-byte header, then the 256-byte alignment
// model. WriteAdj stamps version 1.1 first; ReadAdj accepts only a complete
// version-1.1 file with finite values and otherwise changes nothing
// (a file that cannot be opened zeroes the header).
bool WriteAdj(const std::string& path, ORVCommonStereoData& data);
bool ReadAdj(const std::string& path, ORVCommonStereoData& data);

}  // namespace ORV_STEREO
