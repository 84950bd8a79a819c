/*
 * Checks how the plane and cylinder targets map image coordinates (u, v) to 3D positions and
 * normals, and how they spread samples evenly. Width and height are set first, because the shape's
 * proportions come from them. The expected numbers follow by hand from the aspect ratio.
 */
#include <gtest/gtest.h>

#include <vector>

#include "src/OE/Localizer/Geometry.h"

namespace {

using namespace OE::Localizer;

// The tolerance is absolute, since a relative one would be too strict for coordinates that should
// be 0.
void expectPoint(const cv::Point3f& actual, const cv::Point3f& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-6f);
    EXPECT_NEAR(actual.y, expected.y, 1e-6f);
    EXPECT_NEAR(actual.z, expected.z, 1e-6f);
}

TEST(VisionTargetGeometry, PlaneOfAFourByThreeImage) {
    Plane plane;
    plane.setImageWidth(640);
    plane.setImageHeight(480);
    EXPECT_FLOAT_EQ(plane.width, 1.3333333f);
    EXPECT_EQ(plane.height, 1.0f);
    struct Case {
        cv::Point2f uv;
        cv::Point3f position;
    };
    // v runs down while y runs up: (0.25, 0.75) gives x = (0.25 - 0.5) * 1.3333 = -0.3333 and y =
    // 0.5 - 0.75 = -0.25.
    for (const Case& c : {Case{{0, 0}, {-0.6666667f, 0.5f, 0}}, Case{{1, 1}, {0.6666667f, -0.5f, 0}},
                          Case{{0.5f, 0.5f}, {0, 0, 0}}, Case{{0.25f, 0.75f}, {-0.3333333f, -0.25f, 0}}}) {
        expectPoint(plane.getPosition(c.uv), c.position);
        expectPoint(plane.getNormal(c.uv), {0, 0, 1});
    }
    // The stale entry must be replaced, not kept in front. Samples sit at cell centres: 0.5 / 5 =
    // 0.1 and 0.5 / 4 = 0.125.
    std::vector<cv::Point2f> samples{{9, 9}};
    ASSERT_EQ(plane.getUniformUVSamples(4, samples), 20);  // 5 columns x 4 rows
    EXPECT_FLOAT_EQ(samples[0].x, 0.1f);
    EXPECT_FLOAT_EQ(samples[0].y, 0.125f);
    EXPECT_FLOAT_EQ(samples[1].x, 0.3f);  // columns inner
    EXPECT_FLOAT_EQ(samples[5].y, 0.375f);
}

TEST(VisionTargetGeometry, CylinderWrapsTheImageOnce) {
    Cylinder cylinder;
    EXPECT_EQ(cylinder.radius, 0.15915494f);
    cylinder.setImageWidth(640);
    cylinder.setImageHeight(480);
    EXPECT_FLOAT_EQ(cylinder.height, 0.75f);
    EXPECT_EQ(cylinder.radius, 0.15915494f);
    struct Case {
        cv::Point2f uv;
        cv::Point3f position;
        cv::Point3f normal;
    };
    const float r = GeometryConstants::CYLINDER_RADIUS;
    // u = 0.5 faces +z, and u = 0 and u = 1 meet at the back, at -z.
    for (const Case& c : {Case{{0.5f, 0.5f}, {0, 0, r}, {0, 0, 1}}, Case{{0.75f, 0}, {r, 0.375f, 0}, {1, 0, 0}},
                          Case{{0.25f, 1}, {-r, -0.375f, 0}, {-1, 0, 0}}, Case{{0, 0.5f}, {0, 0, -r}, {0, 0, -1}},
                          Case{{1, 0.5f}, {0, 0, -r}, {0, 0, -1}}}) {
        expectPoint(cylinder.getPosition(c.uv), c.position);
        expectPoint(cylinder.getNormal(c.uv), c.normal);
    }
    // Circumference 1 by height 0.75: 5 columns by 4 rows at n = 4.
    std::vector<cv::Point2f> samples;
    EXPECT_EQ(cylinder.getUniformUVSamples(4, samples), 20);
}

TEST(VisionTargetGeometry, UniformSamplesOnASquare) {
    Plane square;
    square.setImageWidth(100);
    square.setImageHeight(100);
    std::vector<cv::Point2f> samples;
    ASSERT_EQ(square.getUniformUVSamples(1, samples), 1);
    EXPECT_EQ(samples[0], cv::Point2f(0.5f, 0.5f));
    // The vector still holds a sample from the call above, so this also shows that a count of 0
    // clears it.
    EXPECT_EQ(square.getUniformUVSamples(0, samples), 0);
    EXPECT_TRUE(samples.empty());
}

}  // namespace
