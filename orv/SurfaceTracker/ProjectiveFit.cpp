/*
 * Estimates a projective transform between two sets of 100 points by solving it exactly for four
 * drawn pairs, again and again, and keeping the solution that the largest number of points agree
 * with. Candidate indices are gathered first, samples are drawn from them with a seed that
 * advances from draw to draw, and degenerate samples are redrawn up to a limit. The candidate
 * list, the working mask and the best count live in the context, so calls on one context must not
 * overlap. The fixed starting seed makes equal input give equal output.
 */
#include "orv/SurfaceTracker/ProjectiveFit.h"

#include <algorithm>
#include <cmath>

#include "orv/SurfaceTracker/PointTransforms.h"

namespace orv {

using namespace ProjectiveFitConstants;

void next_rand(int seed, int n, int* newSeed, int* sample) {
    // Splitting the seed by 127773 gives 16807 · seed modulo 2147483647 from small products; a
    // negative t is one modulus too low. Seed 1 gives q = 0 and t = 16807. The seed must lie in 1
    // to 2147483646, since 0 would reproduce itself.
    const int q = static_cast<int>(static_cast<double>(seed) / 127773.0);
    const int t = static_cast<int>((static_cast<double>(seed) - q * 127773.0) * 16807.0 - q * 2836.0);
    const int next = t >= 0 ? t : t + 2147483647;
    *newSeed = next;
    *sample = static_cast<int>(static_cast<double>(next) * n / 2147483647.0);
}

static int draw(int* seed, int n) {
    int sample = 0;
    // The seed is advanced in place, so the next draw continues the sequence.
    next_rand(*seed, n, seed, &sample);
    return sample;
}

void Rand4Samples(OrvalisContext& /*ctx*/, int* seed, int n, int* idx) {
    idx[0] = draw(seed, n);
    // Drawn from one value fewer, then shifted past idx[0], so the second index cannot equal the
    // first: with idx[0] = 3, draws of 2, 3 and 4 become 2, 4 and 5.
    idx[1] = draw(seed, n - 1);
    if (idx[1] >= idx[0])
        ++idx[1];
    idx[2] = draw(seed, n - 2);
    for (int k = 0; k < 2; ++k)
        if (idx[2] >= idx[k])
            ++idx[2];
    idx[3] = draw(seed, n - 3);
    for (int k = 0; k < 3; ++k)
        if (idx[3] >= idx[k])
            ++idx[3];
}

void CalcProjTrnsFrom4Points(const sPos* src, const sPos* dst, int a, int b, int c, int d, sTrns* H) {
    float A[64];
    float rhs[8];
    const int points[4] = {a, b, c, d};
    // Each pair gives two linear equations, from multiplying u and v by the denominator m6·x +
    // m7·y + 1. For (2, 3) → u = 10 the first row is 2, 3, 1, 0, 0, 0, −20, −30 with right side
    // 10.
    for (int k = 0; k < 4; ++k) {
        const float x = src[points[k]].x, y = src[points[k]].y;
        const float u = dst[points[k]].x, v = dst[points[k]].y;
        float* row = &A[16 * k];
        const float first[8] = {x, y, 1.0f, 0.0f, 0.0f, 0.0f, -u * x, -u * y};
        const float second[8] = {0.0f, 0.0f, 0.0f, x, y, 1.0f, -v * x, -v * y};
        std::copy(first, first + 8, row);
        std::copy(second, second + 8, row + 8);
        rhs[2 * k] = u;
        rhs[2 * k + 1] = v;
    }
    float m[8];
    CvInvAndMul(A, rhs, 8, m);
    *H = sTrns{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], 1.0f};
}

void CalcAffTrnsFrom3Points(const sPos* src, const sPos* dst, int a, int b, int c, sTrns* A) {
    float M[36];
    float rhs[6];
    const int points[3] = {a, b, c};
    // With no denominator to clear, u and v are linear in six unknowns, so three pairs fill the
    // 6×6 system.
    for (int k = 0; k < 3; ++k) {
        const float x = src[points[k]].x, y = src[points[k]].y;
        const float first[6] = {x, y, 1.0f, 0.0f, 0.0f, 0.0f};
        const float second[6] = {0.0f, 0.0f, 0.0f, x, y, 1.0f};
        std::copy(first, first + 6, &M[12 * k]);
        std::copy(second, second + 6, &M[12 * k + 6]);
        rhs[2 * k] = dst[points[k]].x;
        rhs[2 * k + 1] = dst[points[k]].y;
    }
    float m[6];
    CvInvAndMul(M, rhs, 6, m);
    *A = sTrns{m[0], m[1], m[2], m[3], m[4], m[5], 0.0f, 0.0f, 1.0f};
}

void CalcAffTrnsFrom3Points(const sPos* src, const sPos* dst, sTrns* A) {
    CalcAffTrnsFrom3Points(src, dst, 0, 1, 2, A);
}

