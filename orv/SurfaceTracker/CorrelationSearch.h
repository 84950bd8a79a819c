#pragma once
// Patch statistics and the ±10-pixel zero-mean normalised cross-correlation
// search of square (2a + 1)² patches (a ≤ 11), using the context's scratch.
// Windows are kept inside the image: a template window is moved inside, and a
// candidate window that does not fit is not scored (scoring it moved inside
// would credit its offset with another window's match). An image smaller than
// the patch is not read: no texture, no match.

#include <cstdint>

#include "orv/SurfaceTracker/Context.h"

namespace orv {

namespace CorrelationConstants {
inline constexpr int SEARCH_RADIUS = 10;
inline constexpr float SATURATION_LEVEL = 229.0f;
}  // namespace CorrelationConstants

// Sample standard deviation of the zero-mean patch around p.
float CalcVarOfPatch(OrvalisContext& ctx, float* img, sPos* p, int stride, int height, int a);
// Best score (−1 when nothing scores); out receives the best position in img2.
float SearchCorr2(OrvalisContext& ctx, float* img1, sPos* p1, float* img2, int stride, int height, sPos* p2, sPos* out,
                  int a);
float SearchCorr2(OrvalisContext& ctx, uint8_t* img1, sPos* p1, uint8_t* img2, int stride, int height, sPos* p2,
                  sPos* out, int a);
void cropImg(float* img, sPos* p, float* patch, int stride, int height, int a, float* zeroMean, int* mean);
void cropImg(uint8_t* img, sPos* p, float* patch, int stride, int height, int a, float* zeroMean, int* mean);
int CheckPatchForSaturation(float* patch, int side);
float CalcCorrValFromNormWnds(float* a, float* b, int n);

}  // namespace orv
