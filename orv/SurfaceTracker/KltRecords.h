#pragma once
// The feature layer's records: the KLT parameters, features in pyramid
// level-0 coordinates, float images, the reference windows and the per-frame
// image bundle with its targets. Field order and fixed sizes are kept: the
// debug access hands these records out as bytes.

#include <cstdint>

#include "orv/SurfaceTracker/Geometry.h"

namespace orv {

namespace KltConstants {
inline constexpr int FEATURE_COUNT = 100;
inline constexpr int TARGET_COUNT = 5;
inline constexpr int CIRCLE_POINTS = 360;
inline constexpr int BANK_BUNDLES = 16;
inline constexpr int ALL_BUNDLES = BANK_BUNDLES + 1;
// Largest supported frame 1280×720: level 0 is 320×180, level 1 80×45.
inline constexpr int MAX_LEVEL0_PIXELS = 57600;
inline constexpr int MAX_LEVEL1_PIXELS = 3600;
inline constexpr int BUNDLE_FLOATS = 3 * MAX_LEVEL0_PIXELS + 3 * MAX_LEVEL1_PIXELS;
inline constexpr int PATCH_SIDE = 7;
inline constexpr int PATCH_ROOM = 56;
}  // namespace KltConstants

struct KLT_TrackingContextRec {
    int32_t minDistance;
    int32_t minEigenvalue;
    float minDeterminant;
    float minDisplacement;
    int32_t maxIterations;
    float maxResidue;
    int32_t borderX;
    int32_t borderY;
    int32_t pyramidLevels;
    int32_t subsampling;
    int32_t levelWidth;
    int32_t levelHeight;
};

// val ≥ 0: a live feature (its score after selection, 1 after conversion);
// negative: an empty or lost slot (−1 empty).
struct KLT_FeatureRec {
    float x;
    float y;
    int32_t val;
};

// A float image over memory the tracking context owns; row stride = width.
struct sKltImg {
    int32_t width;
    int32_t height;
    float* data;
};

struct sKltRefPatch {
    sPos pos0;
    sPos pos1;
    float img0[KltConstants::PATCH_ROOM];
    float gradX0[KltConstants::PATCH_ROOM];
    float gradY0[KltConstants::PATCH_ROOM];
    float img1[KltConstants::PATCH_ROOM];
    float gradX1[KltConstants::PATCH_ROOM];
    float gradY1[KltConstants::PATCH_ROOM];
};

// One floor target; grid[4] is its anchor pixel.
struct sTarget {
    int32_t active;
    sPos grid[9];
    sPos circle[KltConstants::CIRCLE_POINTS];
    sPos vcamCircle[KltConstants::CIRCLE_POINTS];
    sPos axes[4];
    sPos cube[8];
    float yaw;
    float range;
    float rangeRatio;
    float userRangeRatio;
    float velocity[2];
};

struct sKltImgBundle {
    int32_t frameIndex;
    int32_t refValid;
    int32_t qualityGrade;
    int32_t featureCount;
    int32_t inlierCount;
    int32_t stableInlierCount;
    int32_t droppedCount;
    sEulerData pose;
    // Read as three pairs (image, gradient x, gradient y) indexed by level.
    sKltImg img0, img1;
    sKltImg gradX0, gradX1;
    sKltImg gradY0, gradY1;
    sPos features[KltConstants::FEATURE_COUNT];
    int32_t patchesReady;
    sKltRefPatch patches[KltConstants::FEATURE_COUNT];
    int32_t inlierFlags[KltConstants::FEATURE_COUNT];
    int32_t birthFrame[KltConstants::FEATURE_COUNT];
    sTarget targets[KltConstants::TARGET_COUNT];
    float circleAxisRatio;
    sTrns prjTrns;
    float cameraHeight;
    float effRadius;
    sTrns eagleEyeAffine;
    int32_t regState;
    sPos3D cameraTranslation;
    float syntPose[6];
    float anglesCopy[3];
    sLineEq horizonLine;
};

}  // namespace orv
