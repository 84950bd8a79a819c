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
    int status(int j) const { return featuresListDstTmpMem[j].val; }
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
    const int n = KLTTrackFeatures(&pair.ctx->klt, pair.ref, pair.cur, ref.data(), ref.data(), out.data(), 100);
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
    EXPECT_EQ(KLTTrackFeatures(&pair.ctx->klt, pair.ref, pair.cur, ref.data(), ref.data(), untouched.data(), 0), 0);
    EXPECT_EQ(untouched[0].x, 5.0f);

    // The working lists hold 100 features: more are not taken.
    std::vector<sPos> many = gridFeatures(), manyOut(150, sPos{5, 5, 1});
    many.resize(150, many[0]);
    EXPECT_EQ(KLTTrackFeatures(&pair.ctx->klt, pair.ref, pair.cur, many.data(), many.data(), manyOut.data(), 150), 99);
    EXPECT_EQ(manyOut[100].x, 5.0f);
}

// Mean distance (frame pixels) of the tracked positions from the true shift,
// over the features that both lists found.
double meanShiftError(const std::vector<cv::Point2f>& from, const std::vector<cv::Point2f>& to,
                      const std::vector<uint8_t>& ok, const double shift[2]) {
    double sum = 0;
    int n = 0;
    for (size_t i = 0; i < from.size(); ++i) {
        if (!ok[i])
            continue;
        sum += std::hypot(to[i].x - from[i].x - shift[0], to[i].y - from[i].y - shift[1]);
        ++n;
    }
    return n > 90 ? sum / n : INFINITY;
}

// Shifts of the noise texture, against OpenCV's pyramidal Lucas-Kanade.
// Tracking runs on the quarter-size level 0 with 7 × 7 windows (28 frame
// pixels): there OpenCV's own solver stays 0.03 to 0.12 frame pixels from the
// truth, growing with the shift, where its full-size 21 × 21 windows reach 0.03.
// With the tracker's stop, each step covers about half the remaining shift
// (the summed gradients are not halved), so the 0.1-pixel stop leaves up to
// 0.1 level-0 pixels (0.4 frame pixels) short. Iterated to convergence, the
// tracker lands where OpenCV's solver does on the same level-0 images.
TEST(SurfaceFeatureTracking, SubPixelShiftsAreFound) {
    const cv::Mat frame = SurfaceFixtures::valueNoise(W, H, 12, 5);
    const double shifts[][2] = {{1.3, -0.7}, {-2.6, 1.9},  {6.2, 4.4}, {0.25, 0.1},
                                {0.5, -0.5}, {-0.75, 0.3}, {0.9, 0.6}, {-0.1, -0.4}};
    const std::vector<sPos> ref = gridFeatures();
    std::vector<cv::Point2f> from, fromLevel0;
    for (const sPos& p : ref) {
        from.emplace_back(p.x, p.y);
        fromLevel0.emplace_back((p.x - 3.5f) * 0.25f, (p.y - 3.5f) * 0.25f);
    }
    for (const auto& s : shifts) {
        const cv::Mat moved = SurfaceFixtures::warped(frame, cv::Matx33d(1, 0, s[0], 0, 1, s[1], 0, 0, 1));
        Pair pair(frame, moved);
        KLT_TrackingContextRec converged = pair.ctx->klt;
        converged.minDisplacement = 1e-3f;
        converged.maxIterations = 100;
        std::vector<cv::Point2f> ours, oursConverged;
        std::vector<uint8_t> oursOk, convergedOk;
        auto track = [&](const KLT_TrackingContextRec& tc, std::vector<cv::Point2f>& to, std::vector<uint8_t>& ok) {
            std::vector<sPos> out(100);
            EXPECT_GE(KLTTrackFeatures(&tc, pair.ref, pair.cur, ref.data(), ref.data(), out.data(), 100), 95);
            for (const sPos& p : out) {
                to.emplace_back(p.x, p.y);
                ok.push_back(p.valid == 1 ? 1 : 0);
            }
        };
        track(pair.ctx->klt, ours, oursOk);
        track(converged, oursConverged, convergedOk);
        std::vector<cv::Point2f> theirs, level0;
        std::vector<uint8_t> theirsOk, level0Ok;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(frame, moved, from, theirs, theirsOk, err, cv::Size(21, 21), 3);
        cv::Mat a, b;
        cv::Mat(pair.ref->img0.height, pair.ref->img0.width, CV_32F, pair.ref->img0.data).convertTo(a, CV_8U);
        cv::Mat(pair.cur->img0.height, pair.cur->img0.width, CV_32F, pair.cur->img0.data).convertTo(b, CV_8U);
        cv::calcOpticalFlowPyrLK(a, b, fromLevel0, level0, level0Ok, err, cv::Size(7, 7), 1,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-4));
        std::vector<cv::Point2f> level0Frame;
        double apart = 0;
        int both = 0;
        for (size_t i = 0; i < level0.size(); ++i) {
            level0Frame.emplace_back(level0[i].x * 4 + 3.5f, level0[i].y * 4 + 3.5f);
            if (level0Ok[i] && convergedOk[i]) {
                apart += cv::norm(level0Frame[i] - oursConverged[i]);
                ++both;
            }
        }
        ASSERT_GT(both, 90);
        apart /= both;
        const double shift[2] = {s[0], s[1]};
        const double errOurs = meanShiftError(from, ours, oursOk, shift);
        const double errConverged = meanShiftError(from, oursConverged, convergedOk, shift);
        const double errTheirs = meanShiftError(from, theirs, theirsOk, shift);
        const double errLevel0 = meanShiftError(from, level0Frame, level0Ok, shift);
        std::printf(
            "shift (%.2f, %.2f): mean error %.3f px, converged %.3f px, pyramidal Lucas-Kanade %.3f px "
            "(21 x 21), %.3f px (7 x 7 on level 0, %.3f px from ours converged)\n",
            s[0], s[1], errOurs, errConverged, errTheirs, errLevel0, apart);
        EXPECT_LT(errOurs, 0.45);
        EXPECT_LT(errConverged, errLevel0 + 0.03);
        EXPECT_LT(apart, 0.08);
        EXPECT_LT(errTheirs, 0.05);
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
        const int n = KLTTrackFeatures(&tc, pair.ref, pair.cur, ref.data(), prd.data(), out.data(), 100);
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
    KLTTrackFeatures(&pair.ctx->klt, pair.ref, pair.cur, ref.data(), ref.data(), out.data(), 100);
    EXPECT_EQ(pair.status(0), KLT_NOT_FOUND);
    EXPECT_EQ(pair.ref->patches[0].pos0.valid, 0);
    EXPECT_EQ(pair.ref->patches[5].pos0.valid, 1);
    // The cache stays: the outside feature is lost again, now by the band test.
    KLTTrackFeatures(&pair.ctx->klt, pair.ref, pair.cur, ref.data(), ref.data(), out.data(), 100);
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
