/*
 * Checks feature selection on synthetic 1280 × 720 pictures, working in level-0 pixels, a quarter
 * of the frame size. Each test first calls build, which makes a fresh context and the pyramid,
 * then select, which fills the bundle's 100 feature slots and returns a count. Results are read
 * from three places: the slots, their birth frames, and the shared list featurelistTmpMem, which
 * holds the scored candidates of the latest selection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/FeatureSelection.h"
#include "orv/SurfaceTracker/KltPyramid.h"

using namespace orv;

namespace {

class SurfaceFeatureSelection : public ::testing::Test {
protected:
    // Replaces the context, so slots, birth frames and klt settings changed by a test do not carry
    // over, and bundle is fetched again because it comes from the new context. Only the raw data
    // pointer is handed on, so the frame must be 1280 × 720, 8-bit and continuous.
    void build(const cv::Mat& frame, int frameIndex) {
        ctx = SurfaceFixtures::contextFor(1280, 720);
        ctx->frameCounter = frameIndex;
        bundle = ctx->workBundle;
        BuildPyramid(*ctx, frame.data, bundle);
    }
    int select(selectionMode mode, const Rect1* region = nullptr) {
        return KLTSelectGoodFeatures(*ctx, &ctx->klt, bundle, mode, region, &ctx->lockMem);
    }
    std::unique_ptr<OrvalisContext> ctx;
    sKltImgBundle* bundle = nullptr;
};

// Inverse of frame = 4 × level0 + 3.5: frame 163.5 gives level-0 40, and the -0.5 of an empty slot
// gives -1.
float level0(float img) { return (img - 3.5f) * 0.25f; }

TEST_F(SurfaceFeatureSelection, CheckerboardCornersInsideTheBordersAndApart) {
    build(SurfaceFixtures::checkerboard(1280, 720, 40), 3);
    const int count = select(selectAll);
    EXPECT_GT(count, 50);
    EXPECT_LE(count, 100);
    int live = 0;
    for (int i = 0; i < 100; ++i) {
        const sPos& p = bundle->features[i];
        // Tested before the valid check, because selectAll stamps the empty slots too.
        EXPECT_EQ(bundle->birthFrame[i], 3);
        if (p.valid == 0)
            continue;
        ++live;
        const float x = level0(p.x), y = level0(p.y);
        // Level 0 is 320 × 180 and the border is 16 wide, so the last allowed positions are 320 -
        // 16 - 1 = 303 and 180 - 16 - 1 = 163.
        EXPECT_GE(x, 16.0f);
        EXPECT_LE(x, 303.0f);
        EXPECT_GE(y, 16.0f);
        EXPECT_LE(y, 163.0f);
        // Corners of the 10-pixel level-0 squares.
        const float cornerX = std::round(x / 10.0f) * 10.0f, cornerY = std::round(y / 10.0f) * 10.0f;
        EXPECT_LE(std::fabs(x - cornerX), 2.0f) << x;
        EXPECT_LE(std::fabs(y - cornerY), 2.0f) << y;
        for (int j = 0; j < i; ++j) {
            const sPos& q = bundle->features[j];
            if (q.valid == 0)
                continue;
            // Distance is the larger of the two axis differences, so features keep apart by
            // squares, not circles.
            const float d = std::max(std::fabs(x - level0(q.x)), std::fabs(y - level0(q.y)));
            EXPECT_GE(d, 7.0f);
        }
    }
    EXPECT_EQ(live, count);
}

TEST_F(SurfaceFeatureSelection, ScoresAreTheSmallerEigenvalueOfBoxFilteredProducts) {
    build(SurfaceFixtures::valueNoise(1280, 720, 16, 11), 0);
    ASSERT_GT(select(selectAll), 0);
    const sKltImg& gx = bundle->gradX0;
    const sKltImg& gy = bundle->gradY0;
    cv::Mat X(gx.height, gx.width, CV_32F, gx.data), Y(gy.height, gy.width, CV_32F, gy.data);
    cv::Mat planes[3] = {X.mul(X), Y.mul(Y), X.mul(Y)};
    for (cv::Mat& plane : planes) {
        cv::Mat mean;
        // The first pass averages over 3 × 3 and the second sums over 3 × 3 without dividing;
        // normalising both would make the expected scores 9 times too small.
        cv::boxFilter(plane, mean, -1, cv::Size(3, 3), cv::Point(-1, -1), true);
        cv::boxFilter(mean, plane, -1, cv::Size(3, 3), cv::Point(-1, -1), false);
    }
    int checked = 0;
    for (const KLT_FeatureRec& f : featurelistTmpMem) {
        if (f.val < 0)
            continue;
        const int x = static_cast<int>(f.x), y = static_cast<int>(f.y);
        const float a = planes[0].at<float>(y, x), b = planes[1].at<float>(y, x), c = planes[2].at<float>(y, x);
        // Smaller eigenvalue of the matrix [a c; c b]: a = 5, b = 2, c = 2 gives 0.5 × (7 - 5) =
        // 1.
        const float lambda = 0.5f * (a + b - std::sqrt((a - b) * (a - b) + 4 * c * c));
        EXPECT_NEAR(static_cast<float>(f.val), lambda, 1.0f + lambda * 1e-4f);
        ++checked;
    }
    EXPECT_GT(checked, 0);
    // Taken best first.
    EXPECT_GE(featurelistTmpMem[0].val, featurelistTmpMem[checked - 1].val);
}

TEST_F(SurfaceFeatureSelection, FillEmptyKeepsLiveSlotsAndTheirDistance) {
    build(SurfaceFixtures::checkerboard(1280, 720, 40), 9);
    for (int i = 0; i < 100; ++i) {
        bundle->features[i] = sPos{-1, -1, 0};
        // 99 differs from the frame number 9, so a slot stamped by the selection can be told from
        // one left alone.
        bundle->birthFrame[i] = 99;
    }
    const sPos kept0{4 * 40.0f + 3.5f, 4 * 40.0f + 3.5f, 1};  // on the corner at level-0 (40, 40)
    const sPos kept5{4 * 100.9f + 3.5f, 4 * 80.0f + 3.5f, 1};
    bundle->features[0] = kept0;
    bundle->features[5] = kept5;
    bundle->features[7] = sPos{500, 300, 2};            // valid 2: an empty slot, not stamped
    bundle->features[9] = sPos{std::nanf(""), 300, 1};  // kept, marks nothing
    bundle->features[8] = sPos{500, 1e12f, 1};          // far off the level: kept, marks nothing
    const int count = select(selectFillEmpty);
    EXPECT_GT(count, 50);
    EXPECT_EQ(bundle->features[0].x, kept0.x);
    // A kept position goes to level 0 and back, so the expected value repeats that float rounding;
    // kept0 survives it exactly.
    EXPECT_EQ(bundle->features[5].x, level0(kept5.x) * 4.0f + 3.5f);
    EXPECT_EQ(bundle->birthFrame[0], 99);
    EXPECT_EQ(bundle->birthFrame[5], 99);
    EXPECT_EQ(bundle->birthFrame[7], 99);
    EXPECT_EQ(bundle->birthFrame[1], 9);
    for (int i = 0; i < 100; ++i) {
        if (i == 0 || i == 5 || i == 8 || i == 9 || bundle->features[i].valid == 0)
            continue;
        for (const sPos* k : {&kept0, &kept5}) {
            // Marked around the truncated kept position.
            const float kx = std::trunc(level0(k->x)), ky = std::trunc(level0(k->y));
            // kept5 lies at level-0 x = 100.9 and is marked around 100, so a new feature at 107
            // passes with 7 although it is only 6.1 from the true position.
            const float d =
                std::max(std::fabs(level0(bundle->features[i].x) - kx), std::fabs(level0(bundle->features[i].y) - ky));
            EXPECT_GE(d, 7.0f);
        }
    }

    // All slots live: nothing taken, nothing stamped.
    for (int i = 0; i < 100; ++i) {
        bundle->features[i] = sPos{100.0f + i, 100.0f, 1};
        bundle->birthFrame[i] = 1;
    }
    // The returned count includes the kept features, not just new ones.
    EXPECT_EQ(select(selectFillEmpty), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(bundle->birthFrame[i], 1);
}

TEST_F(SurfaceFeatureSelection, FlatPicturesRegionsAndDistances) {
    build(cv::Mat(720, 1280, CV_8UC1, cv::Scalar(90)), 4);
    // A live slot set beforehand shows that selectAll clears old features even when it finds none.
    bundle->features[3] = sPos{50, 50, 1};
    EXPECT_EQ(select(selectAll), 0);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(bundle->features[i].valid, 0);
        EXPECT_EQ(bundle->features[i].x, -0.5f);
        EXPECT_EQ(bundle->birthFrame[i], 4);
    }

    build(SurfaceFixtures::checkerboard(1280, 720, 40), 0);
    // 3 frame pixels are less than one level-0 pixel, which leaves no column to search.
    const Rect1 narrow{600, 100, 3, 400};
    EXPECT_EQ(select(selectAll, &narrow), 0);
    const Rect1 box{400, 200, 320, 240};
    const int inBox = select(selectAll, &box);
    EXPECT_GT(inBox, 0);
    for (const sPos& p : bundle->features) {
        if (p.valid == 0)
            continue;
        // The box divided by 4: x from 400 / 4 = 100 to 720 / 4 = 180, y from 200 / 4 = 50 to 440
        // / 4 = 110, with the far edges excluded.
        EXPECT_GE(level0(p.x), 100.0f);
        EXPECT_LT(level0(p.x), 180.0f);
        EXPECT_GE(level0(p.y), 50.0f);
        EXPECT_LT(level0(p.y), 110.0f);
    }
    // A negative distance is raised to 0 and marks nothing: more features fit.
    ctx->klt.minDistance = -3;
    EXPECT_GE(select(selectAll, &box), inBox);
    // The raised value is written back to the context, so later selections use it as well.
    EXPECT_EQ(ctx->klt.minDistance, 0);
}

}  // namespace