// One point inside (or on an edge of) the others' triangle, or a triangle too small.
static bool isDegenerate(const sPos* src, const int* s) {
    const float A = TriangleArea(&src[s[0]], &src[s[1]], &src[s[2]]);
    const float B = TriangleArea(&src[s[0]], &src[s[1]], &src[s[3]]);
    const float C = TriangleArea(&src[s[0]], &src[s[2]], &src[s[3]]);
    const float D = TriangleArea(&src[s[1]], &src[s[2]], &src[s[3]]);
    // If one point lies inside the triangle of the others, the large area equals the sum of the
    // other three: 20000 − 5000 − 5000 − 10000 = 0. Four corners of a square with areas of 20000
    // give −40000 and pass.
    if (std::fabs(A - B - C - D) < AREA_SUM_TOLERANCE || std::fabs(B - A - C - D) < AREA_SUM_TOLERANCE ||
        std::fabs(C - B - A - D) < AREA_SUM_TOLERANCE || std::fabs(D - B - C - A) < AREA_SUM_TOLERANCE)
        return true;
    return std::min(std::min(A, B), std::min(C, D)) < MIN_TRIANGLE_AREA;
}

static bool withinError(const sPos& src, const sPos& dst, const sTrns& H, float maxSqErr) {
    sPos mapped;
    TransformPointPrj(&src, &H, &mapped);
    return EucDistSq(&mapped, &dst) < maxSqErr;
}

void FindTrns2DPrjRansac(OrvalisContext& ctx, const sPos* src, const sPos* dst, sTrns* H, const int* mask, int* inliers,
                         int* numInliers, int* bestSample, float maxSqErr) {
    constexpr int N = KltConstants::FEATURE_COUNT;
    // The candidates must be collected before inliers is cleared, because mask may be the same
    // array; mask is not read again after this loop.
    int a = 0;
    for (int i = 0; i < N; ++i)
        if (dst[i].valid != 0 && mask[i] != 0)
            ctx.ransacCandidates[a++] = i;
    for (int i = 0; i < N; ++i)
        inliers[i] = 0;
    SetTrnsTo3x3Eye(H);
    *numInliers = 0;
    ctx.ransacBest = 0;
    // The fourth draw ranges over a − 3 values, so it needs at least four candidates. On this
    // return H is the identity, inliers is all zero and bestSample is untouched.
    if (a < 4) {
        ctx.statusWord |= STATUS_TOO_FEW_CANDIDATES;
        return;
    }

    // Enough agreement to stop early, truncated: 4 candidates give 3, and 50 give 40.
    const int stop = static_cast<int>(static_cast<float>(a) * 0.8f);
    int seed = 1;
    sTrns best;
    SetTrnsTo3x3Eye(&best);
    int rejected = 0;
    int scored = 0;
    for (;;) {
        int drawn[4];
        Rand4Samples(ctx, &seed, a, drawn);
        int s[4];
        for (int k = 0; k < 4; ++k)
            s[k] = ctx.ransacCandidates[drawn[k]];
        // Rejected samples do not count as scored. Once the rejection budget is spent the test is
        // skipped, which guarantees that the loop ends.
        if (rejected < MAX_DEGENERATE_REJECTIONS && isDegenerate(src, s)) {
            ++rejected;
            continue;
        }
        sTrns hypothesis;
        CalcProjTrnsFrom4Points(src, dst, s[0], s[1], s[2], s[3], &hypothesis);
        int count = 0;
        // Scoring covers each point with a valid dst, including those that mask kept out of the
        // sampling, so count can exceed a.
        for (int j = 0; j < N; ++j) {
            ctx.ransacMask[j] = 0;
            if (dst[j].valid != 0 && withinError(src[j], dst[j], hypothesis, maxSqErr)) {
                ctx.ransacMask[j] = 1;
                ++count;
            }
        }
        // Strict, so the earliest of equally good samples wins. The working mask is copied out
        // because the next sample overwrites it.
        if (count > ctx.ransacBest) {
            ctx.ransacBest = count;
            best = hypothesis;
            std::copy(ctx.ransacMask, ctx.ransacMask + N, inliers);
            std::copy(s, s + 4, bestSample);
        }
        if (ctx.ransacBest >= stop)
            break;
        if (++scored >= MAX_SCORED_SAMPLES)
            break;
    }

    // Scores the kept transform once more. If no sample found an inlier, best is still the
    // identity, and the inliers reported are those of the identity.
    ctx.ransacBest = 0;
    for (int j = 0; j < N; ++j) {
        if (dst[j].valid == 0)
            continue;
        const bool in = withinError(src[j], dst[j], best, maxSqErr);
        inliers[j] = in ? 1 : 0;
        ctx.ransacBest += in ? 1 : 0;
    }
    *numInliers = ctx.ransacBest;
    *H = best;
}

}  // namespace orv
