/*
 * Measures known column shifts between a synthetic left picture and its shifted copy, and compares
 * them with what the estimator returns. The estimator keeps state between calls: a good match
 * leaves a prior in half-resolution pixels, which narrows later searches until a counter forces a
 * full one. Tests therefore use a fresh estimator wherever an earlier measurement must not matter,
 * and reuse one where the prior is the subject. The rest covers clamped results and objects at or
 * past the picture's edges.
 */
#include "Src/Tracking/Depth/TemplateDisparityEstimator.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace BV::Tracking {
namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 240;

// A blocky random texture, the same for every call.
cv::Mat texture() {
    // One random value per 8x8 block, 80 by 30 of them. Nearest-neighbour scaling keeps the block
    // edges sharp.
    cv::Mat small(HEIGHT / 8, WIDTH / 8, CV_8UC1);
    // The fixed seed makes the tolerances below repeatable.
    cv::RNG rng(7);
    rng.fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::Mat image;
    cv::resize(small, image, cv::Size(WIDTH, HEIGHT), 0, 0, cv::INTER_NEAREST);
    return image;
}

// The right picture holds the left one's content `disparity` columns further right.
cv::Mat shifted(const cv::Mat& left, int disparity) {
    // The first columns, which have no counterpart on the left, stay black, and content pushed
    // past the right edge is lost.
    cv::Mat right(left.size(), left.type(), cv::Scalar(0));
    left.colRange(0, WIDTH - disparity).copyTo(right.colRange(disparity, WIDTH));
    return right;
}

// Centred at (140, 110), with room on the right for the largest shift used: 100 + 230 + 80 = 410
// of 640 columns.
const cv::Rect OBJECT{100, 80, 80, 60};

TEST(TemplateDisparityEstimator, TheShiftedPairsDisparitiesAreMeasuredForBothMatchKinds) {
    const cv::Mat left = texture();
    for (const int method : {3, 1}) {
        for (const int disparity : {60, 120, 150, 198}) {
            TemplateDisparityEstimator estimator;
            estimator.matchMethod = method;
            const DisparityEstimationResult result = estimator(left, shifted(left, disparity), OBJECT);
            EXPECT_NEAR(result.disparity, disparity, 2.0f) << "method " << method << " shift " << disparity;
            EXPECT_FALSE(result.clamped);
            EXPECT_EQ(result.confidence, 1.0f);
            ASSERT_TRUE(estimator.previousDisparity.has_value());
            // The prior is stored at half scale, so a shift of 120 leaves 60.
            EXPECT_NEAR(*estimator.previousDisparity, disparity * 0.5f, 1.0f);
        }
    }
    TemplateDisparityEstimator estimator;
    const DisparityEstimationResult result = estimator(left, shifted(left, 120), OBJECT);
    EXPECT_EQ(result.disparity, 120.0f);
    EXPECT_EQ(*estimator.previousDisparity, 60.0f);
    EXPECT_EQ(result.leftRect, OBJECT);
    EXPECT_EQ(result.rightRect, cv::Rect(220, 80, 80, 60));
    EXPECT_EQ(result.leftKeypoints.at(0).pt, cv::Point2f(140.0f, 110.0f));
    EXPECT_EQ(result.rightKeypoints.at(0).pt, cv::Point2f(260.0f, 110.0f));
    EXPECT_EQ(result.matches.size(), 1u);
}

TEST(TemplateDisparityEstimator, APriorNarrowsTheSearchUntilEveryTwentyFirstCall) {
    const cv::Mat left = texture();
    TemplateDisparityEstimator estimator;
    estimator(left, shifted(left, 120), OBJECT);
    // The narrowed strip starts at x + 54 scaled pixels and is 52 wide: matches from 108
    // to 132 full-resolution pixels, so an object that moved to 180 is not seen there.
    const cv::Mat moved = shifted(left, 180);
    // The object is 40 scaled pixels wide, so a 52 wide strip allows offsets 54 to 66, or 108 to
    // 132 at full size. The counter rises with each narrowed call, and the call after the
    // twentieth searches fully and resets it.
    for (int call = 1; call <= 20; ++call) {
        const DisparityEstimationResult narrowed = estimator(left, moved, OBJECT);
        EXPECT_GE(narrowed.disparity, 108.0f) << call;
        EXPECT_LE(narrowed.disparity, 132.0f) << call;
        EXPECT_EQ(estimator.priorFrames, call);
    }
    EXPECT_NEAR(estimator(left, moved, OBJECT).disparity, 180.0f, 2.0f);
    EXPECT_EQ(estimator.priorFrames, 0);
}

TEST(TemplateDisparityEstimator, UnusableMeasurementsAreClampedOrKeepThePrior) {
    const cv::Mat left = texture();
    TemplateDisparityEstimator first;
    // A shift of 30 lies below the smallest disparity returned. The clamped value is not kept as a
    // prior, so it cannot steer the next search.
    const DisparityEstimationResult near = first(left, shifted(left, 30), OBJECT);
    EXPECT_FLOAT_EQ(near.disparity, 47.02f);
    EXPECT_TRUE(near.clamped);
    EXPECT_EQ(near.confidence, 1.0f);
    EXPECT_FALSE(first.previousDisparity.has_value());

    TemplateDisparityEstimator withPrior;
    withPrior(left, shifted(left, 120), OBJECT);
    withPrior.priorFrames = withPrior.maxPriorFrames;  // the next search is a full one
    const DisparityEstimationResult far = withPrior(left, shifted(left, 230), OBJECT);
    // The shift of 230 gives no usable match, so the prior of 60 scaled pixels comes back as 120,
    // unclamped.
    EXPECT_EQ(far.disparity, 120.0f);
    EXPECT_FALSE(far.clamped);
}

TEST(TemplateDisparityEstimator, ObjectsAtTheRightEdgeGiveAResultWithoutAMatch) {
    const cv::Mat left = texture();
    // In order: flush with the right edge, partly past it, wholly outside, past the bottom, and
    // without width.
    const cv::Rect edges[] = {{WIDTH - 80, 80, 80, 60},
                              {WIDTH - 10, 80, 80, 60},
                              {WIDTH + 20, 80, 40, 60},
                              {500, HEIGHT - 10, 80, 60},
                              {0, 0, 0, 10}};
    for (const cv::Rect& rect : edges) {
        TemplateDisparityEstimator estimator;
        DisparityEstimationResult result;
        EXPECT_NO_THROW(result = estimator(left, shifted(left, 60), rect)) << rect;
        EXPECT_GE(result.disparity, estimator.minDisparity) << rect;
    }
    // With a prior that points past the edge the full strip is searched.
    TemplateDisparityEstimator estimator;
    estimator(left, shifted(left, 120), OBJECT);
    // The strip would start at 260 + 54 = 314 scaled pixels, and a 40 wide object does not fit
    // before the edge at 320.
    const cv::Rect late{WIDTH - 120, 80, 80, 60};
    EXPECT_NO_THROW(estimator(left, shifted(left, 60), late));
}

}  // namespace
}  // namespace BV::Tracking
