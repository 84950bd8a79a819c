#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/video/tracking.hpp>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/FeatureTracking.h"
#include "orv/SurfaceTracker/KltPyramid.h"

using namespace orv;

namespace {

constexpr int W = 640, H = 360;

struct Pair {
    std::unique_ptr<OrvalisContext> ctx = SurfaceFixtures::contextFor(W, H);
    sKltImgBundle* ref = &ctx->bundles[0];
    sKltImgBundle* cur = &ctx->bundles[1];
    Pair(const cv::Mat& a, const cv::Mat& b) {
        BuildPyramid(*ctx, a.data, ref);
        BuildPyramid(*ctx, b.data, cur);
    }
    int status(int j) const { return ctx->featureListDstTmp[j].val; }
};

std::vector<sPos> gridFeatures() {
    std::vector<sPos> f(100);
    for (int i = 0; i < 100; ++i)
        f[i] = sPos{100.0f + 45.0f * (i % 10), 80.0f + 22.0f * (i / 10), 1};
    return f;
}

TEST(SurfaceFeatureTracking, SamePictureTracksInPlace) {
    const cv::Mat frame = SurfaceFixtures::valueNoise(W, H, 12, 3);
    Pair pair(frame, frame);
    std::vector<sPos> ref = gridFeatures(), out(100);
    ref[7].valid = 0;
    const int n =
        KLTTrackFeatures(*pair.ctx, &pair.ctx->klt, pair.ref, pair.cur, ref.data(), ref.data(), out.data(), 100);
    EXPECT_EQ(n, 99);
    for (int i = 0; i < 100; ++i) {
        if (i == 7)
            continue;
        EXPECT_EQ(pair.status(i), KLT_TRACKED) << i;
        EXPECT_NEAR(out[i].x, ref[i].x, 1e-3f);
        EXPECT_NEAR(out[i].y, ref[i].y, 1e-3f);
    }
    EXPECT_EQ(pair.status(7), KLT_NOT_FOUND);
    EXPECT_EQ(out[7].x, -0.5f);
    EXPECT_EQ(out[7].valid, 0);
    EXPECT_EQ(pair.ref->patchesReady, 1);

    std::vector<sPos> untouched(3, sPos{5, 5, 1});
    EXPECT_EQ(
        KLTTrackFeatures(*pair.ctx, &pair.ctx->klt, pair.ref, pair.cur, ref.data(), ref.data(), untouched.data(), 0),
        0);
    EXPECT_EQ(untouched[0].x, 5.0f);
}

// Sub-pixel shifts of the noise texture, against OpenCV's pyramidal
// Lucas-Kanade on the same full-size frames.
TEST(SurfaceFeatureTracking, SubPixelShiftsAreFound) {
    const cv::Mat frame = SurfaceFixtures::valueNoise(W, H, 12, 5);
    const double shifts[][2] = {{1.3, -0.7}, {-2.6, 1.9}, {6.2, 4.4}};
    for (const auto& s : shifts) {
        const cv::Mat moved = SurfaceFixtures::warped(frame, cv::Matx33d(1, 0, s[0], 0, 1, s[1], 0, 0, 1));
        Pair pair(frame, moved);
        std::vector<sPos> ref = gridFeatures(), out(100);
        const int n =
            KLTTrackFeatures(*pair.ctx, &pair.ctx->klt, pair.ref, pair.cur, ref.data(), ref.data(), out.data(), 100);
        EXPECT_GE(n, 95);
        std::vector<cv::Point2f> from, to;
        for (const sPos& p : ref)
            from.emplace_back(p.x, p.y);
        std::vector<uint8_t> ok;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(frame, moved, from, to, ok, err, cv::Size(21, 21), 3);
        double ours = 0, theirs = 0;
        int m = 0;
        for (int i = 0; i < 100; ++i) {
            if (!out[i].valid || !ok[i])
                continue;
            ours += std::hypot(out[i].x - ref[i].x - s[0], out[i].y - ref[i].y - s[1]);
            theirs += std::hypot(to[i].x - from[i].x - s[0], to[i].y - from[i].y - s[1]);
            ++m;
        }
        ASSERT_GT(m, 90);
        ours /= m;
        theirs /= m;
        // The step is not doubled for the summed gradients, so each iteration
        // covers about half the remaining shift and the 0.1-pixel stop leaves
        // up to 0.1 level-0 pixels (0.4 frame pixels) short of the answer.
        std::printf("shift (%.1f, %.1f): mean error %.3f px, pyramidal Lucas-Kanade %.3f px\n", s[0], s[1], ours,
                    theirs);
        EXPECT_LT(ours, 0.45);
        EXPECT_LT(theirs, 0.05);
    }
}

TEST(SurfaceFeatureTracking, StatusesByCase) {
    const cv::Mat frame = SurfaceFixtures::valueNoise(W, H, 12, 9);
    const cv::Mat flat(H, W, CV_8UC1, cv::Scalar(120));
    const cv::Mat black(H, W, CV_8UC1, cv::Scalar(0));
    // Level-0 x = 15.9 and 16.1 straddle the border of 16: frame x = 4x + 3.5.
    struct Case {
        const char* name;
        const cv::Mat* current;
        sPos ref;
        sPos predicted;
        bool converge;
        int status;
    } cases[] = {
        {"tracked", &frame, {300, 200, 1}, {301, 199, 1}, false, KLT_TRACKED},
        {"prediction left the band", &frame, {300, 200, 1}, {40, 200, 1}, false, KLT_OOB},
        {"converged in the border", &frame, {15.9f * 4 + 3.5f, 200, 1}, {15.9f * 4 + 3.5f, 200, 1}, false, KLT_OOB},
        {"just inside the border", &frame, {16.1f * 4 + 3.5f, 200, 1}, {16.1f * 4 + 3.5f, 200, 1}, false, KLT_TRACKED},
        {"reference outside level 1", &frame, {11 * 4 + 3.5f, 200, 1}, {300, 200, 1}, false, KLT_NOT_FOUND},
        // Where tracking stops at level 1 is what the border test sees: kept
        // outside the level-1 border band.
        {"flat current", &flat, {300, 280, 1}, {300, 280, 1}, false, KLT_SMALL_DET},
        {"not a number prediction", &frame, {300, 200, 1}, {NAN, 200, 1}, false, KLT_OOB},
        // A black window makes the gain 0 ÷ 0: lost, not tracked.
        {"black current", &black, {300, 200, 1}, {300, 200, 1}, true, KLT_LARGE_RESIDUE},
    };
    const cv::Mat flatRef = flat;
    for (const Case& c : cases) {
        Pair pair(c.current == &flat ? flatRef : frame, *c.current);
        KLT_TrackingContextRec tc = pair.ctx->klt;
        if (c.converge)
            tc.minDisplacement = 1e9f;
        std::vector<sPos> ref(100, sPos{-1, -1, 0}), prd(100, sPos{0, 0, 0}), out(100);
        ref[0] = c.ref;
        prd[0] = c.predicted;
        const int n = KLTTrackFeatures(*pair.ctx, &tc, pair.ref, pair.cur, ref.data(), prd.data(), out.data(), 100);
        EXPECT_EQ(pair.status(0), c.status) << c.name;
        EXPECT_EQ(n, c.status == KLT_TRACKED ? 1 : 0) << c.name;
        EXPECT_EQ(out[0].valid, c.status == KLT_TRACKED ? 1 : 0) << c.name;
    }
}

TEST(SurfaceFeatureTracking, ReferenceWindowsAreCachedPerBundle) {
    const cv::Mat frame = SurfaceFixtures::valueNoise(W, H, 12, 4);
    Pair pair(frame, frame);
    std::vector<sPos> ref = gridFeatures(), out(100);
    ref[0] = sPos{11 * 4 + 3.5f, 200, 1};
    KLTTrackFeatures(*pair.ctx, &pair.ctx->klt, pair.ref, pair.cur, ref.data(), ref.data(), out.data(), 100);
    EXPECT_EQ(pair.status(0), KLT_NOT_FOUND);
    EXPECT_EQ(pair.ref->patches[0].pos0.valid, 0);
    EXPECT_EQ(pair.ref->patches[5].pos0.valid, 1);
    // The cache stays: the outside feature is lost again, now by the band test.
    KLTTrackFeatures(*pair.ctx, &pair.ctx->klt, pair.ref, pair.cur, ref.data(), ref.data(), out.data(), 100);
    EXPECT_EQ(pair.status(0), KLT_OOB);
    EXPECT_EQ(pair.status(5), KLT_TRACKED);

    // The remap sampler takes the top-left corner: it matches the centred one.
    float a[49], ax[49], ay[49], b[49], bx[49], by[49];
    feature_computeWnds(50.4f, 40.7f, &pair.ref->img0, &pair.ref->gradX0, &pair.ref->gradY0, a, ax, ay);
    intrpAllWnds(47.4f, 37.7f, &pair.ref->img0, b, &pair.ref->gradX0, bx, &pair.ref->gradY0, by);
    for (int k = 0; k < 49; ++k) {
        // remap interpolates in fixed point (1/32 pixel).
        EXPECT_NEAR(a[k], b[k], 0.5f);
        EXPECT_NEAR(ax[k], bx[k], 0.5f);
    }
}

}  // namespace
