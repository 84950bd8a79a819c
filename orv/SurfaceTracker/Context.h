#pragma once
// The surface tracker's one state record and its per-frame input and output
// records. What the tracker keeps of a frame lives in one OrvalisContext, made
// zero-filled and never allocated later; only the working lists and kernels and the
// timers (Telemetry.h) are the process's, shared by every context.

#include <cstdint>
#include <memory>

#include "orv/SurfaceTracker/Geometry.h"
#include "orv/SurfaceTracker/KltRecords.h"

namespace orv {

namespace ContextConstants {
inline constexpr int INPUT_RECORD_BYTES = 2472;
inline constexpr int ACCEL_SAMPLE_BYTES = 644;
inline constexpr int DEBUG_BLOCK_BYTES = 1584;
inline constexpr int DEBUG_BLOCK_WORDS = DEBUG_BLOCK_BYTES / 4;
inline constexpr int CORR_SCRATCH = 23 * 23;
inline constexpr int TRANSFORM_SCRATCH = 360;
inline constexpr int GYRO_RING = 12;
inline constexpr int HEIGHT_RING = 16;
inline constexpr int INLIER_RING = 16;
inline constexpr int VELOCITY_RING = 4;
inline constexpr int LOW_QUALITY_RING = 12;
inline constexpr int TARGET_RING = 12;
inline constexpr int VALIDITY_BINS = 32;
inline constexpr int QUALITY_RING = 128;

// modeWord bits.
inline constexpr uint32_t MODE_FIRST_FRAME = 1u << 0;
inline constexpr uint32_t MODE_RESET_TARGETS = 1u << 1;
inline constexpr uint32_t MODE_SLAM_SHIFT = 6;
inline constexpr uint32_t MODE_SLAM_MASK = 7u << MODE_SLAM_SHIFT;
inline constexpr uint32_t MODE_HALVED = 1u << 9;
inline constexpr uint32_t MODE_BUTTERFLY = 1u << 10;
inline constexpr uint32_t MODE_PLACEMENT_HOLD = 1u << 11;
inline constexpr uint32_t MODE_TARGET_DISTANCE = 1u << 12;
inline constexpr uint32_t MODE_WALL_REQUESTED = 1u << 13;
}  // namespace ContextConstants

// The accelerometer samples' block. Nothing fills it here, so only its size
// matters.
struct accel2 {
    uint8_t bytes[ContextConstants::ACCEL_SAMPLE_BYTES];
};

// Target state: 0 not placed, 1 placed, 2 moved to pos2, 3 start again at pos.
struct sTargetInPrms1 {
    int32_t state;
    float posX, posY;
    float pos2X, pos2Y;
};

struct sRtdpInPrms1 {
    int32_t initWord;
    sTargetInPrms1 targets[KltConstants::TARGET_COUNT];
    int32_t mainTarget;
    float focalLen;
    int32_t gyroValid;
    float angleY, angleX, angleZ;
    int32_t angleOffsetFlag;
    float refAngleY, refAngleX, refAngleZ;
    int32_t width, height;
    uint32_t modeWord;
    int32_t offsetSelector;
    float timestamp;
    uint8_t accelSamples[ContextConstants::ACCEL_SAMPLE_BYTES];
    int32_t eulerConversion;
    float zoom;
    float cameraHeight;
    float targetDistance;
    uint8_t debugBlockCopy[ContextConstants::DEBUG_BLOCK_BYTES];
    // The debug image carries the record as 2472 bytes; the named fields take
    // 2408, the rest stays zero.
    uint8_t reserved[64];
};
static_assert(sizeof(sRtdpInPrms1) == ContextConstants::INPUT_RECORD_BYTES);

struct sTargetAnchor {
    float x;
    float y;
    int32_t active;
};

// The leading output section of the telemetry record.
struct sOutTelemetry {
    sTargetAnchor targetAnchors[KltConstants::TARGET_COUNT];
    int32_t lowQualityOut;
    int32_t qualityFlagClear;
    int32_t zoomState;
    int32_t zoomGrade;
    int32_t wallActive;
};

struct sTelem1 {
    sOutTelemetry out;
    sPos regFeatures[KltConstants::FEATURE_COUNT];
    sPos workFeatures[KltConstants::FEATURE_COUNT];
    sPos recoveryFeatures[KltConstants::FEATURE_COUNT];
    float cameraHeight;
    float mainRange;
    float userRange;
    float regRange;
    int32_t stateWords[2];
    int32_t matchFound;
    int32_t featureCount;
    int32_t inlierCount;
    int32_t bestSample[4];
    float mainVelocity[2];
    float circleAxisRatio;
    float mainYaw;
    sPos grid[9];
    float angularSpeed;
    void* timers;
    int32_t trackingFlag;
    sPos circle1[KltConstants::CIRCLE_POINTS];
    int32_t frameCounter;
    int32_t refFrameIndex;
    sPos* predictedList;
    sPos shiftedCircle[KltConstants::CIRCLE_POINTS];
    int32_t inlierFlags[KltConstants::FEATURE_COUNT];
    float rotXYInv[9];
    float rotXY[9];
    sKltImgBundle* workBundleRef;
    int32_t debugBlock[ContextConstants::DEBUG_BLOCK_WORDS];
    sTarget targets[KltConstants::TARGET_COUNT];
    int32_t* statusRef;
    void* unusedRef0;
    sKltImgBundle* bankRef;
    KLT_TrackingContextRec* kltRef;
    void* unusedRef1;
};

// A selection candidate in level-0 pixels.
struct sCandidate {
    int32_t x;
    int32_t y;
    int32_t score;
};

// Selection scratch: the candidate list, then one map byte per level-0 pixel.
struct sLockMem {
    sCandidate candidates[KltConstants::MAX_LEVEL0_PIXELS];
    uint8_t featureMap[KltConstants::MAX_LEVEL0_PIXELS];
};

struct OrvalisContext {
    // Frame.
    int32_t frameCounter;
    int32_t frameWidth;
    int32_t frameHeight;
    const uint8_t* image;

