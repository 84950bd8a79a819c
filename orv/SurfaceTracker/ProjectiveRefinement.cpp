/*
 * Refines a projective transform by damped least squares, giving less influence to pairs that the
 * current transform maps badly. An iteration reweights the features, rebuilds the 8×8 normal
 * equations if the transform has moved, solves for a step and tests the resulting error. An
 * accepted step lowers the damping and a rejected one raises it. The derivatives assume m8 = 1, so
 * the initial transform must already have it.
 */
#include "orv/SurfaceTracker/ProjectiveRefinement.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "orv/SurfaceTracker/KltRecords.h"
#include "orv/SurfaceTracker/PointTransforms.h"

namespace orv {

using namespace RefinementConstants;
static constexpr int N = KltConstants::FEATURE_COUNT;
void UpdateW(const sPos* p, const sPos* q, const float* w0, const sTrns* T, float* w) {
    float d2[N];
    std::vector<float> collected;
    collected.reserve(N);
    for (int i = 0; i < N; ++i) {
        d2[i] = 0.0f;
        if (w0[i] == 0.0f)
            continue;
        sPos mapped;
        TransformPointPrj(&p[i], T, &mapped);
        d2[i] = EucDistSq(&mapped, &q[i]);
        collected.push_back(d2[i]);
    }
    float thr = 0.0f;
    if (!collected.empty()) {
        std::sort(collected.begin(), collected.end());
        // For an even count this takes the upper of the two middle values: the third smallest of
        // four.
        const float med = collected[collected.size() / 2];
        // The errors are squared, so the scale factors are squared too. A median of 1 gives a
        // cutoff of about 48.25; an error of 12.06 then has t ≈ 0.75 and keeps about 0.56 of its
        // initial weight.
        thr = med * MAD_FACTOR * MAD_FACTOR * TUKEY_SQ;
    }
    // When thr is 0 this is infinite but never used, since no squared distance is below 0; the
    // weights then all come out as 0.
    const float inv = 1.0f / thr;
    for (int i = 0; i < N; ++i) {
        w[i] = 0.0f;
        if (w0[i] != 0.0f && d2[i] < thr) {
            const float t = 1.0f - d2[i] * inv;
            w[i] = w0[i] * t * t;
        }
    }
}

void calcHandJEforPointPrj(const sPos* p, const sPos* q, sTrns* T, double* H, double* g, float w) {
    const float x = p->x, y = p->y;
    const float u = T->m0 * x + T->m1 * y + T->m2;
    const float v = T->m3 * x + T->m4 * y + T->m5;
    const float s = T->m6 * x + T->m7 * y + 1.0f;
    const float is = 1.0f / s;
    const double dx = x, dy = y, du = u, dv = v, dis = is;
    const double is2 = dis * dis;
    // Derivatives of u / s and v / s by m0 to m7. With the identity and the point (2, 3), jx is
    // {2, 3, 1, 0, 0, 0, −4, −6} and jy is {0, 0, 0, 2, 3, 1, −6, −9}.
    const double jx[8] = {dx * dis, dy * dis, dis, 0.0, 0.0, 0.0, -dx * du * is2, -dy * du * is2};
    const double jy[8] = {0.0, 0.0, 0.0, dx * dis, dy * dis, dis, -dx * dv * is2, -dy * dv * is2};
    const double dw = w;
    // Block 0–2 (block 3–5 has the same sums and is copied by the caller).
    for (int r = 0; r < 3; ++r)
        for (int c = r; c < 3; ++c)
            H[8 * r + c] += dw * (jx[r] * jx[c]);
    // Columns 6 and 7 of rows 0–5.
    for (int r = 0; r < 6; ++r)
        for (int c = 6; c < 8; ++c)
            H[8 * r + c] += dw * (jx[r] * jx[c] + jy[r] * jy[c]);
    for (int r = 6; r < 8; ++r)
        for (int c = r; c < 8; ++c)
            H[8 * r + c] += dw * (jx[r] * jx[c] + jy[r] * jy[c]);
    sPos mapped;
    TransformPointPrj(p, T, &mapped);
    const double rx = mapped.x - q->x;
    const double ry = mapped.y - q->y;
    for (int i = 0; i < 8; ++i)
        g[i] += dw * (jx[i] * rx + jy[i] * ry);
}

void calcHandJEprj(const sPos* p, const sPos* q, const float* w, sTrns* T, double* H, double* g) {
    std::fill(H, H + 64, 0.0);
    std::fill(g, g + 8, 0.0);
    for (int i = 0; i < N; ++i)
        if (w[i] != 0.0f)
            calcHandJEforPointPrj(&p[i], &q[i], T, H, g, w[i]);
    // This copy has to precede the mirroring below, which would otherwise reflect an empty block.
    // Rows 0–2 against columns 3–5 stay at zero, because jx and jy are never both nonzero there.
    for (int r = 0; r < 3; ++r)
        for (int c = r; c < 3; ++c)
            H[8 * (r + 3) + (c + 3)] = H[8 * r + c];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < r; ++c)
            H[8 * r + c] = H[8 * c + r];
}

void CalcDp(double* Hinv, double* g, int m, double* dp) {
    const cv::Mat hinv(m, m, CV_64F, Hinv);
    const cv::Mat grad(m, 1, CV_64F, g);
    // Wraps dp, so the assignment writes the step into the caller's array.
    cv::Mat step(m, 1, CV_64F, dp);
    step = -(hinv * grad);
}

void AppDpToPrjTrns(sTrns* src, sTrns* dst, double* dp) {
    float* in = &src->m0;
    float* out = &dst->m0;
    for (int i = 0; i < 8; ++i)
        out[i] = in[i] + static_cast<float>(dp[i]);
    // Keeps the m8 = 1 that the derivatives rely on.
    out[8] = 1.0f;
}

void CalcProjLevMar(const sPos* p, const sPos* q, const float* w0, sTrns* T) {
    sTrns current = *T;
    double lambda = static_cast<double>(1e-7f);
    float best = 1e6f;
    bool recompute = true;
    int fails = 0;
    float w[N];
    double H[64], g[8], Hd[64], Hinv[64], dp[8];
    for (int it = 0; it < MAX_ITERATIONS; ++it) {
        // After a rejection current has not changed, so this yields the same weights and H and g
        // still match them.
        UpdateW(p, q, w0, &current, w);
        if (recompute) {
            calcHandJEprj(p, q, w, &current, H, g);
            if (it == 0)
                best = CalcPrjTransSqErr(p, q, w, T);
        }
        // Damping goes on a copy, so that retries with a larger lambda do not accumulate on H.
        std::copy(H, H + 64, Hd);
        for (int i = 0; i < 8; ++i)
            Hd[9 * i] += lambda;
        InvMat(Hd, 8, Hinv);
        CalcDp(Hinv, g, 8, dp);
        sTrns candidate;
        AppDpToPrjTrns(&current, &candidate, dp);
        const float err = CalcPrjTransSqErr(p, q, w, &candidate);
        // A NaN error also fails this test and counts as a rejection.
        if (err < best) {
            current = candidate;
            best = err;
            lambda /= 10.0;
            recompute = true;
            // Just consecutive rejections count towards the limit, so an accepted step starts the
            // count again.
            fails = 0;
        } else {
            if (fails > MAX_CONSECUTIVE_FAILS)
                break;
            lambda *= 10.0;
            ++fails;
            recompute = false;
        }
    }
    *T = current;
}

}  // namespace orv
