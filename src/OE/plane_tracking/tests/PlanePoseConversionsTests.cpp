/*
 * Checks the conversions between plane parameters (angle, scale, position, two tilts) and
 * matrices, by round trips and by poses simple enough to work out by hand. It also pins what
 * happens at the edges: zero scale, a tilt sine out of range, matrices of the wrong shape or type,
 * and a missing camera.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "src/OE/plane_tracking/PlanePoseConversions.h"
#include "src/OE/plane_tracking/internal/PlanePoseSteps.h"

namespace {

using namespace OE::PlaneTracking;

struct Parameters {
    float angle, scale, tx, ty, angleX, angleY;
};

Parameters parametersOf(const cv::Mat& h) {
    Parameters p{};
    convertToTransformParameters(h, p.angle, p.scale, p.tx, p.ty, p.angleX, p.angleY);
    return p;
}

TEST(PlanePoseConversions, HomographyRoundTrips) {
    // The scale is 1 in each case because another scale would change the recovered angleY. angleX
    // = 3.0 lies beyond a quarter turn, while angleY stays within the plus or minus pi/2 that asin
    // can return.
    for (const Parameters& c :
         {Parameters{0.3f, 1.0f, 10.0f, -5.0f, 0.2f, -0.4f}, Parameters{-2.5f, 1.0f, 320.0f, 240.0f, 3.0f, 1.2f},
          Parameters{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}}) {
        const Parameters back = parametersOf(convertToHomography(c.angle, c.scale, c.tx, c.ty, c.angleX, c.angleY));
        EXPECT_NEAR(back.angle, c.angle, 1e-5f);
        EXPECT_NEAR(back.scale, c.scale, 1e-5f);
        EXPECT_EQ(back.tx, c.tx);
        EXPECT_EQ(back.ty, c.ty);
        EXPECT_NEAR(back.angleX, c.angleX, 1e-4f);
        EXPECT_NEAR(back.angleY, c.angleY, 1e-4f);
    }
    // Another scale: angleY comes back as asin(s·sin ay).
    const Parameters scaled = parametersOf(convertToHomography(0.1f, 2.0f, 1.0f, 2.0f, 0.2f, 0.3f));
    EXPECT_NEAR(scaled.scale, 2.0f, 1e-5f);
    // Here 2 * sin(0.3) is about 0.591, so angleY comes back as about 0.632 instead of 0.3.
    EXPECT_NEAR(scaled.angleY, std::asin(2.0f * std::sin(0.3f)), 1e-4f);
    const cv::Mat flat = convertToHomography(0.0f, 3.0f, 4.0f, 5.0f, 0.0f, 0.0f);
    const cv::Mat expectedFlat = (cv::Mat_<float>(3, 3) << 3, 0, 4, 0, 3, 5, 0, 0, 1);
    EXPECT_EQ(cv::norm(flat, expectedFlat, cv::NORM_INF), 0.0);
    // Degenerate input: zero scale gives zero tilts; a tilt sine beyond 1 is held.
    const Parameters zero = parametersOf(cv::Mat::zeros(3, 3, CV_32F));
    EXPECT_EQ(zero.angleX, 0.0f);
    EXPECT_EQ(zero.angleY, 0.0f);
    // The -3 in the last row stands for a sine of 3, for which asin would give NaN; held at 1 it
    // gives pi/2.
    const cv::Mat steep = (cv::Mat_<float>(3, 3) << 0.1f, 0, 0, 0, 1, 0, -3.0f, 0, 1);
    EXPECT_NEAR(parametersOf(steep).angleY, static_cast<float>(M_PI / 2), 1e-6f);
    // Matrices are read as nine floats: any other form is refused, not read past.
    EXPECT_THROW(parametersOf(cv::Mat::eye(2, 3, CV_32F)), cv::Exception);
    EXPECT_THROW(parametersOf(cv::Mat::eye(3, 3, CV_64F)), cv::Exception);
    EXPECT_THROW(convertToOpenGLModelViewMatrix(0, 1, 0, 0, 0, 0, cv::Mat::eye(2, 2, CV_32F), 1, 0, 0, 0, 0, 0),
                 cv::Exception);
}

TEST(PlanePoseConversions, RenderingMatrices) {
    const cv::Mat k = (cv::Mat_<float>(3, 3) << 500, 0, 320, 0, 500, 240, 0, 0, 1);
    // The target sits on the principal point (320, 240), so there is no sideways shift, and the
    // depth of 1 is negative because OpenGL looks down the negative z axis.
    const cv::Mat gl = convertToOpenGLModelViewMatrix(0, 1, 320, 240, 0, 0, k, 1.0f, 0.0f, 0, 0, 0, 0);
    cv::Mat expected = cv::Mat::eye(4, 4, CV_32F);
    expected.at<float>(2, 3) = -1.0f;
    EXPECT_EQ(cv::norm(gl, expected, cv::NORM_INF), 0.0);
    // A rotation: the OpenGL axes flip y and z.
    const cv::Mat turned = convertToOpenGLModelViewMatrix(0.5f, 2, 320, 240, 0, 0, k, 1.0f, 0.0f, 0, 0, 0, 0);
    // A plain rotation has -sin at this place; flipping the y axis turns the sign. Doubling the
    // scale halves the depth to 0.5.
    EXPECT_NEAR(turned.at<float>(0, 1), std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(turned.at<float>(2, 3), -0.5f, 1e-6f);
    const cv::Mat ca = convertToCATransform3D(0, 1, 200, 150, 0, 0, 400, 300, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(cv::norm(ca, cv::Mat::eye(4, 4, CV_32F), cv::NORM_INF), 0.0);
    // Undistortion inverts the camera model; without one, or with k = 0, positions stay.
    const float focal = 400, cx = 320, cy = 240, k1 = -0.2f, k2 = 0.05f;
    // The factor is 1 - 0.2 * 0.13 + 0.05 * 0.0169 = 0.9748, so an offset of 120 pixels is
    // distorted to about 117 and must come back as 120.
    const float u = 0.3f, v = -0.2f, r2 = u * u + v * v, f = 1 + k1 * r2 + k2 * r2 * r2;
    const cv::Point2f back = Detail::undistortPoint(cx + focal * u * f, cy + focal * v * f, focal, cx, cy, k1, k2);
    EXPECT_NEAR(back.x, cx + focal * u, 0.05f);
    EXPECT_NEAR(back.y, cy + focal * v, 0.05f);
    EXPECT_EQ(Detail::undistortPoint(10, 20, 0, cx, cy, k1, k2), cv::Point2f(10, 20));
    const cv::Point2f same = Detail::undistortPoint(10, 20, focal, cx, cy, 0, 0);
    EXPECT_NEAR(same.x, 10.0f, 1e-4f);
}

}  // namespace
