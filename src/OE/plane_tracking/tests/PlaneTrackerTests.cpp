/*
 * Exercises the single-plane tracker from its sampling grid and pyramid levels, through the limits
 * that decide whether a pose counts as tracked, to tracking on warped noise images and the pose in
 * space. Expected transforms follow from the warp applied to a base image, so the tolerances
 * measure the alignment itself. The tracker is stateful: a target is set first, the unmoved base
 * frame is tracked next, and moved frames come after it. Global motion is tested on a separate
 * tracker with no target set.
 */
#include <gtest/gtest.h>

#include "src/OE/plane_tracking/PlaneTracker.h"
#include "src/OE/plane_tracking/tests/PlaneTrackingTestImages.h"

namespace {

using OE::PlaneTracking::PlaneTracker;
namespace T = OE::PlaneTracking::Testing;

// Rotates and scales about the origin, not about the target, then translates; stored as floats, as
// the tracker's matrices are.
cv::Mat similarity(double angle, double scale, double tx, double ty) {
    return (cv::Mat_<float>(3, 3) << scale * std::cos(angle), -scale * std::sin(angle), tx, scale * std::sin(angle),
            scale * std::cos(angle), ty, 0, 0, 1);
}

TEST(PlaneTracker, TargetGridAndLevels) {
    PlaneTracker tracker;
    // A target size of 0 leaves the choice to the tracker, which takes 336 pixels here, 0.7 of the
    // shorter side.
    tracker.setTarget(640, 480, 320, 240, 0, 0);
    EXPECT_EQ(tracker.templateWidth(), 336);
    EXPECT_EQ(tracker.templateHeight(), 336);
    EXPECT_EQ(std::vector<int>({tracker.finestLevel(), tracker.coarsestLevel(), tracker.splitLevel()}),
              std::vector<int>({0, 4, 2}));
    const std::vector<cv::Point2f> points = tracker.getPoints();
    // The box starts at 320 - 168 = 152 and 240 - 168 = 72, and 336 / 16 gives a step of 21, so
    // the second point of the first row is at x = 173.
    ASSERT_EQ(points.size(), 16u * 16u);
    EXPECT_EQ(points.front(), cv::Point2f(152, 72));
    EXPECT_EQ(points[1], cv::Point2f(173, 72));
    EXPECT_EQ(tracker.gridCentre().at<float>(0), 320.0f);
    EXPECT_EQ(tracker.gridCentre().at<float>(1), 240.0f);
    float angle, scale, tx, ty;
    tracker.getTransform(angle, scale, tx, ty);
    EXPECT_EQ(std::vector<float>({angle, scale, tx, ty}), std::vector<float>({0.0f, 1.0f, 320.0f, 240.0f}));
    struct Levels {
        int width, height, finest, coarsest;
    };
    for (const Levels& c :
         {Levels{640, 480, 0, 4}, Levels{1280, 720, 1, 5}, Levels{100, 100, 0, 2}, Levels{8, 8, 0, 0}}) {
        int finest = -1, coarsest = -1;
        tracker.getMinMaxLevels(c.width, c.height, finest, coarsest);
        EXPECT_EQ(finest, c.finest) << c.width;
        EXPECT_EQ(coarsest, c.coarsest) << c.width;
    }
    // Near the left edge the box is moved inside; a target larger than the frame is cut to it.
    std::vector<cv::Point2f> grid;
    // Centred at 50, a box 200 wide would start at -50; moving it inside puts its centre at 100
    // and its first point at 0.
    EXPECT_EQ(tracker.setupTrackPoints(50, 240, 200, 200, grid, 640, 480, 0, 0, 16).x, 100.0f);
    EXPECT_EQ(grid.front().x, 0.0f);
    tracker.setupTrackPoints(320, 240, 2000, 2000, grid, 640, 480, 0, 0, 16);
    EXPECT_EQ(grid.front(), cv::Point2f(0, 0));
    // A box shorter than the resolution still advances (step 1).
    tracker.setupTrackPoints(20, 20, 8, 8, grid, 640, 480, 0, 0, 16);
    // One point per pixel of the 8 x 8 box. The count also shows that the grid is refilled and not
    // appended to.
    EXPECT_EQ(grid.size(), 64u);
}

TEST(PlaneTracker, PlausibilityLimits) {
    PlaneTracker tracker;
    const cv::Mat centre = (cv::Mat_<float>(3, 1) << 320, 240, 1);
    const cv::Mat identity = cv::Mat::eye(3, 3, CV_32F);
    struct Case {
        const char* name;
        cv::Mat candidate;
        bool tracked;
    };
    // The scaled cases carry a translation that holds the centre (320, 240) in place, for example
    // 320 * (1 - 1.2) = -64, so that the area alone decides. The rotations turn about the origin
    // and also move the centre, by about 120 pixels for 0.3, which is still accepted.
    const Case cases[] = {
        {"same", identity, true},
        {"rotated 0.3", similarity(0.3, 1.0, 0, 0), true},
        {"rotated 0.5", similarity(0.5, 1.0, 0, 0), false},
        {"area 1.44", similarity(0.0, 1.2, -64, -48), true},
        {"area 1.69", similarity(0.0, 1.3, -96, -72), false},
        {"area 1/1.69", similarity(0.0, 1.0 / 1.3, 74, 55), false},
        {"moved 200", similarity(0.0, 1.0, 200, 0), false},
        {"not a number", similarity(std::nan(""), 1.0, 0, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tracker.isTracked(c.candidate, identity, centre, 640, 480), c.tracked) << c.name;
    // The centre may leave the frame by the margin (the shorter side times 1.0).
    const cv::Mat outside = (cv::Mat_<float>(3, 1) << -500, 240, 1);
    EXPECT_FALSE(tracker.isTracked(identity, identity, outside, 640, 480));
    const cv::Mat beyond = (cv::Mat_<float>(3, 1) << -470, 240, 1);
    EXPECT_TRUE(tracker.isTracked(identity, identity, beyond, 640, 480));
}

TEST(PlaneTracker, TracksAMovingTargetAndGlobalMotion) {
    const cv::Mat base = T::noiseFrame(320, 240, 3.0, 9);
    PlaneTracker tracker;
    tracker.setTarget(320, 240, 160, 120, 120, 120);
    ASSERT_TRUE(tracker.track(base));
    EXPECT_TRUE(tracker.getPose().isContinuous());
    double tx = 0.0, ty = 0.0, angle = 0.0;
    for (int i = 1; i <= 4; ++i) {
        // The motion accumulates because every frame is warped from base, not from the frame
        // before; the last one is moved by (10, -6) and turned by 0.08.
        tx += 2.5;
        ty -= 1.5;
        angle += 0.02;
        // Rotation about the target centre (160, 120).
        const double c = std::cos(angle), s = std::sin(angle);
        // The translation is the centre plus the motion minus the rotated centre, so the centre
        // moves by exactly (tx, ty). In the first step the rotated centre is about (157.57,
        // 123.18), which gives a translation of about (4.93, -4.68).
        const cv::Mat frame =
            T::similarityWarp(base, angle, 1.0, tx + 160 - (c * 160 - s * 120), ty + 120 - (s * 160 + c * 120));
        ASSERT_TRUE(tracker.track(frame)) << "frame " << i;
        float a, scale, x, y;
        tracker.getTransform(a, scale, x, y);
        EXPECT_NEAR(a, angle, 0.01) << "frame " << i;
        EXPECT_NEAR(scale, 1.0, 0.01);
        EXPECT_NEAR(x, 160 + tx, 0.3);
        EXPECT_NEAR(y, 120 + ty, 0.3);
    }
    // setTransform of getTransform keeps the transform and drops the adaptive colours.
    const cv::Mat g = tracker.getTransform();
    tracker.setTransform(g);
    EXPECT_LT(cv::norm(tracker.getTransform(), g, cv::NORM_INF), 1e-4);
    EXPECT_TRUE(tracker.adaptiveColours().empty());
    EXPECT_FALSE(tracker.referenceColours().empty());

    PlaneTracker global;
    cv::Mat increment;
    // The first frame has nothing to be compared with: the call succeeds with an exact identity.
    EXPECT_TRUE(global.trackGlobalIncrement(base, increment));
    EXPECT_EQ(cv::norm(increment, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0.0);
    EXPECT_EQ(global.templateWidth(), 320);
    EXPECT_TRUE(global.trackGlobalIncrement(T::similarityWarp(base, 0.0, 1.0, 3.0, -2.0), increment));
    EXPECT_NEAR(increment.at<float>(0, 2), 3.0f, 0.3f);
    EXPECT_NEAR(increment.at<float>(1, 2), -2.0f, 0.3f);
    // A caller's pyramid without the coarsest level is refused, not indexed past its end.
    std::vector<cv::Mat> shallow;
    // Holds two images only, levels 0 and 1.
    cv::buildPyramid(base, shallow, 1);
    EXPECT_FALSE(tracker.track(shallow));
    EXPECT_FALSE(global.trackGlobalIncrement(shallow, increment));
    // The increment still held the last motion of about (3, -2); a refused call must overwrite it
    // with the identity.
    EXPECT_EQ(cv::norm(increment, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0.0);
    // Before a target is set nothing is tracked.
    PlaneTracker empty;
    EXPECT_FALSE(empty.track(base));
}

// Calls made before any target or pyramid exists answer without reading one.
TEST(PlaneTracker, CallsBeforeATargetOrPyramid) {
    const cv::Mat identity = cv::Mat::eye(3, 3, CV_32F);
    PlaneTracker fresh;
    EXPECT_EQ(cv::norm(fresh.getTransform(), identity, cv::NORM_INF), 0.0);
    // Without a target the centre is the origin; a double matrix is taken as floats.
    const cv::Mat doubles = (cv::Mat_<double>(3, 3) << 2, 0, 5, 0, 2, -3, 0, 0, 1);
    fresh.setTransform(doubles);
    cv::Mat expected;
    doubles.convertTo(expected, CV_32F);
    const cv::Mat g = fresh.getTransform();
    // Checked first because cv::norm throws when its two matrices differ in type.
    ASSERT_EQ(g.type(), CV_32F);
    EXPECT_EQ(cv::norm(g, expected, cv::NORM_INF), 0.0);

    PlaneTracker global;
    cv::Mat increment;
    EXPECT_FALSE(global.trackGlobalIncrement(std::vector<cv::Mat>{}, increment));
    ASSERT_EQ(increment.type(), CV_32F);
    // Even on failure the caller gets a float identity, which can be multiplied into a transform
    // without effect.
    EXPECT_EQ(cv::norm(increment, identity, cv::NORM_INF), 0.0);
}

TEST(PlaneTracker, PoseInThreeDimensions) {
    PlaneTracker tracker;
    tracker.setTarget(640, 480, 320, 240, 200, 200);
    const cv::Mat k = (cv::Mat_<float>(3, 3) << 500, 0, 320, 0, 500, 240, 0, 0, 1);
    const cv::Mat facing = tracker.getPose3D(k, 0.1f);
    // A 0.1-wide target spanning 200 px at f = 500 lies at depth 0.25, on the axis.
    EXPECT_NEAR(facing.at<float>(2, 3), 0.25f, 1e-5f);
    EXPECT_NEAR(facing.at<float>(0, 3), 0.0f, 1e-5f);
    // The first three columns are the rotation, which is the identity for a target facing the
    // camera.
    EXPECT_LT(cv::norm(facing.colRange(0, 3), cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 1e-5);
    // Seen twice as large about the image centre: half the depth.
    const cv::Mat about = (cv::Mat_<float>(3, 3) << 2, 0, -320, 0, 2, -240, 0, 0, 1);
    tracker.setPose(about);
    EXPECT_NEAR(tracker.getPose3D(k, 0.1f).at<float>(2, 3), 0.125f, 1e-5f);
}

}  // namespace
