/*
 * Runs the many-target tracker on synthetic frames whose motion is known, and checks each target's
 * status and transform after every step. Targets are registered first, then frames are fed in
 * order, because a frame's motion is measured against earlier ones. The cases cover local tracking
 * of a moving patch, border targets carried by the motion of the whole frame, unusable frames, and
 * a stored transform altered from outside.
 */
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <opencv2/imgcodecs.hpp>

#include "src/OE/plane_tracking/ManyTargetTracker.h"
#include "src/OE/plane_tracking/tests/PlaneTrackingTestImages.h"

namespace {

using OE::PlaneTracking::ManyTargetTracker;
namespace Status = OE::PlaneTracking::TargetStatus;
namespace T = OE::PlaneTracking::Testing;

void addTarget(ManyTargetTracker& tracker, int id, int width, int height, int cx, int cy, int side) {
    tracker.setTarget(id, width, height, cx, cy, side, side, 0.4f, 1.5f, 0.4f, 0.1f, 6, 2, 2, 32);
}

// On a 400 x 300 frame with margin 0.1 (m = 30): target 1 inside the border, carried by the
// global increment, and target 2 tracked locally.
void addBorderAndInnerTargets(ManyTargetTracker& tracker) {
    // The margin is 0.1 * 300 = 30 pixels, so a centre at x = 29 is just within the border strip
    // and one at x = 200 is far from it.
    tracker.setGlobalTrackingParameters(0.1f, 1.0f, 0.2f, 4.0f);
    addTarget(tracker, 1, 400, 300, 29, 150, 60);
    addTarget(tracker, 2, 400, 300, 200, 150, 60);
}

void expectBorderGlobalAndInnerLocal(ManyTargetTracker& tracker) {
    int status = 0;
    float angle, scale, tx, ty;
    tracker.getTransform(1, angle, scale, tx, ty, &status);
    EXPECT_EQ(status, Status::GLOBAL);
    tracker.getTransform(2, angle, scale, tx, ty, &status);
    EXPECT_EQ(status, Status::LOCAL);
}

// basketball1 with a textured 100 x 100 sticker pasted with its centre at (cx, cy).
cv::Mat withSticker(const cv::Mat& frame, const cv::Mat& sticker, int cx, int cy) {
    // The clone keeps the caller's frame free of earlier stickers. The sticker must fit entirely
    // inside the frame, as OpenCV throws on a rectangle that reaches outside.
    cv::Mat out = frame.clone();
    sticker.copyTo(out(cv::Rect(cx - sticker.cols / 2, cy - sticker.rows / 2, sticker.cols, sticker.rows)));
    return out;
}

TEST(ManyTargetTracker, FollowsAStickerOverBasketballFrames) {
    const cv::Mat frame = cv::imread("/usr/share/doc/opencv-doc/examples/data/basketball1.png", cv::IMREAD_GRAYSCALE);
    // imread reports a missing file by an empty matrix, so the test stops here instead of failing
    // later in the tracker.
    ASSERT_FALSE(frame.empty());
    const cv::Mat sticker = T::noiseFrame(100, 100, 3.0, 31);
    ManyTargetTracker tracker;
    tracker.setGlobalTrackingParameters(0.1f, 1.0f, 0.2f, 4.0f);
    addTarget(tracker, 7, frame.cols, frame.rows, 300, 220, 100);
    float angle, scale, tx, ty, ax, ay;
    int status = 5;
    ASSERT_TRUE(tracker.getTransform(7, angle, scale, tx, ty, ax, ay, &status));
    EXPECT_EQ(status, Status::NEW);
    EXPECT_EQ(tx, 300.0f);
    // An id that was never added is answered with false and an empty matrix.
    EXPECT_FALSE(tracker.getTransform(8, angle, scale, tx, ty, &status));
    EXPECT_TRUE(tracker.getHomography(8).empty());
    for (int i = 0; i < 5; ++i) {
        // The first frame has the sticker exactly at the registered centre; it then moves by (3,
        // -2) a frame and ends at (312, 212). The background stands still, so only tracking the
        // sticker itself can give these positions.
        const int x = 300 + 3 * i, y = 220 - 2 * i;
        EXPECT_EQ(tracker.track(withSticker(frame, sticker, x, y)), 1);
        ASSERT_TRUE(tracker.getTransform(7, angle, scale, tx, ty, ax, ay, &status));
        EXPECT_EQ(status, Status::LOCAL) << "frame " << i;
        EXPECT_NEAR(tx, x, 0.5) << "frame " << i;
        EXPECT_NEAR(ty, y, 0.5) << "frame " << i;
        EXPECT_NEAR(scale, 1.0f, 0.02f);
        EXPECT_NEAR(angle, 0.0f, 0.02f);
        // No device rotation since the target was set: no tilt.
        EXPECT_NEAR(ax, 0.0f, 1e-6f);
        EXPECT_NEAR(ay, 0.0f, 1e-6f);
    }
    tracker.removeTarget(7);
    EXPECT_FALSE(tracker.getTransform(7, angle, scale, tx, ty, &status));
    // track() returns the number of targets still followed, which is 0 once the only one is
    // removed.
    EXPECT_EQ(tracker.track(frame), 0);
}

TEST(ManyTargetTracker, BorderTargetsFollowTheGlobalMotion) {
    const cv::Mat base = T::noiseFrame(400, 300, 3.0, 41);
    ManyTargetTracker tracker;
    addBorderAndInnerTargets(tracker);
    // This frame supplies the picture against which the next frame's global increment is measured.
    EXPECT_EQ(tracker.track(base), 2);
    expectBorderGlobalAndInnerLocal(tracker);
    int status = 0;
    float angle, scale, tx, ty;
    // The whole frame moves: the border target is carried by the increment.
    EXPECT_EQ(tracker.track(T::similarityWarp(base, 0.0, 1.0, 4.0, 2.0)), 2);
    tracker.getTransform(1, angle, scale, tx, ty, &status);
    // The shift takes the centre from 29 to 33, past the 30 pixel margin, and the status for this
    // frame is still GLOBAL.
    EXPECT_EQ(status, Status::GLOBAL);
    EXPECT_NEAR(tx, 33.0f, 0.5f);
    EXPECT_NEAR(ty, 152.0f, 0.5f);
    tracker.getTransform(2, angle, scale, tx, ty, &status);
    EXPECT_NEAR(tx, 204.0f, 0.5f);
}

TEST(ManyTargetTracker, AFrameWithoutAGreyImageChangesNoTarget) {
    const cv::Mat base = T::noiseFrame(400, 300, 3.0, 41);
    ManyTargetTracker tracker;
    addBorderAndInnerTargets(tracker);
    ASSERT_EQ(tracker.track(base), 2);
    // Cloned because the returned matrix shares its data with the tracker and would otherwise
    // follow later changes.
    const cv::Mat before = tracker.getHomography(2).clone();
    // One frame has no pixels and the other has five channels, which has no grey conversion. Both
    // targets must still be counted.
    for (const cv::Mat& unusable : {cv::Mat(), cv::Mat(300, 400, CV_8UC(5), cv::Scalar::all(0))}) {
        EXPECT_EQ(tracker.track(unusable), 2);
        expectBorderGlobalAndInnerLocal(tracker);
        // Compared with exactly zero: the transform has to be left alone, not estimated again to
        // nearly the same value.
        EXPECT_EQ(cv::norm(tracker.getHomography(2), before, cv::NORM_INF), 0.0);
    }
    // The next usable frame is tracked against the last usable one.
    EXPECT_EQ(tracker.track(T::similarityWarp(base, 0.0, 1.0, 4.0, 2.0)), 2);
    int status = 0;
    float angle, scale, tx, ty;
    tracker.getTransform(1, angle, scale, tx, ty, &status);
    EXPECT_EQ(status, Status::GLOBAL);
    EXPECT_NEAR(tx, 33.0f, 0.5f);
    tracker.getTransform(2, angle, scale, tx, ty, &status);
    EXPECT_EQ(status, Status::LOCAL);
    EXPECT_NEAR(tx, 204.0f, 0.5f);
}

TEST(ManyTargetTracker, MirroredTransformsAreJudgedByPositionAndTiltsFollowTheDevice) {
    const cv::Mat base = T::noiseFrame(400, 300, 3.0, 43);
    ManyTargetTracker tracker;
    addTarget(tracker, 3, 400, 300, 200, 150, 80);
    tracker.track(base);
    // A mirrored transform has a NaN scale, which fails both scale limits: a
    // centre inside the margins keeps it on local tracking, whose transform
    // replaces the mirrored one.
    cv::Mat h = tracker.getHomography(3);
    // The write goes through to the tracker's own matrix. With the other diagonal entry near 1,
    // the determinant turns from about 1 to about -1.
    h.at<float>(0, 0) = -1.0f;
    int status = 0;
    float angle, scale, tx, ty, ax, ay;
    EXPECT_EQ(tracker.track(base), 1);
    tracker.getTransform(3, angle, scale, tx, ty, ax, ay, &status);
    EXPECT_EQ(status, Status::LOCAL);
    EXPECT_NEAR(scale, 1.0f, 0.05f);
    const cv::Mat after = tracker.getHomography(3);
    // A positive determinant of the upper-left 2 x 2 block shows that the mirroring is gone.
    EXPECT_GT(after.at<float>(0, 0) * after.at<float>(1, 1) - after.at<float>(0, 1) * after.at<float>(1, 0), 0.0f);
    // A device tilt after setTarget shows as the target's tilt.
    ManyTargetTracker tilted;
    addTarget(tilted, 1, 400, 300, 200, 150, 80);
    const Eigen::Quaternionf q(Eigen::AngleAxisf(0.2f, Eigen::Vector3f::UnitX()));
    // Passed as w, x, y, z. No frame is tracked afterwards, so the tilt has to come from the
    // device rotation alone. The size of the tilt is checked and its sign left open.
    tilted.updateUserRotationQuaternion(q.w(), q.x(), q.y(), q.z());
    tilted.getTransform(1, angle, scale, tx, ty, ax, ay, &status);
    EXPECT_NEAR(std::abs(ax), 0.2f, 1e-4f);
    EXPECT_NEAR(ay, 0.0f, 1e-4f);
}

}  // namespace
