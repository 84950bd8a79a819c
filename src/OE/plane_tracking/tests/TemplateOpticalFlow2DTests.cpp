/*
 * Checks TemplateOpticalFlow2D against synthetic noise images whose true motion is known. The
 * first test samples template colours from a base image, has compute align them to shifted copies
 * and compares the recovered variables with the shift. The other two pin down which pose matrices
 * are accepted, how a pyramid level is sampled, which points count as valid and whether the
 * Jacobian matches a numerical derivative. The flow object keeps its pose between calls, so
 * resetPose separates the cases that need a fresh start.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>

#include "src/OE/plane_tracking/TemplateOpticalFlow2D.h"
#include "src/OE/plane_tracking/tests/PlaneTrackingTestImages.h"

namespace {

using OE::PlaneTracking::TemplateOpticalFlow2D;
namespace T = OE::PlaneTracking::Testing;

// A 12 x 12 grid of template points around (160, 120) with the frame's intensities.
void templateOf(const cv::Mat& image, const TemplateOpticalFlow2D& flow, std::vector<cv::Point2f>& points,
                std::vector<float>& colours) {
    points.clear();
    colours.clear();
    // Rows run from 80 to 157 and columns from 110 to 206, 12 by 13 points, far enough inside a
    // 320 by 240 image that a two-pixel shift keeps them in view.
    for (int y = 80; y < 160; y += 7)
        for (int x = 110; x < 210; x += 8) {
            points.emplace_back(static_cast<float>(x), static_cast<float>(y));
            float value;
            flow.computePyrColorDistort(image, static_cast<float>(x), static_cast<float>(y), value, 0);
            colours.push_back(value);
        }
}

TEST(TemplateOpticalFlow2D, RecoversSmallShiftsAndKeepsTheIdentity) {
    const cv::Mat base = T::noiseFrame(320, 240, 4.0, 3);
    TemplateOpticalFlow2D flow;
    std::vector<cv::Point2f> points;
    std::vector<float> colours;
    templateOf(base, flow, points, colours);
    // The same image: cost 0, every step rejected as 0/0, the pose stays.
    EXPECT_EQ(flow.compute(points, colours, base, 0), 0.0f);
    EXPECT_EQ(flow.getVariables(), (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));
    struct Case {
        double dx, dy;
    };
    // similarityWarp moves content from p to p plus the shift, so in the last case a template
    // point at (110, 80) is found at (111.5, 81.2) and the expected variables are dx and dy
    // themselves.
    for (const Case& c : {Case{1.0, 0.0}, Case{0.0, -2.0}, Case{1.5, 1.2}}) {
        flow.resetPose();
        const cv::Mat moved = T::similarityWarp(base, 0.0, 1.0, c.dx, c.dy);
        float cost = 0.0f;
        for (int round = 0; round < 3; ++round)
            cost = flow.compute(points, colours, moved, 0);
        const std::vector<float> v = flow.getVariables();
        EXPECT_NEAR(v[0], c.dx, 0.1) << c.dx << ", " << c.dy;
        EXPECT_NEAR(v[1], c.dy, 0.1);
        EXPECT_NEAR(v[2], 1.0f, 0.01f);
        EXPECT_NEAR(v[3], 0.0f, 0.01f);
        EXPECT_LT(cost, 1e-3f);
    }
}

TEST(TemplateOpticalFlow2D, PosesSamplingAndValidity) {
    TemplateOpticalFlow2D flow;
    // A perspective row and shear are dropped: only the similarity stays.
    const cv::Mat m = (cv::Mat_<float>(3, 3) << 2.0f, 0.3f, 5.0f, 0.0f, 2.0f, 7.0f, 0.001f, 0.0f, 1.0f);
    flow.setPose(m);
    const cv::Mat pose = flow.getPose();
    // Nine floats are read: a smaller, wider-typed or strided matrix is refused, not read past.
    EXPECT_THROW(flow.setPose(cv::Mat::eye(2, 2, CV_32F)), cv::Exception);
    EXPECT_THROW(flow.setPose(cv::Mat::eye(3, 3, CV_64F)), cv::Exception);
    // This view has the right size and type, but its rows lie 16 bytes apart rather than 12, so
    // nine consecutive floats would not be the matrix.
    EXPECT_THROW(flow.setPose(cv::Mat::eye(4, 4, CV_32F)(cv::Rect(0, 0, 3, 3))), cv::Exception);
    // The refused matrices must leave the earlier pose in place.
    EXPECT_LT(cv::norm(flow.getPose(), pose, cv::NORM_INF), 1e-6);
    EXPECT_NEAR(pose.at<float>(0, 0), 2.0f, 1e-5f);
    EXPECT_EQ(pose.at<float>(0, 1), 0.0f);
    EXPECT_EQ(pose.at<float>(0, 2), 5.0f);
    EXPECT_EQ(pose.at<float>(2, 0), 0.0f);
    // Level 2: full-resolution x = 10 is column 2.5.
    cv::Mat ramp(8, 8, CV_8U);
    for (int x = 0; x < 8; ++x)
        ramp.col(x).setTo(x * 10);
    float value = 0.0f;
    flow.computePyrColorDistort(ramp, 10.0f, 4.0f, value, 2);
    EXPECT_NEAR(value, 25.0f / 255.0f, 1e-6f);
    float gx = 0.0f, gy = 0.0f;
    flow.computePyrGradDistort(ramp, 10.0f, 4.0f, gx, gy, 2);
    // Neighbouring columns differ by 10 grey levels; 255 brings them to the unit range and 4 is
    // the number of full-resolution pixels per level 2 column.
    EXPECT_NEAR(gx, 10.0f / (255.0f * 4.0f), 1e-7f);
    // Outside the image or the camera disc: no valid point, FLT_MAX, variables kept.
    const std::vector<cv::Point2f> far{{500.0f, 500.0f}};
    flow.resetPose();
    EXPECT_EQ(flow.compute(far, {0.5f}, ramp, 0), FLT_MAX);
    const cv::Mat image = T::noiseFrame(100, 100, 2.0, 5);
    // The corner point is about 71 pixels from (50, 40) and the near point 5 pixels; both are
    // inside the image, so only the disc can tell them apart.
    flow.setCamera(100.0f, 50.0f, 40.0f, 0.0f, 0.0f);
    const std::vector<cv::Point2f> corner{{95.0f, 95.0f}}, near{{50.0f, 45.0f}};
    EXPECT_EQ(flow.compute(corner, {0.5f}, image, 0), FLT_MAX) << "inside the image, outside the disc";
    EXPECT_LT(flow.compute(near, {0.5f}, image, 0), FLT_MAX);
    // Fewer colours than points: out of range once a point past the colours is valid.
    flow.resetPose();
    EXPECT_THROW(flow.compute({{50.0f, 45.0f}, {51.0f, 45.0f}}, {0.5f}, image, 0), std::out_of_range);
    flow.resetPose();
    EXPECT_LT(flow.compute({{50.0f, 45.0f}, {500.0f, 500.0f}}, {0.5f}, image, 0), FLT_MAX)
        << "the point without a colour is outside, never read";
}

TEST(TemplateOpticalFlow2D, DistortionRoundTripAndJacobian) {
    TemplateOpticalFlow2D flow;
    flow.setCamera(300.0f, 160.0f, 120.0f, -0.1f, 0.02f);
    for (const cv::Point2f p : {cv::Point2f(100.0f, 80.0f), cv::Point2f(200.0f, 150.0f)}) {
        const cv::Point2f back = flow.undistort(flow.distort(p));
        EXPECT_NEAR(back.x, p.x, 0.05f);
        EXPECT_NEAR(back.y, p.y, 0.05f);
    }
    const float v[4] = {1.0f, 2.0f, 1.5f, 0.3f};
    flow.setVariablesX4(v);
    float j[8];
    flow.getJacobianX4(4.0f, -2.0f, j);
    // Finite differences of the warped point.
    for (int k = 0; k < 4; ++k) {
        float plus[4] = {v[0], v[1], v[2], v[3]}, minus[4] = {v[0], v[1], v[2], v[3]};
        plus[k] += 1e-3f;
        minus[k] -= 1e-3f;
        auto warp = [](const float* p, float x, float y) {
            return cv::Point2f(p[2] * (std::cos(p[3]) * x - std::sin(p[3]) * y) + p[0],
                               p[2] * (std::sin(p[3]) * x + std::cos(p[3]) * y) + p[1]);
        };
        const cv::Point2f d = (warp(plus, 4.0f, -2.0f) - warp(minus, 4.0f, -2.0f)) / 2e-3f;
        // The Jacobian is stored by rows: j[0] to j[3] are the derivatives of x by shift x, shift
        // y, scale and angle, j[4] to j[7] those of y. Here j[2] is about 4.41, from 4 cos 0.3 + 2
        // sin 0.3.
        EXPECT_NEAR(j[k], d.x, 1e-2f) << k;
        EXPECT_NEAR(j[4 + k], d.y, 1e-2f) << k;
    }
}

}  // namespace
