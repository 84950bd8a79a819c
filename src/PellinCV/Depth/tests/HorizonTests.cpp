/*
 * Checks how camera attitude becomes a horizon state and a polygon that outlines the ground in the
 * image. IMU angles are first corrected by the alignment rotation, ComputeHorizon then classifies
 * the view, and ComputeGroundPolygon intersects the horizon with the image border. The results
 * land in the shared ORVCommonData record, so the tests also look at what happens to values
 * already stored there. Expected borders come from attitudes with a simple geometry or from a
 * camera built to put the horizon through chosen points.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVHorizon.h"

namespace ORV_STEREO {
namespace {

constexpr float HALF_PI = 1.5707963f;

// Places the principal point midway between the first and last pixel centres: 640 x 480 gives
// (319.5, 239.5).
void useCamera(ORVCommonData& data, int width, int height, float focal) {
    data.m_leftCamera.Initialize(static_cast<float>(width - 1) / 2.0f, static_cast<float>(height - 1) / 2.0f, focal,
                                 width, height, false);
}

// Sets the x and y angles only and leaves the third as it was. The valid flag is needed, since
// without it no horizon is computed.
void attitude(ORVCommonData& data, float x, float y) {
    data.m_bImuValid = true;
    data.m_imuAngles[0] = x;
    data.m_imuAngles[1] = y;
}

TEST(AdjustedImuAnglesTest, AlignmentRotationIsTakenOut) {
    ORVCommonStereoData data;
    const cv::Vec3f raw(0.3f, -0.2f, 0.1f);
    ComputeAdjustedIMUAngles(&data, raw);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(data.m_imuAnglesOrig[i], raw[i]);
        EXPECT_EQ(data.m_imuAngles[i], raw[i]);  // no alignment yet
    }
    // The alignment counts only once this flag is set. With an alignment equal to the raw attitude
    // the two rotations cancel and the adjusted angles are 0.
    data.m_bAlignmentBootstrapped = true;
    for (int i = 0; i < 3; ++i)
        data.m_alignmentModel.eulerAngles[i] = raw[i];
    ComputeAdjustedIMUAngles(&data, raw);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(data.m_imuAngles[i], 0.0f, 1e-6f);
    // A rotation about z only: the adjusted attitude loses exactly that.
    data.m_alignmentModel.eulerAngles[0] = data.m_alignmentModel.eulerAngles[1] = 0.0f;
    data.m_alignmentModel.eulerAngles[2] = 0.05f;
    // Both rotations turn about the same axis, so the angles simply subtract: 0.25 - 0.05 = 0.2.
    ComputeAdjustedIMUAngles(&data, cv::Vec3f(0.0f, 0.0f, 0.25f));
    EXPECT_NEAR(data.m_imuAngles[2], 0.2f, 1e-6f);
    EXPECT_NEAR(attitudeAngles(attitudeRotation(0.3f, -0.2f, 0.1f))[1], -0.2f, 1e-6f);
}

TEST(HorizonTest, StatesFromTheAttitude) {
    struct Case {
        const char* name;
        bool imu;
        float x;
        std::uint8_t state;
        // Expected number of polygon vertices, where 0 also means that the valid flag is off.
        int count;
    };
    const Case cases[] = {
        {"no IMU", false, 0.0f, FrameRecord::HORIZON_NOT_COMPUTED, 0},
        {"looking down", true, 0.0f, Horizon::LOOKING_DOWN, 0},
        {"looking up", true, 3.1415926f, Horizon::LOOKING_UP, 0},
        {"horizontal", true, HALF_PI - 0.01f, Horizon::CROSSING, 4},
    };
    for (const Case& c : cases) {
        ORVCommonData data;
        useCamera(data, 640, 480, 500.0f);
        // Leaves a stale polygon behind on purpose. Views without a horizon in the image must
        // clear it, and a crossing must replace its five vertices with four.
        data.m_bGroundPolygonValid = true;
        data.m_groundPolygonSize = 5;
        if (c.imu)
            attitude(data, c.x, 0.0f);
        ComputeHorizon(&data);
        EXPECT_EQ(data.m_horizonState, c.state) << c.name;
        EXPECT_EQ(data.m_groundPolygonSize, c.count) << c.name;
        EXPECT_EQ(data.m_bGroundPolygonValid, c.count > 0) << c.name;
    }
}

TEST(HorizonTest, GroundPolygonBelowAndAboveTheHorizon) {
    // Upright: sky on top, code 3; upside down: code 12 with the ground on top.
    ORVCommonData up;
    useCamera(up, 640, 480, 500.0f);
    attitude(up, HALF_PI - 0.05f, 0.0f);
    ComputeHorizon(&up);
    ASSERT_EQ(up.m_groundPolygonSize, 4);
    EXPECT_FALSE(up.m_groundPolygonFlag);
    EXPECT_NEAR(up.m_groundPolygon[0].x, 0.0f, 1e-3f);
    EXPECT_NEAR(up.m_groundPolygon[1].x, 639.0f, 1e-3f);
    // A tilt of 0.05 rad moves the horizon by 500 * tan(0.05), about 25 pixels, to near row 214.5.
    EXPECT_LT(up.m_groundPolygon[0].y, 239.5f);  // tilted down: the horizon is above the centre
    EXPECT_EQ(up.m_groundPolygon[2], cv::Point2f(639.0f, 479.0f));
    EXPECT_EQ(up.m_groundPolygon[3], cv::Point2f(0.0f, 479.0f));
    // With four vertices the fifth slot repeats the last one.
    EXPECT_EQ(up.m_groundPolygon[4], up.m_groundPolygon[3]);
    EXPECT_EQ(up.m_groundPolygonImageSize, cv::Size(640, 480));

    ORVCommonData down;
    useCamera(down, 640, 480, 500.0f);
    attitude(down, -HALF_PI + 0.05f, 0.0f);
    ComputeHorizon(&down);
    ASSERT_EQ(down.m_groundPolygonSize, 4);
    EXPECT_TRUE(down.m_groundPolygonFlag);
    // The outline runs clockwise on the screen in both poses, so with the ground on top it starts
    // at the right border and not at the left.
    EXPECT_NEAR(down.m_groundPolygon[0].x, 639.0f, 1e-3f);
    EXPECT_NEAR(down.m_groundPolygon[1].x, 0.0f, 1e-3f);
    EXPECT_EQ(down.m_groundPolygon[2], cv::Point2f(0.0f, 0.0f));
    EXPECT_EQ(down.m_groundPolygon[3], cv::Point2f(639.0f, 0.0f));
}

// A camera-to-world rotation whose horizon (world z = 0) runs through the
// image points (u0, v0) and (u1, v1), ground below, turned by `yaw` about
// the world's vertical.
ORVTransformedCameraModel horizonCamera(const ORVCameraModel& intrinsics, cv::Point2f p0, cv::Point2f p1, float yaw) {
    const float f = intrinsics.focalLength;
    // The line a (u - cx) / f + b (v - cy) / f + c = 0 through both points.
    const float slope = (p1.y - p0.y) / (p1.x - p0.x);
    // The dot product of n with the ray of pixel (u, v) is v - p0.y - slope * (u - p0.x): zero on
    // the line and positive below it, which is the ground side.
    const cv::Vec3f n(-slope * f, f, -slope * (intrinsics.cx - p0.x) + intrinsics.cy - p0.y);
    // The third row of a camera-to-world rotation yields the world z of a ray, so using the normal
    // here makes the line the set of rays with z = 0.
    const cv::Vec3f row2 = cv::normalize(n);
    // Removes from the x axis its part along row2. The result cannot vanish, because the y
    // component of n is the focal length and row2 is thus never parallel to x.
    const cv::Vec3f row0 = cv::normalize(cv::Vec3f(1.0f, 0.0f, 0.0f) - row2 * row2[0]);
    // This order of the cross product makes the matrix a proper rotation with determinant +1.
    const cv::Vec3f row1 = row2.cross(row0);
    const cv::Matx33f m(row0[0], row0[1], row0[2], row1[0], row1[1], row1[2], row2[0], row2[1], row2[2]);
    ORVTransformedCameraModel camera;
    static_cast<ORVCameraModel&>(camera) = intrinsics;
    // A turn about the world's z axis, applied from the left, leaves the third row alone, so the
    // horizon stays put for any yaw.
    camera.cameraToWorldRotation = attitudeRotation(0.0f, 0.0f, yaw) * m;
    camera.worldToCameraRotation = camera.cameraToWorldRotation.t();
    return camera;
}

TEST(HorizonTest, PolygonThroughChosenBorderPoints) {
    // Whatever the heading, behind-camera far points are mirrored and the
    // sides swapped, so the ground polygon stays the region under the line.
    ORVCameraModel intrinsics;
    intrinsics.Initialize(319.5f, 239.5f, 500.0f, 640, 480, false);
    for (const float yaw : {0.0f, 1.5707963f, 3.1415926f, -1.5707963f, 2.5f}) {
        ORVCommonData data;
        ORVTransformedCameraModel camera = horizonCamera(intrinsics, {0.0f, 250.0f}, {639.0f, 200.0f}, yaw);
        ASSERT_TRUE(ComputeGroundPolygon(camera, &data)) << yaw;
        ASSERT_EQ(data.m_groundPolygonSize, 4) << yaw;
        EXPECT_NEAR(data.m_groundPolygon[0].x, 0.0f, 1e-3f) << yaw;
        EXPECT_NEAR(data.m_groundPolygon[0].y, 250.0f, 0.05f) << yaw;
        EXPECT_NEAR(data.m_groundPolygon[1].x, 639.0f, 1e-3f) << yaw;
        EXPECT_NEAR(data.m_groundPolygon[1].y, 200.0f, 0.05f) << yaw;
        EXPECT_EQ(data.m_groundPolygon[2], cv::Point2f(639.0f, 479.0f)) << yaw;
        EXPECT_EQ(data.m_groundPolygon[3], cv::Point2f(0.0f, 479.0f)) << yaw;
        EXPECT_FALSE(data.m_groundPolygonFlag) << yaw;
    }
    // A line through the top-left corner region: five vertices, sky in TL.
    ORVCommonData corner;
    // The line x + y = 100 cuts off only the top-left corner. The other three corners remain
    // ground and, with the two crossing points, make five vertices.
    ORVTransformedCameraModel camera = horizonCamera(intrinsics, {0.0f, 100.0f}, {100.0f, 0.0f}, 0.0f);
    ASSERT_TRUE(ComputeGroundPolygon(camera, &corner));
    ASSERT_EQ(corner.m_groundPolygonSize, 5);
    EXPECT_NEAR(corner.m_groundPolygon[0].y, 100.0f, 0.05f);
    EXPECT_NEAR(corner.m_groundPolygon[1].x, 100.0f, 0.05f);
    EXPECT_EQ(corner.m_groundPolygon[2], cv::Point2f(639.0f, 0.0f));
}

TEST(HorizonTest, LineMissingTheFrameStoresNothing) {
    ORVCommonData data;
    data.m_leftCamera.Initialize(319.5f, 239.5f, 500.0f, 640, 480, false);
    ORVTransformedCameraModel camera = data.m_leftCamera;
    // At 0.2 rad from straight down the horizon lies 500 / tan(0.2), about 2470 pixels, from the
    // centre and so far outside the frame.
    camera.worldToCameraRotation = attitudeRotation(0.2f, 0.0f, 0.0f).t();  // looking down
    camera.cameraToWorldRotation = camera.worldToCameraRotation.t();
    data.m_groundPolygonSize = 0;
    EXPECT_FALSE(ComputeGroundPolygon(camera, &data));
    EXPECT_EQ(data.m_groundPolygonSize, 0);
}

}  // namespace
}  // namespace ORV_STEREO
