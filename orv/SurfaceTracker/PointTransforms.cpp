/*
 * Moves tracked points between pixels and focal-length-normalised coordinates centred on the
 * image, and through 3×3 projective and affine transforms. The projective routines end in one
 * helper, so they share its treatment of a zero denominator. The composite rotation maps chain
 * these steps through scratch rows held in the context, so two such calls on one context must not
 * overlap in time. The unit conversions replace the position of an invalid point, while the 3×3
 * maps transform it like any other.
 */
#include "orv/SurfaceTracker/PointTransforms.h"

#include <algorithm>

namespace orv {

// Halved as an integer, so an odd width rounds down: 641 gives 320.
static float centreX(const OrvalisContext& ctx) { return static_cast<float>(ctx.frameWidth >> 1); }
static float centreY(const OrvalisContext& ctx) { return static_cast<float>(ctx.frameHeight >> 1); }

void TranslateCoordsPxlsToRads(OrvalisContext& ctx, const sPos* in, sPos* out, float f, int n) {
    const float cx = centreX(ctx), cy = centreY(ctx);
    // f must be nonzero. With a 640-wide frame and f = 500, pixel x = 420 becomes (420 − 320) /
    // 500 = 0.2, and the reverse map returns 0.2 · 500 + 320 = 420.
    const float r = 1.0f / f;
    for (int i = 0; i < n; ++i) {
        const sPos p = in[i];
        if (p.valid != 0)
            out[i] = sPos{(p.x - cx) * r, (p.y - cy) * r, p.valid};
        else
            out[i] = sPos{0.0f, 0.0f, p.valid};
    }
}

void TranslateCoordsRadsToPxls(OrvalisContext& ctx, const sPos* in, sPos* out, float f, int n) {
    const float cx = centreX(ctx), cy = centreY(ctx);
    for (int i = 0; i < n; ++i) {
        const sPos p = in[i];
        if (p.valid != 0)
            out[i] = sPos{p.x * f + cx, p.y * f + cy, p.valid};
        else
            out[i] = sPos{cx, cy, p.valid};
    }
}

static void projectPoint(const sPos& p, const float* m, sPos* out) {
    const float s = m[6] * p.x + m[7] * p.y + m[8];
    // Dividing by zero would give infinity or NaN; the fixed factor keeps ordinary results finite,
    // so a numerator of 2 becomes 16777216.
    const float factor = s == 0.0f ? PointTransformConstants::INFINITY_FACTOR : 1.0f / s;
    // Both coordinates are computed before the write, because p may refer to the same object as
    // *out.
    const float x = (m[0] * p.x + m[1] * p.y + m[2]) * factor;
    const float y = (m[3] * p.x + m[4] * p.y + m[5]) * factor;
    *out = sPos{x, y, p.valid};
}

// Relies on m0 to m8 lying one after another in memory, in row-major order.
static const float* asArray(const sTrns* T) { return &T->m0; }

void RotAndNormCoords(const sPos* in, const float* M, sPos* out, int n) {
    for (int i = 0; i < n; ++i)
        projectPoint(in[i], M, &out[i]);
}

void RotAndNormCoords(const sPos* in, const sTrns* M, sPos* out, int n) { RotAndNormCoords(in, asArray(M), out, n); }

void TransformArrayPrj(const sPos* in, const sTrns* H, int n, sPos* out) { RotAndNormCoords(in, asArray(H), out, n); }

void TransformPointPrj(const sPos* in, const sTrns* H, sPos* out) { projectPoint(*in, asArray(H), out); }

void TransformPointAff(const sPos* in, const sTrns* A, sPos* out) {
    const sPos p = *in;
    *out = sPos{A->m0 * p.x + A->m1 * p.y + A->m2, A->m3 * p.x + A->m4 * p.y + A->m5, p.valid};
}

// The composite maps stage through the context's scratch, so they map at most
// its 360 points.
static int scratchCount(int n) { return std::min(n, ContextConstants::TRANSFORM_SCRATCH); }

void TransformArrayRot(OrvalisContext& ctx, const sPos* in, const sTrns* M, float f, int n, sPos* out) {
    sPos* a = ctx.transformScratch[0];
    sPos* b = ctx.transformScratch[1];
    // Points past the clamp are not written: with n = 400, out[360] to out[399] keep their old
    // contents.
    n = scratchCount(n);
    TranslateCoordsPxlsToRads(ctx, in, a, f, n);
    RotAndNormCoords(a, M, b, n);
    TranslateCoordsRadsToPxls(ctx, b, out, f, n);
}

void TransformArrayRotAff(OrvalisContext& ctx, const sPos* in, sEulerData* a, const sTrns* A, sEulerData* b, int n,
                          sPos* out) {
    sPos* s0 = ctx.transformScratch[0];
    sPos* s1 = ctx.transformScratch[1];
    sPos* s2 = ctx.transformScratch[2];
    n = scratchCount(n);
    TranslateCoordsPxlsToRads(ctx, in, s0, a->focalLen, n);
    RotAndNormCoords(s0, a->rotXYInv, s1, n);
    for (int i = 0; i < n; ++i)
        TransformPointAff(&s1[i], A, &s2[i]);
    // s0 can be reused here because its first contents were already consumed in producing s1.
    RotAndNormCoords(s2, b->rotXY, s0, n);
    TranslateCoordsRadsToPxls(ctx, s0, out, b->focalLen, n);
}

float CalcPrjTransSqErr(const sPos* src, const sPos* dst, const float* w, const sTrns* H) {
    float sum = 0.0f;
    for (int i = 0; i < KltConstants::FEATURE_COUNT; ++i) {
        // The weight alone decides whether a pair counts; the valid words are not consulted.
        if (w[i] == 0.0f)
            continue;
        sPos mapped;
        TransformPointPrj(&src[i], H, &mapped);
        sum += w[i] * w[i] * EucDistSq(&mapped, &dst[i]);
    }
    return sum;
}

float CalcDistSq(const sPos* a, const sPos* b) { return EucDistSq(a, b); }

void SetTrnsTo3x3Eye(sTrns* T) { *T = sTrns{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}; }

int FindValidIndices(const sPos* p, int n, const int* mask, int* idx, int* count) {
    // Unused tail entries stay 0, which is also a real index, so readers must stop at the count:
    // valid points 1 and 3 of four give {1, 3, 0, 0} and 2. The clearing comes before mask is
    // read, so idx and mask must be different arrays.
    for (int i = 0; i < n; ++i)
        idx[i] = 0;
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (p[i].valid != 0 && (mask == nullptr || mask[i] != 0))
            idx[k++] = i;
    *count = k;
    return k;
}

int FindValidIndices(const sPos* p, int n, int* idx, int* count) { return FindValidIndices(p, n, nullptr, idx, count); }

}  // namespace orv
