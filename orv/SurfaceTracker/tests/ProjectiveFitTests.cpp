/*
 * Tests the fitting of a projective transform to 100 slots of point pairs, from the random draws
 * up to the refined result. A RANSAC search draws four pairs at a time, solves for a transform and
 * keeps the inlier flags of the best one; CalcProjLevMar then refines that transform with those
 * flags as weights. The generator starts from a fixed seed, so draws, samples and results can be
 * compared exactly. Changing how often or in what order random numbers are taken therefore breaks
 * expectations here even if the fit stays good.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/PointTransforms.h"
#include "orv/SurfaceTracker/ProjectiveFit.h"
#include "orv/SurfaceTracker/ProjectiveRefinement.h"

using namespace orv;

namespace {

// Close to the identity, with a mild perspective part: over the points used, the divisor stays
// between about 0.98 and 1.05, far from zero.
const sTrns KNOWN{1.05f, 0.04f, 12.0f, -0.03f, 0.97f, -7.0f, 0.00004f, -0.00003f, 1.0f};

// 100 pairs spread over a 1280×720 frame mapped by H; every third one of the
// first 90 is an outlier when outliers is set (30 %).
void makePairs(const sTrns& H, bool outliers, unsigned seed, sPos* src, sPos* dst) {
    // The seed fixes the pairs. Tests that expect an exact inlier count depend on it, since
    // another seed could place an outlier close to its true position.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(40, 1240), y(40, 680), wrong(-80, 80), noise(-0.3f, 0.3f);
    for (int i = 0; i < 100; ++i) {
        src[i] = sPos{x(random), y(random), 1};
        TransformPointPrj(&src[i], &H, &dst[i]);
        // This picks slots 0, 1 and 2 of each ten, thirty in total. The offsets run from -40 to
        // 120 in x and from -120 to 40 in y, so they lean to one side instead of averaging out.
        if (outliers && i % 10 < 3) {
            dst[i].x += wrong(random) + 40.0f;
            dst[i].y += wrong(random) - 40.0f;
        }
    }
}

TEST(SurfaceProjectiveFit, ParkMillerSequenceAndFourSamples) {
    int seed = 1, sample = -1;
    // The seed follows seed · 16807 mod (2³¹ − 1), which gives 16807 from 1 and 282475249 from
    // that.
    const int expected[] = {16807, 282475249, 1622650073, 984943658, 1144108930};
    next_rand(seed, 100, &seed, &sample);
    // The sample is not a remainder of the seed: 16807 mod 100 would be 7.
    EXPECT_EQ(sample, 0);
    EXPECT_EQ(seed, expected[0]);
    for (int i = 1; i < 5; ++i) {
        next_rand(seed, 100, &seed, &sample);
        EXPECT_EQ(seed, expected[i]);
    }
    OrvalisContext* none = nullptr;
    auto ctx = CreateOrvalisContext();
    none = ctx.get();
    // Three successive draws from one running seed, so a mistake in the first would shift the
    // others as well.
    const int draws[][4] = {{0, 14, 76, 46}, {53, 21, 4, 68}, {67, 93, 37, 51}};
    seed = 1;
    for (const auto& d : draws) {
        int idx[4];
        Rand4Samples(*none, &seed, 100, idx);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(idx[k], d[k]);
    }
    seed = 1;
    int small[4];
    Rand4Samples(*none, &seed, 4, small);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(small[1], 1);
    EXPECT_EQ(small[2], 3);
    EXPECT_EQ(small[3], 2);
    // One draw of four takes exactly four steps of the generator: this is the fourth value of the
    // sequence above.
    EXPECT_EQ(seed, 984943658);
}

TEST(SurfaceProjectiveFit, MinimalSolvers) {
    const sPos src[4] = {{0, 0, 1}, {100, 0, 1}, {100, 100, 1}, {0, 100, 1}};
    sPos dst[4];
    // The target is the source moved by (7, -3), so the exact answer has 1 on the diagonal, the
    // shift in m2 and m5, and no perspective.
    for (int i = 0; i < 4; ++i)
        dst[i] = sPos{src[i].x + 7, src[i].y - 3, 1};
    sTrns H;
    CalcProjTrnsFrom4Points(src, dst, 0, 1, 2, 3, &H);
    EXPECT_NEAR(H.m0, 1.0f, 1e-5f);
    EXPECT_NEAR(H.m2, 7.0f, 1e-4f);
    EXPECT_NEAR(H.m5, -3.0f, 1e-4f);
    EXPECT_NEAR(H.m6, 0.0f, 1e-7f);
    EXPECT_EQ(H.m8, 1.0f);
    // Collinear points: the singular system gives the zero transform.
    const sPos line[4] = {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}};
    CalcProjTrnsFrom4Points(line, dst, 0, 1, 2, 3, &H);
    EXPECT_EQ(H.m0, 0.0f);
    // m8 is fixed at 1 and not solved for, so it keeps that value even when the system has no
    // solution.
    EXPECT_EQ(H.m8, 1.0f);
    sTrns A;
    // The first three source points are scaled by 2 and moved by (10, 20), which gives m0 = 2 and
    // m5 = 20. An affine result has exact zeros in its perspective part.
    const sPos to[3] = {{10, 20, 1}, {210, 20, 1}, {210, 220, 1}};
    CalcAffTrnsFrom3Points(src, to, &A);
    EXPECT_NEAR(A.m0, 2.0f, 1e-5f);
    EXPECT_NEAR(A.m5, 20.0f, 1e-4f);
    EXPECT_EQ(A.m6, 0.0f);
}

TEST(SurfaceProjectiveFit, RecoversAKnownHomographyThroughOutliersTheSameEachRun) {
    sPos src[100], dst[100];
    makePairs(KNOWN, true, 5, src, dst);
    int mask[100];
    std::fill(mask, mask + 100, 1);
    sTrns first{}, second{};
    int inliers[100], inliers2[100], count = 0, count2 = 0, sample[4], sample2[4];
    auto ctx = CreateOrvalisContext();
    FindTrns2DPrjRansac(*ctx, src, dst, &first, mask, inliers, &count, sample, 9.0f);
    // A second context repeats the search, so the byte comparison below would expose a seed or
    // best result carried over from the first run.
    auto other = CreateOrvalisContext();
    FindTrns2DPrjRansac(*other, src, dst, &second, mask, inliers2, &count2, sample2, 9.0f);
    EXPECT_EQ(count, 70);
    EXPECT_EQ(count2, count);
    EXPECT_EQ(0, std::memcmp(&first, &second, sizeof first));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(inliers[i], i % 10 < 3 ? 0 : 1) << i;
    // The points sit near opposite corners, where an error in the perspective terms grows largest.
    for (const sPos& p : {sPos{100, 100, 1}, sPos{1200, 650, 1}}) {
        sPos a, b;
        TransformPointPrj(&p, &first, &a);
        TransformPointPrj(&p, &KNOWN, &b);
        EXPECT_NEAR(a.x, b.x, 1.5f);
        EXPECT_NEAR(a.y, b.y, 1.5f);
    }
    // The refinement on the inliers brings it to the known transform.
    float w0[100];
    // The inlier flags become the starting weights, so the thirty outliers have no say in the
    // refinement.
    for (int i = 0; i < 100; ++i)
        w0[i] = static_cast<float>(inliers[i]);
    CalcProjLevMar(src, dst, w0, &first);
    for (const sPos& p : {sPos{100, 100, 1}, sPos{1200, 650, 1}}) {
        sPos a, b;
        TransformPointPrj(&p, &first, &a);
        TransformPointPrj(&p, &KNOWN, &b);
        // The tolerance drops from 1.5 pixels to 0.05: a transform through four drawn pairs is
        // only a start, while the refinement uses the seventy inliers.
        EXPECT_NEAR(a.x, b.x, 0.05f);
        EXPECT_NEAR(a.y, b.y, 0.05f);
    }
}

TEST(SurfaceProjectiveFit, StopsEarlyAndCountsMaskedSlots) {
    sPos src[100], dst[100];
    makePairs(sTrns{1, 0, 0, 0, 1, 0, 0, 0, 1}, false, 8, src, dst);
    int mask[100];
    std::fill(mask, mask + 100, 1);
    // Slot 17 is masked out, yet its pair fits the transform. Scoring runs over the masked slots
    // too, so the count reaches 100 and the flag turns to 1.
    mask[17] = 0;
    sTrns H;
    int count = 0, sample[4];
    auto ctx = CreateOrvalisContext();
    // mask and inliers share one array.
    FindTrns2DPrjRansac(*ctx, src, dst, &H, mask, mask, &count, sample, 9.0f);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(mask[17], 1);
    EXPECT_NEAR(H.m0, 1.0f, 1e-4f);
    EXPECT_EQ(ctx->statusWord, 0);
}

TEST(SurfaceProjectiveFit, TooFewCandidates) {
    sPos src[100] = {}, dst[100] = {};
    // Three valid points, one fewer than the four a projective transform needs. They are not
    // collinear, so their number alone causes the failure.
    for (int i = 0; i < 3; ++i) {
        src[i] = sPos{100.0f * i, 50.0f * i * i, 1};
        dst[i] = src[i];
    }
    int mask[100], inliers[100], count = 5, sample[4];
    std::fill(mask, mask + 100, 1);
    sTrns H{};
    auto ctx = CreateOrvalisContext();
    FindTrns2DPrjRansac(*ctx, src, dst, &H, mask, inliers, &count, sample, 9.0f);
    EXPECT_EQ(count, 0);
    // On failure the transform is the identity and not the zeros it came in with, and count is
    // reset from 5 to 0. Two status bits report the case.
    EXPECT_EQ(H.m0, 1.0f);
    EXPECT_EQ(H.m1, 0.0f);
    EXPECT_EQ(ctx->statusWord & 6, 6);
}

// The slots of the first draw with four distinct indices after `skip` draws.
std::array<int, 4> drawAfter(int skip, int n) {
    OrvalisContext* unused = nullptr;
    auto ctx = CreateOrvalisContext();
    unused = ctx.get();
    // Replays the search's random stream from seed 1. The skipped draws are not checked for
    // repeated indices, so such a draw uses up one of them like any other.
    int seed = 1, idx[4];
    for (int i = 0; i < skip; ++i)
        Rand4Samples(*unused, &seed, n, idx);
    for (;;) {
        Rand4Samples(*unused, &seed, n, idx);
        if (idx[0] != idx[1] && idx[0] != idx[2] && idx[0] != idx[3] && idx[1] != idx[2] && idx[1] != idx[3] &&
            idx[2] != idx[3])
            return {idx[0], idx[1], idx[2], idx[3]};
    }
}

TEST(SurfaceProjectiveFit, DegenerateSamplesAreRejectedUpToAThousand) {
    // Only slots 0–3 are candidates, so every draw takes the same four points:
    // a degenerate set is scored only after 1000 rejections.
    const sPos square[4] = {{0, 0, 1}, {200, 0, 1}, {200, 200, 1}, {0, 200, 1}};
    // The fourth point lies inside the triangle of the other three, so no convex quadrilateral can
    // be formed.
    const sPos inside[4] = {{0, 0, 1}, {300, 0, 1}, {0, 300, 1}, {100, 100, 1}};
    // Here the fourth point lies outside, so the small triangle is the reason for rejection: 99.98
    // · 100 / 2 = 4999.
    const sPos small[4] = {{0, 0, 1}, {99.98f, 0, 1}, {0, 100, 1}, {400, 400, 1}};  // a triangle of 4999
    const struct {
        const sPos* pts;
        int rejected;
    } cases[] = {{square, 0}, {inside, 1000}, {small, 1000}};
    for (const auto& c : cases) {
        sPos src[100] = {}, dst[100] = {};
        for (int i = 0; i < 4; ++i) {
            src[i] = c.pts[i];
            dst[i] = sPos{c.pts[i].x + 5, c.pts[i].y, 1};
        }
        // The -1 entries cannot pass for drawn slots, so a sample that was never written would
        // show.
        int mask[100], inliers[100], count = 0, sample[4] = {-1, -1, -1, -1};
        std::fill(mask, mask + 100, 1);
        sTrns H;
        auto ctx = CreateOrvalisContext();
        FindTrns2DPrjRansac(*ctx, src, dst, &H, mask, inliers, &count, sample, 9.0f);
        EXPECT_EQ(count, 4);
        // The candidates are slots 0 to 3, so an index into the candidate list is also the slot
        // number. For the square nothing is rejected, and the first draw from seed 1 gives 0, 1,
        // 3, 2.
        const std::array<int, 4> expected = drawAfter(c.rejected, 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(sample[k], expected[k]) << c.rejected;
    }
}

TEST(SurfaceProjectiveRefinement, TukeyThresholdAndUpperMedian) {
    sPos p[100] = {}, q[100] = {};
    float w0[100] = {}, w[100];
    // The squared distances are 1, 2, 3 and 4. The upper median is 3, where the lower would be 2
    // and the mean of the two 2.5.
    for (int i = 0; i < 4; ++i) {
        p[i] = sPos{0, 0, 1};
        q[i] = sPos{std::sqrt(static_cast<float>(i + 1)), 0, 1};
        w0[i] = 1.0f;
    }
    q[50] = sPos{1000, 0, 1};  // excluded: no influence on the median
    const sTrns I{1, 0, 0, 0, 1, 0, 0, 0, 1};
    UpdateW(p, q, w0, &I, w);
    // The leading 3 is that median. The threshold is about 144.7, so the first weight is (1 − 1 /
    // 144.7)², about 0.986. Had the empty slots been counted, the median would be 0.
    const float thr = 3.0f * 1.4826022f * 1.4826022f * 21.950163f;
    for (int i = 0; i < 4; ++i) {
        const float d2 = static_cast<float>(i + 1);
        EXPECT_NEAR(w[i], (1 - d2 / thr) * (1 - d2 / thr), 1e-5f);
    }
    EXPECT_EQ(w[50], 0.0f);
    // With no feature included there is no median to take, and the weights must still be written,
    // as zeros.
    float none[100] = {};
    UpdateW(p, q, none, &I, w);
    for (float v : w)
        EXPECT_EQ(v, 0.0f);
}

TEST(SurfaceProjectiveRefinement, ConvergesOnNoisyInliersAndIgnoresExcluded) {
    sPos src[100], dst[100];
    makePairs(KNOWN, false, 21, src, dst);
    std::mt19937 random(4);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (sPos& d : dst) {
        d.x += noise(random);
        d.y += noise(random);
    }
    float w0[100];
    std::fill(w0, w0 + 100, 1.0f);
    // Twelve slots get a gross error. The six even ones are excluded by w0; the six odd ones start
    // with weight 1, so the reweighting itself has to shut them out.
    for (int i = 0; i < 100; i += 9) {
        dst[i].x += 300.0f;  // gross errors: weight 0 once beyond the threshold
        w0[i] = (i % 2 == 0) ? 0.0f : 1.0f;
    }
    sTrns T = KNOWN;
    // The start is wrong by 6 pixels in x and, through m3, by 0.01 · x in y, up to about 12 pixels
    // at the right edge.
    T.m2 += 6.0f;
    T.m3 += 0.01f;
    CalcProjLevMar(src, dst, w0, &T);
    for (const sPos& p : {sPos{100, 100, 1}, sPos{640, 360, 1}, sPos{1200, 650, 1}}) {
        sPos a, b;
        TransformPointPrj(&p, &T, &a);
        TransformPointPrj(&p, &KNOWN, &b);
        EXPECT_NEAR(a.x, b.x, 0.25f);
        EXPECT_NEAR(a.y, b.y, 0.25f);
    }
    EXPECT_EQ(T.m8, 1.0f);
}

TEST(SurfaceProjectiveRefinement, ExactStartStopsAfterFiveRejections) {
    sPos src[100], dst[100];
    makePairs(KNOWN, false, 2, src, dst);
    float w0[100];
    std::fill(w0, w0 + 100, 1.0f);
    sTrns T = KNOWN;
    CalcProjLevMar(src, dst, w0, &T);
    // The pairs were made with KNOWN itself, so no step can lower the error. A rejected step must
    // therefore leave no trace in T, down to the last bit.
    EXPECT_EQ(0, std::memcmp(&T, &KNOWN, sizeof T));
    // No included feature: zero step, unchanged.
    float none[100] = {};
    sTrns U = KNOWN;
    // The start is deliberately off by 3 pixels, so an unchanged result shows that excluded pairs
    // exert no pull.
    U.m2 += 3.0f;
    const sTrns before = U;
    CalcProjLevMar(src, dst, none, &U);
    EXPECT_EQ(0, std::memcmp(&U, &before, sizeof U));
}

}  // namespace
