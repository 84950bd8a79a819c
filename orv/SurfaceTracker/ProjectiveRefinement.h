#pragma once
// Levenberg-Marquardt refinement of a projective transform (m8 held at 1)
// over the 100 feature pairs, with Tukey biweights recomputed each iteration
// from the median squared transfer error.

#include "orv/SurfaceTracker/Geometry.h"

namespace orv {

namespace RefinementConstants {
inline constexpr int MAX_ITERATIONS = 50;
// The fifth consecutive rejection ends the loop.
inline constexpr int MAX_CONSECUTIVE_FAILS = 3;
inline constexpr float MAD_FACTOR = 1.4826022f;
// Tukey's constant 4.6851, squared.
inline constexpr float TUKEY_SQ = 21.950163f;
}  // namespace RefinementConstants

// T holds the initial transform and receives the refined one.
// w0[i] == 0 excludes feature i; any other value (a NaN too) includes it and
// scales its weight.
void CalcProjLevMar(const sPos* p, const sPos* q, const float* w0, sTrns* T);
void UpdateW(const sPos* p, const sPos* q, const float* w0, const sTrns* T, float* w);
// H (8×8, row-major) and g over the features with w ≠ 0.
void calcHandJEprj(const sPos* p, const sPos* q, const float* w, sTrns* T, double* H, double* g);
// Adds one feature to the upper triangle of H and to g.
void calcHandJEforPointPrj(const sPos* p, const sPos* q, sTrns* T, double* H, double* g, float w);
// dp = −Hinv·g.
void CalcDp(double* Hinv, double* g, int m, double* dp);
void AppDpToPrjTrns(sTrns* src, sTrns* dst, double* dp);

}  // namespace orv
