/*
 * Checks Plane and Rect against small cases that can be worked out by hand. Planes are built from
 * a normal and point, from three points, or by a least-squares or a random-sampling fit, and input
 * that can't be fitted gives the default plane with normal (0, 0, 1). Rect is checked for
 * containment, border codes, overlap and segment clipping, which changes its end points in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "src/OE/Common/Plane.h"
#include "src/OE/Common/Rect.h"
#include "src/OE/ObjectTracker2D/Random/testing/ReseedRandomEngine.h"

namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;

TEST(VisionPlane, ConstructionsDistanceAndIntersection) {
    // The arguments are the normal and a point on the plane, so the offset is their dot product,
    // 3. The point at z = 1 is then 2 away, and the distance has no sign.
    const OE::Plane plane(Vector3d(0, 0, 2), Vector3d(1, 1, 3));
    EXPECT_EQ(plane.normal, Vector3d(0, 0, 1));
    EXPECT_EQ(plane.offset, 3);
    EXPECT_EQ(plane.Distance(Vector3d(5, 5, 1)), 2);
    EXPECT_TRUE(plane.Intersection({Vector3d(0, 0, 1), Vector3d(1, 2, 0)}).isApprox(Vector3d(1, 2, 3)));
    // The line is given as direction, then point. This one runs parallel to the plane, so the
    // result is not finite and callers have to test for that.
    EXPECT_FALSE(plane.Intersection({Vector3d(1, 0, 0), Vector3d(0, 0, 0)}).allFinite());

    // Points on one line have a zero cross product. The normal stays zero, and the distance comes
    // out as 0 even for a point far away.
    const OE::Plane collinear(Vector3d(0, 0, 0), Vector3d(1, 1, 1), Vector3d(2, 2, 2));
    EXPECT_EQ(collinear.normal, Vector3d::Zero());
    EXPECT_EQ(collinear.Distance(Vector3d(4, -3, 9)), 0);
}

TEST(VisionPlane, LeastSquaresAndRobustFits) {
    const std::vector<Vector3d> square{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}};
    const OE::Plane fitted = OE::Plane::FitPlane(square);
    // The sign of a fitted normal is arbitrary, hence the absolute value.
    EXPECT_NEAR(std::abs(fitted.normal.z()), 1, 1e-12);
    for (const Vector3d& p : square)
        EXPECT_NEAR(fitted.normal.dot(p), fitted.offset, 1e-12);

    std::vector<Vector3d> points;
    // Twenty points lie in z = 0 and three outliers at z = 5. With no three collinear, any three
    // curve points define the right plane.
    for (int i = 0; i < 20; ++i)  // on a parabola: no three collinear
        points.emplace_back(i * 0.3 - 3, (i * 0.3 - 3) * (i * 0.3 - 3) * 0.5, 0);
    points.emplace_back(0.5, 0.5, 5);
    points.emplace_back(-1, 2, 5);
    points.emplace_back(2, 1, 5);
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        // The robust fit draws from a shared random engine, so reseeding makes the runs
        // repeatable.
        OE::Testing::reseedSharedRandomEngine(seed);
        const OE::Plane robust = OE::Plane::FitPlaneRobust(points, 0.01, 50);
        EXPECT_NEAR(std::abs(robust.normal.z()), 1, 1e-9) << seed;
        EXPECT_NEAR(robust.offset, 0, 1e-9) << seed;
    }
}

TEST(VisionPlane, TooFewPointsOrNoInlierGiveTheDefaultPlane) {
    const std::vector<std::vector<Vector3d>> tooFew{{}, {{1, 2, 3}}, {{1, 2, 3}, {4, 5, 6}}};
    for (const auto& points : tooFew) {
        EXPECT_EQ(OE::Plane::FitPlane(points).normal, Vector3d(0, 0, 1));
        EXPECT_EQ(OE::Plane::FitPlaneRobust(points, 1, 10).normal, Vector3d(0, 0, 1));
    }
    const std::vector<Vector3d> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Without iterations no candidate is found, so the default plane is returned.
    EXPECT_EQ(OE::Plane::FitPlaneRobust(points, 0.1, 0).normal, Vector3d(0, 0, 1));
    // Comparisons with NaN are false, so no point counts as an inlier.
    const std::vector<Vector3d> nan{{NAN, 0, 0}, {1, NAN, 0}, {0, 1, NAN}};
    const OE::Plane none = OE::Plane::FitPlaneRobust(nan, 0.1, 5);
    EXPECT_EQ(none.normal, Vector3d(0, 0, 1));
    EXPECT_EQ(none.offset, 0);
}

TEST(VisionRect, ContainmentOutcodesOverlapAndClipping) {
    const OE::Rect rect{0, 0, 10, 10};
    EXPECT_TRUE(rect.ContainsPoint(Vector2d(0, 9.5)));
    EXPECT_FALSE(rect.ContainsPoint(Vector2d(10, 10)));
    // The codes are bits: 1 left, 2 right, 4 for y too small, 8 for y too large. So (-1, -1) gives
    // 1 + 4 = 5. The far corner (10, 10) has code 0 although ContainsPoint excludes it.
    const std::pair<Vector2d, int> codes[] = {{{10, 10}, 0}, {{-1, 5}, 1},  {{11, 5}, 2},  {{5, -1}, 4},
                                              {{5, 11}, 8},  {{-1, -1}, 5}, {{11, 11}, 10}};
    for (const auto& [point, code] : codes)
        EXPECT_EQ(rect.PointAreaCode(point), code) << point.transpose();

    EXPECT_EQ(rect.Overlap(rect), 1.0f);
    EXPECT_EQ(rect.Overlap(OE::Rect{10, 0, 5, 5}), 0.0f);
    // The shared area is 5 * 10 = 50 and the union 100 + 100 - 50 = 150. Rectangles that only
    // share an edge, as above, give 0.
    EXPECT_FLOAT_EQ(rect.Overlap(OE::Rect{5, 0, 10, 10}), 50.0f / 150.0f);
    const OE::Rect huge{0x7ffffff0, 0, 0x40000000, 0x40000000};  // areas beyond 32 bits
    EXPECT_EQ(huge.Overlap(huge), 1.0f);

    Vector2d a(-10, 5), b(20, 5);
    EXPECT_TRUE(rect.ClipLineSegment(a, b));
    EXPECT_EQ(a, Vector2d(0, 5));
    EXPECT_EQ(b, Vector2d(10, 5));
    // Both ends lie left of x = 0, so no part can be inside.
    Vector2d c(-5, 0), d(-1, 9);
    EXPECT_FALSE(rect.ClipLineSegment(c, d));
    // The ends are outside on different sides, so the codes alone can't reject the segment; both
    // ends clip to the corner.
    Vector2d e(-5, 5), f(5, -5);  // touches the corner (0, 0)
    EXPECT_TRUE(rect.ClipLineSegment(e, f));
    EXPECT_TRUE(e.isApprox(Vector2d(0, 0)) && f.isApprox(Vector2d(0, 0)));

    std::ostringstream out;
    out << OE::Rect{1, -2, 3, 4};
    EXPECT_EQ(out.str(), "1 -2 3 4");
}

}  // namespace
