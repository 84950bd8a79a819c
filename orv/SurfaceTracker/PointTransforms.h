#pragma once
// Point conversions between pixels and normalised camera coordinates, and the
// projective, affine and rotation maps over single points and point arrays.
// Every array routine copies each input's `valid` word to its output and may
// run in place.

#include "orv/SurfaceTracker/Context.h"
#include "orv/SurfaceTracker/Geometry.h"

namespace orv {

namespace PointTransformConstants {
// Projective factor used when m6·x + m7·y + m8 is exactly 0.
inline constexpr float INFINITY_FACTOR = 8388608.0f;
}  // namespace PointTransformConstants

// Invalid points become (0, 0).
void TranslateCoordsPxlsToRads(OrvalisContext& ctx, const sPos* in, sPos* out, float f, int n);
// Invalid points become the image centre.
void TranslateCoordsRadsToPxls(OrvalisContext& ctx, const sPos* in, sPos* out, float f, int n);
void RotAndNormCoords(const sPos* in, const sTrns* M, sPos* out, int n);
void RotAndNormCoords(const sPos* in, const float* M, sPos* out, int n);
void TransformArrayPrj(const sPos* in, const sTrns* H, int n, sPos* out);
void TransformPointPrj(const sPos* in, const sTrns* H, sPos* out);
void TransformPointAff(const sPos* in, const sTrns* A, sPos* out);
// Pixels → normalised → projective by M → pixels, with one focal length.
void TransformArrayRot(OrvalisContext& ctx, const sPos* in, const sTrns* M, float f, int n, sPos* out);
// Pixels of frame a → a's level frame → affine A → out of b's level frame →
// pixels of frame b.
void TransformArrayRotAff(OrvalisContext& ctx, const sPos* in, sEulerData* a, const sTrns* A, sEulerData* b, int n,
                          sPos* out);
// Σ over the 100 features with w ≠ 0 of w² · |H(src) − dst|².
float CalcPrjTransSqErr(const sPos* src, const sPos* dst, const float* w, const sTrns* H);
float CalcDistSq(const sPos* a, const sPos* b);
void SetTrnsTo3x3Eye(sTrns* T);
int FindValidIndices(const sPos* p, int n, const int* mask, int* idx, int* count);
int FindValidIndices(const sPos* p, int n, int* idx, int* count);

}  // namespace orv
