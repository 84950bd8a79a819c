#pragma once
// The robust projective fit: a deterministic RANSAC over minimal four-point
// samples drawn from the Park–Miller sequence (restarted at seed 1 on every
// call), with a test that rejects degenerate samples, and the minimal solvers.

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace ProjectiveFitConstants {
// statusWord bits 1 and 2: fewer than four candidates.
inline constexpr int32_t STATUS_TOO_FEW_CANDIDATES = (1 << 1) | (1 << 2);
inline constexpr int MAX_SCORED_SAMPLES = 300;
inline constexpr int MAX_DEGENERATE_REJECTIONS = 1000;
inline constexpr float MIN_TRIANGLE_AREA = 5000.0f;
inline constexpr float AREA_SUM_TOLERANCE = 10.0f;
}  // namespace ProjectiveFitConstants

// One step: the next seed and a sample in [0, n).
void next_rand(int seed, int n, int* newSeed, int* sample);
void Rand4Samples(OrvalisContext& ctx, int* seed, int n, int* idx);
// Maps src[a..d] exactly onto dst[a..d]; a singular system gives zeros (m8 = 1).
void CalcProjTrnsFrom4Points(const sPos* src, const sPos* dst, int a, int b, int c, int d, sTrns* H);
void CalcAffTrnsFrom3Points(const sPos* src, const sPos* dst, sTrns* A);
void CalcAffTrnsFrom3Points(const sPos* src, const sPos* dst, int a, int b, int c, sTrns* A);
// Fits H over the 100 pairs whose dst is valid and mask is set. mask and
// inliers may be one array. maxSqErr is in pixels².
void FindTrns2DPrjRansac(OrvalisContext& ctx, const sPos* src, const sPos* dst, sTrns* H, const int* mask, int* inliers,
                         int* numInliers, int* bestSample, float maxSqErr);

}  // namespace orv
