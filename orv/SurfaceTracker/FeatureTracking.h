#pragma once
// KLT tracking of a reference frame's features into the current frame: coarse
// to fine over the two pyramid levels, iterated 2×2 least squares on 7×7
// windows with a gain-and-offset brightness model. The reference windows are
// sampled once per reference bundle and cached in it.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace FeatureTrackingConstants {
inline constexpr int WINDOW_SIDE = 7;
inline constexpr int WINDOW_HALF = 3;
inline constexpr int WINDOW_PIXELS = WINDOW_SIDE * WINDOW_SIDE;
inline constexpr float INV_WINDOW_PIXELS = 0.020408163f;
inline constexpr float GAIN_EPSILON = 1e-8f;
inline constexpr float BAND_MARGIN = 1.001f;
}  // namespace FeatureTrackingConstants

// Per-feature results, the val of the context's result list.
enum eKltStatus : int32_t {
    KLT_TRACKED = 0,
    KLT_NOT_FOUND = -1,
    KLT_SMALL_DET = -2,
    KLT_MAX_ITERATIONS = -3,
    KLT_OOB = -4,
    KLT_LARGE_RESIDUE = -5,
};

// The tracking working lists: reference positions, predictions, and results
// (position and status). Process-wide, so calls must not overlap.
extern KLT_FeatureRec featuresListRefTmpMem[KltConstants::FEATURE_COUNT];
extern KLT_FeatureRec featuresListPrdTmpMem[KltConstants::FEATURE_COUNT];
extern KLT_FeatureRec featuresListDstTmpMem[KltConstants::FEATURE_COUNT];

// Tracks count (≤ 100) reference features from their predicted positions;
// returns the number tracked. tracked gets (4x + 3.5, 4y + 3.5) for tracked
// features and (−0.5, −0.5) with valid 0 for lost ones; each feature's status
// stays in featuresListDstTmpMem. A window whose residue is not a number is
// lost with KLT_LARGE_RESIDUE.
int KLTTrackFeatures(const KLT_TrackingContextRec* tc, sKltImgBundle* ref, const sKltImgBundle* cur,
                     const sPos* refFeatures, const sPos* predicted, sPos* tracked, int count);
void KltSetPatchMemForRefFeatures(sKltImgBundle* ref, KLT_FeatureRec* refList);
// Samples the three 7×7 windows centred on (x, y) with one set of bilinear
// weights; (x, y) must lie at least 3 pixels inside the images.
void feature_computeWnds(float x, float y, const sKltImg* img, const sKltImg* gradX, const sKltImg* gradY, float* wImg,
                         float* wGradX, float* wGradY);
void feature_prepareInputs4Solver(const float* refImg, const float* refGradX, const float* refGradY,
                                  const float* curImg, const float* curGradX, const float* curGradY, float* sumGxx,
                                  float* sumGxy, float* sumGyy, float* sumEx, float* sumEy);
void feature_prepareInputs4Solver(const float* refImg, const float* refGradX, const float* refGradY,
                                  const float* curImg, const float* curGradX, const float* curGradY, float* e,
                                  float* gx, float* gy, float* sumGxx, float* sumGxy, float* sumGyy, float* sumEx,
                                  float* sumEy);
// Σ|T − α′·I − γ′| of the converged window.
float feature_computeDiffAndSumWnd(const float* refImg, const float* refGradX, const float* refGradY,
                                   const float* curImg, const float* curGradX, const float* curGradY);
// The window sampler by remap: (x, y) is the window's top-left corner and
// pixels outside the image read 0.
void intrpAllWnds(float x, float y, const sKltImg* img, float* wImg, const sKltImg* gradX, float* wGradX,
                  const sKltImg* gradY, float* wGradY);

}  // namespace orv