    // Bindings.
    sTelem1* telemetry;
    sRtdpInPrms1* input;
    sPos externalTargets[KltConstants::TARGET_COUNT];
    int32_t externalTargetSet;
    int32_t angleOffsetFlag;
    float angleOffset[3];
    // The telemetry's status pointer reaches the words from here on.
    int32_t statusWord;
    float intrinsics[9];
    float intrinsicsInv[9];

    // Feature tracking. The selection and tracking working lists are process-wide
    // (FeatureSelection.h, FeatureTracking.h).
    KLT_TrackingContextRec klt;
    sLockMem lockMem;
    sKltImgBundle bundles[KltConstants::ALL_BUNDLES];
    float imageMemory[KltConstants::ALL_BUNDLES][KltConstants::BUNDLE_FLOATS];
    sKltImgBundle* workBundle;
    sKltImgBundle* prevBundle;
    sKltImgBundle* lastTrackedBundle;
    sKltImgBundle* refBundle;
    sKltImgBundle* regBundle;
    sKltImgBundle* warpBundle;
    sKltImgBundle* matchCandidate;
    float bundleRotationValue;

    // Registration.
    int32_t lastUpdateOk;
    int32_t registrationFrame;
    int32_t lostFrame;
    int32_t matchFound;
    int32_t recoverCount;
    int32_t failCount;
    int32_t failLimitArmed;
    int32_t replaceState;
    int32_t trackState;
    int32_t replaceStatePrev;
    int32_t trackStatePrev;
    int32_t matchState[2];
    int32_t translationState;
    int32_t matchedRefFrame;
    int32_t matchedAtFrame;
    int32_t deviceStill;
    int32_t bigErrorCount;

    // Robust fit working fields.
    int32_t ransacCandidates[KltConstants::FEATURE_COUNT];
    int32_t ransacMask[KltConstants::FEATURE_COUNT];
    int32_t ransacBest;
    int32_t ransacSample[4];

    // Predicted feature lists.
    sPos predictedByPrev[KltConstants::FEATURE_COUNT];
    sPos predictedList[KltConstants::FEATURE_COUNT];
    sPos predictedByCur[KltConstants::FEATURE_COUNT];
    float levMarWeights[KltConstants::FEATURE_COUNT];

    // Correlation search scratch.
    float corrTemplate[ContextConstants::CORR_SCRATCH];
    float corrCandidate[ContextConstants::CORR_SCRATCH];
    float corrTemplateZeroMean[ContextConstants::CORR_SCRATCH];
    float corrCandidateZeroMean[ContextConstants::CORR_SCRATCH];

    // Point transform scratch.
    sPos transformScratch[3][ContextConstants::TRANSFORM_SCRATCH];

    // Camera height.
    float savedCameraHeight;
    float heldCameraHeight;

    // Quality and zoom.
    int32_t qualityRing[ContextConstants::QUALITY_RING];
    int32_t qualityIndex;
    int32_t qualityMax;
    int32_t qualityMin;
    int32_t lowQualityStatus;
    int32_t lowQualityOut;
    int32_t zoomState;
    int32_t zoomStateFrame;
    int32_t zoomGrade;
    int32_t zoomActive;
    float zoomStartAngles[3];
    float zoomStartFocal;
    sPos zoomStartTargets[KltConstants::TARGET_COUNT];
    float zoomStartHeight;
    float zoomStartFrame;
    int32_t wallActive;

    // Histories.
    sRotAngles gyroAngles[ContextConstants::GYRO_RING];
    float gyroFocal[ContextConstants::GYRO_RING];
    float gyroSpeed[ContextConstants::GYRO_RING];
    int32_t gyroIndex;
    float heightHistory[ContextConstants::HEIGHT_RING];
    int32_t heightIndex;
    float doubleInliersHistory[ContextConstants::INLIER_RING];
    int32_t doubleInliersIndex;
    float velocityX[ContextConstants::VELOCITY_RING];
    float velocityY[ContextConstants::VELOCITY_RING];
    float meanVelocityX;
    float meanVelocityY;
    int32_t velocityIndex;
    int32_t lowQualityFlags[ContextConstants::LOW_QUALITY_RING];
    int32_t lowQualityIndex;
    sPos targetHistory[ContextConstants::TARGET_RING][KltConstants::TARGET_COUNT];
    int32_t targetHistoryIndex;

    // Validity register.
    uint32_t validityFifo[KltConstants::FEATURE_COUNT];
    int32_t validityCount[KltConstants::FEATURE_COUNT];
    int32_t validityHist[ContextConstants::VALIDITY_BINS];
    int32_t validityCum[ContextConstants::VALIDITY_BINS];

    // Diagnostics.
    sPos recoveryFeatures[KltConstants::FEATURE_COUNT];
    int32_t qualityFlag;

    // Driver. The wall reference, the wall switch and the last frame size are
    // process-wide (FrameDriver.h).
    sRtdpInPrms1 privateInput;
    bool reinitPending;
    int32_t capturePending;
    sTelem1 telemetryRecords[2];
    sTelem1* curTelemetry;
    sTelem1* lastTelemetry;
};

// A zero-filled context whose first frame initialises the buffers and
// captures the wall reference. It is large (the image memory of 17 bundles),
// so it lives on the heap.
std::unique_ptr<OrvalisContext> CreateOrvalisContext();

}  // namespace orv
