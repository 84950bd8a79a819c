/*
 * Checks the ear clipper's caps against the GLU tessellator on real glyphs. Each printable
 * character of two fonts is traced, split into shapes and turned into rings; the triangles must
 * wind counter-clockwise and have their centroids inside the shape, and their total area must
 * equal GLU's. Areas are compared rather than triangles, since two correct triangulations can cut
 * the same shape differently.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Src/Common/Geometry/EarClipper.h"
#include "Src/Diorel/Text/Primitives/OutlineTracer.h"
#include "Src/Diorel/Text/Primitives/ShapeSplitting.h"
#include "Src/Diorel/Text/Primitives/tests/GluTessellator.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphTestFonts.h"

using namespace BV::Diorel::Primitives;
using BV::Common::EarClipRing;
using BV::Diorel::Testing::DEJAVU_SANS;
using BV::Diorel::Testing::FREE_SERIF;
using BV::Diorel::Testing::GluTessellator;
using BV::Diorel::Testing::TestFace;
using Point = std::array<double, 2>;

namespace {

// Positive when a, b, c run counter-clockwise with y up: (0, 0), (1, 0), (0, 1) gives 0.5.
double signedArea(const Point& a, const Point& b, const Point& c) {
    return ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])) * 0.5;
}

// Crossing rule over every ring: inside the shape, outside its holes.
bool insideRings(const std::vector<EarClipRing>& rings, const Point& p) {
    // One flag serves all rings, so a point in a hole is toggled by the boundary and again by the
    // hole, ending outside. The division cannot be by zero, because it is reached only when the
    // two ends lie on different sides of p's level.
    bool inside = false;
    for (const EarClipRing& ring : rings)
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
            if ((ring[i][1] > p[1]) != (ring[j][1] > p[1]) &&
                p[0] < (ring[j][0] - ring[i][0]) * (p[1] - ring[i][1]) / (ring[j][1] - ring[i][1]) + ring[i][0])
                inside = !inside;
    return inside;
}

// The boundary comes first, then the holes in order. The test flattens the rings in this same
// order to resolve triangle indices.
std::vector<EarClipRing> ringsOf(const PolygonWithHoles& shape) {
    std::vector<EarClipRing> rings;
    const auto add = [&](const Polygon& polygon) {
        EarClipRing ring;
        for (const auto& edge : polygon.edges)
            ring.push_back({edge.firstVertex.x, edge.firstVertex.y});
        rings.push_back(std::move(ring));
    };
    add(shape.boundary);
    for (const Polygon& hole : shape.holes)
        add(hole);
    return rings;
}

// Whether two edges of the rings cross (touching does not count).
bool crossing(const std::vector<EarClipRing>& rings) {
    std::vector<std::pair<Point, Point>> edges;
    for (const EarClipRing& ring : rings)
        for (std::size_t i = 0; i < ring.size(); ++i)
            edges.push_back({ring[i], ring[(i + 1) % ring.size()]});
    // The sign is 0 for a point on the line, which makes the product 0. Neighbouring edges, which
    // share an end point, are therefore never reported.
    const auto side = [](const Point& a, const Point& b, const Point& c) {
        const double v = signedArea(a, b, c);
        return (v > 0.0) - (v < 0.0);
    };
    for (std::size_t i = 0; i < edges.size(); ++i)
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            const auto& [a, b] = edges[i];
            const auto& [c, d] = edges[j];
            if (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0)
                return true;
        }
    return false;
}

}  // namespace

TEST(EarClipper, CapsOfEveryPrintableGlyphMatchTheGluTessellator) {
    GluTessellator glu;
    for (const std::string& path : {DEJAVU_SANS, FREE_SERIF}) {
        TestFace face(path, true);
        std::size_t shapes = 0, crossed = 0;
        for (char character : face.printable()) {
            SCOPED_TRACE(path + " '" + std::string(1, character) + "'");
            const auto contours = traceOutline(face.load(static_cast<char32_t>(character))->outline, 1.0);
            for (const PolygonWithHoles& shape :
                 splitPolygonIntoOrientedShapes(contours, ExtrudeParameters::HoleMode::Full)) {
                ++shapes;
                const std::vector<EarClipRing> rings = ringsOf(shape);
                // The triangle indices run through all rings as one list, so the points are joined
                // in ring order.
                std::vector<Point> points;
                for (const auto& ring : rings)
                    points.insert(points.end(), ring.begin(), ring.end());
                const std::vector<uint32_t> triangles = BV::Common::earClip(rings);
                double ours = 0.0;
                bool allCounterClockwise = true, allInside = true;
                for (std::size_t t = 0; t < triangles.size(); t += 3) {
                    const Point &a = points[triangles[t]], &b = points[triangles[t + 1]], &c = points[triangles[t + 2]];
                    const double area = signedArea(a, b, c);
                    // A triangle of zero area fails this too. Boundaries arrive clockwise from the
                    // splitting step, while the triangles are required to be counter-clockwise.
                    allCounterClockwise = allCounterClockwise && area > 0.0;
                    ours += area;
                    // The centroid exposes a triangle laid across a hole or outside a concave
                    // edge, which the area sum alone could miss if another error cancelled it.
                    const Point centroid{(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0};
                    allInside = allInside && insideRings(rings, centroid);
                }
                const std::vector<Point> oracle = glu.triangulate(rings);
                double theirs = 0.0;
                // GLU's result is a list of points, three per triangle, not indices. The absolute
                // value makes the sum independent of its winding.
                for (std::size_t t = 0; t + 2 < oracle.size(); t += 3)
                    theirs += std::abs(signedArea(oracle[t], oracle[t + 1], oracle[t + 2]));
                EXPECT_TRUE(allCounterClockwise);
                EXPECT_TRUE(allInside);
                // Rings that cross themselves (a few FreeSerif letters loop at their joints)
                // have no single right answer: GLU's odd rule is one of several.
                if (crossing(rings)) {
                    ++crossed;
                    // Only the area comparison is skipped; winding and centroids have already been
                    // checked for this shape.
                    continue;
                }
                // The tolerance is relative, so it does not depend on the size of the glyph.
                EXPECT_NEAR(ours, theirs, 1e-9 * theirs);
            }
        }
        // Guards against passing with little tested: each font must yield more than 90 shapes, and
        // at most 5 may skip the area comparison.
        EXPECT_GT(shapes, 90u);
        EXPECT_LT(crossed, 6u);
    }
}
