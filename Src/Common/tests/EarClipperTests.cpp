/*
 * Runs the ear clipper over small rings and judges the triangles by count, winding and total area,
 * which leaves the choice of diagonals free. The cases include both windings, a hole, repeated
 * points and degenerate input.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "Src/Common/Geometry/EarClipper.h"

using BV::Common::EarClipRing;
using Point = std::array<double, 2>;

namespace {
// Half the cross product of two edges, positive for a counter-clockwise turn: (0,0), (1,0), (1,1)
// gives 0.5.
double signedArea(const Point& a, const Point& b, const Point& c) {
    return ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) * 0.5;
}
}  // namespace

TEST(EarClipper, SmallRingsGiveCounterClockwiseTrianglesInAnyWinding) {
    const EarClipRing square{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    const EarClipRing hole{{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}};
    struct Case {
        const char* name;
        std::vector<EarClipRing> rings;
        std::size_t triangles;
        double area;
    };
    // The hole takes 0.5 x 0.5 from the unit square, which leaves 0.75. A negative area marks a
    // case whose count and area are not checked.
    const Case cases[] = {
        {"clockwise square", {square}, 2, 1.0},
        {"counter-clockwise square", {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 2, 1.0},
        {"square with a hole", {square, hole}, 8, 0.75},
        {"a point on an edge", {{{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}}}, 3, 1.0},
        {"repeated points", {{{0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}, 2, 1.0},
        {"a line", {{{0, 0}, {1, 0}, {2, 0}}}, 0, 0.0},
        {"two points", {{{0, 0}, {1, 0}}}, 0, 0.0},
        {"nothing", {}, 0, 0.0},
        {"not a number", {{{0, 0}, {NAN, 0}, {1, 1}, {0, 1}}}, 0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point> points;
        // The returned indices run through the rings in order, so here the hole's points are 4 to
        // 7.
        for (const auto& ring : c.rings)
            points.insert(points.end(), ring.begin(), ring.end());
        const std::vector<uint32_t> triangles = BV::Common::earClip(c.rings);
        ASSERT_EQ(triangles.size() % 3, 0u);
        if (c.area < 0.0)
            continue;  // only: no crash, no hang
        EXPECT_EQ(triangles.size() / 3, c.triangles);
        double area = 0.0;
        for (std::size_t t = 0; t < triangles.size(); t += 3) {
            const double a = signedArea(points[triangles[t]], points[triangles[t + 1]], points[triangles[t + 2]]);
            // Checked per triangle, because the sum alone could hide a flipped one.
            EXPECT_GT(a, 0.0);
            area += a;
        }
        EXPECT_NEAR(area, c.area, 1e-12);
    }
}
