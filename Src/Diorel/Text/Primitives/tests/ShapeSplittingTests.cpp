/*
 * Sorts traced contours into shapes with holes and moves the start of a polygon to the middle of
 * its top. Contours come from the test fonts or from hand-made points, are traced at precision 1
 * and then go to splitPolygonIntoOrientedShapes, whose result is written as a short string of x
 * extents for comparison. Boundaries are expected to come out clockwise, with orientation 1, and
 * holes counterclockwise, with -1. The seam tests give splitAndRollPolygon a copy, because it
 * changes its argument in place.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Text/Primitives/OutlineTracer.h"
#include "Src/Diorel/Text/Primitives/ShapeSplitting.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphTestFonts.h"

using namespace BV::Diorel::Primitives;
using BV::Diorel::Testing::HandOutline;
using BV::Diorel::Testing::SHAPES_OTF;
using BV::Diorel::Testing::SHAPES_TTF;
using BV::Diorel::Testing::TestFace;
using glm::dvec2;
using HoleMode = ExtrudeParameters::HoleMode;

namespace {

std::vector<Polygon> contoursOf(const TestFace& face, char32_t character) {
    return traceOutline(face.load(character)->outline, 1.0);
}

// Each shape as "boundary x-extent" with its holes', e.g. "0-1000[200-800]".
std::string describe(const std::vector<PolygonWithHoles>& shapes) {
    // Extents are turned back into 26.6 units so that the font's whole coordinates print as
    // integers. Only vertices are looked at, which is exact for straight contours.
    const auto extent = [](const Polygon& polygon) {
        double lo = 1e9, hi = -1e9;
        for (const auto& edge : polygon.edges) {
            lo = std::min(lo, edge.firstVertex.x * 64.0);
            hi = std::max(hi, edge.firstVertex.x * 64.0);
        }
        return std::to_string(static_cast<int>(lo)) + "-" + std::to_string(static_cast<int>(hi));
    };
    std::string out;
    for (const PolygonWithHoles& shape : shapes) {
        if (!out.empty())
            out.push_back(' ');
        out.append(extent(shape.boundary));
        out.push_back('[');
        for (std::size_t i = 0; i < shape.holes.size(); ++i) {
            if (i > 0)
                out.push_back(',');
            out.append(extent(shape.holes[i]));
        }
        out.push_back(']');
    }
    return out;
}

// Goes round clockwise from the lower left corner, provided x0 < x1 and y0 < y1. Edge 1 is
// therefore the top edge, which the seam tests rely on.
Polygon rectangle(double x0, double y0, double x1, double y1) {
    HandOutline hand;
    hand.contour({{static_cast<long>(x0 * 64), static_cast<long>(y0 * 64)},
                  {static_cast<long>(x0 * 64), static_cast<long>(y1 * 64)},
                  {static_cast<long>(x1 * 64), static_cast<long>(y1 * 64)},
                  {static_cast<long>(x1 * 64), static_cast<long>(y0 * 64)}});
    FT_Outline outline = hand.outline();
    return traceOutline(outline, 1.0).at(0);
}

}  // namespace

// With A around B around C, the depths are 0, 1 and 2. Full makes shapes of the even depths and
// holes of the odd one, HolesOnly takes B as the boundary and C as its hole, and NoHoles keeps A
// alone. A mode outside the enum acts like Full.
TEST(ShapeSplitting, NestingDepthDecidesShapesAndHolesInEveryMode) {
    TestFace face(SHAPES_TTF);
    const std::vector<Polygon> abc = contoursOf(face, U'n');  // A contains B contains C
    ASSERT_EQ(abc.size(), 3u);
    struct Case {
        HoleMode mode;
        const char* shapes;
    };
    const Case cases[] = {
        {HoleMode::Full, "0-1000[200-800] 400-600[]"},
        {HoleMode::HolesOnly, "200-800[400-600]"},
        {HoleMode::NoHoles, "0-1000[]"},
        {static_cast<HoleMode>(7), "0-1000[200-800] 400-600[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        const std::vector<PolygonWithHoles> shapes = splitPolygonIntoOrientedShapes(abc, c.mode);
        EXPECT_EQ(describe(shapes), c.shapes);
        // B is a hole in one mode and a boundary in another, so winding must follow the role a
        // contour gets and not the one it was drawn with.
        for (const PolygonWithHoles& shape : shapes) {
            EXPECT_EQ(shape.boundary.orientation, 1);
            for (const Polygon& hole : shape.holes)
                EXPECT_EQ(hole.orientation, -1);
        }
    }
    // Side by side: two shapes in input order.
    const std::vector<Polygon> apart{rectangle(20, 0, 30, 10), rectangle(0, 0, 10, 10)};
    EXPECT_EQ(describe(splitPolygonIntoOrientedShapes(apart, HoleMode::Full)), "1280-1920[] 0-640[]");
}

// A contour that already winds the right way passes through unchanged, down to equality of the
// whole polygon. The CFF outline has its outer contour counterclockwise, so it is reversed, and
// its normals are negated so that they still point the right way.
TEST(ShapeSplitting, TrueTypeContoursKeepTheirWindingAndCffContoursAreReversed) {
    TestFace truetype(SHAPES_TTF);
    const std::vector<Polygon> o = contoursOf(truetype, U'o');
    ASSERT_EQ(o.size(), 2u);
    const auto shapes = splitPolygonIntoOrientedShapes(o, HoleMode::Full);
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_EQ(shapes[0].holes.size(), 1u);
    EXPECT_EQ(shapes[0].boundary, o[0]);
    EXPECT_EQ(shapes[0].holes[0], o[1]);

    TestFace cff(SHAPES_OTF);
    const std::vector<Polygon> cffO = contoursOf(cff, U'o');
    ASSERT_EQ(cffO.size(), 2u);
    EXPECT_EQ(cffO[0].orientation, -1);
    const auto reversed = splitPolygonIntoOrientedShapes(cffO, HoleMode::Full);
    ASSERT_EQ(reversed.size(), 1u);
    ASSERT_EQ(reversed[0].holes.size(), 1u);
    Polygon expected = cffO[0];
    reversePolygon(expected);
    EXPECT_EQ(reversed[0].boundary, expected);
    EXPECT_EQ(reversed[0].boundary.normals[0], -cffO[0].normals[0]);
    EXPECT_EQ(reversed[0].holes[0].orientation, -1);
}

// At x = 12 the second triangle spans about 5 - 1.67 to 5 + 1.67, so it holds (12, 5); by symmetry
// the first holds (8, 5). With no contour at depth 0, taking both for holes would lose the whole
// glyph. Both are drawn counterclockwise and come out reversed.
TEST(ShapeSplitting, OverlappingContoursThatContainEachOtherBothBecomeShapes) {
    // Each first vertex lies inside the other: both at depth 1, each the other's container.
    HandOutline hand;
    hand.contour({{12 * 64, 5 * 64}, {0, 10 * 64}, {0, 0}});
    hand.contour({{8 * 64, 5 * 64}, {20 * 64, 0}, {20 * 64, 10 * 64}});
    FT_Outline outline = hand.outline();
    const std::vector<Polygon> overlapping = traceOutline(outline, 1.0);
    ASSERT_EQ(overlapping.size(), 2u);
    const auto shapes = splitPolygonIntoOrientedShapes(overlapping, HoleMode::Full);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].boundary.orientation, 1);
    EXPECT_EQ(shapes[1].boundary.orientation, 1);
}

// The top edge runs from (0, 10) to (20, 10), so its centre is 10 away from either end. With a
// distance of 0 the edge is cut there and a fifth edge appears; 10.5 reaches the ends, so the
// existing start vertex is used and no edge is added.
TEST(SeamRolling, ARectangleIsSplitAtItsTopCentreOrRolledToTheEdgeStart) {
    const Polygon rect = rectangle(0, 0, 20, 10);  // vertices (0,0) (0,10) (20,10) (20,0)
    Polygon split = rect;
    splitAndRollPolygon(split, 0.0, 0.0);
    ASSERT_EQ(split.edges.size(), 5u);
    EXPECT_EQ(split.edges[0].firstVertex, dvec2(10, 10));
    EXPECT_EQ(split.edges[0].firstVertexU, 0.0);
    EXPECT_EQ(split.edges.back().firstVertex, dvec2(0, 10));
    EXPECT_EQ(split.normals.size(), rect.normals.size());  // a straight edge needs no new normal
    for (std::size_t k = 1; k < split.edges.size(); ++k)
        EXPECT_GT(split.edges[k].firstVertexU, split.edges[k - 1].firstVertexU);
    // The perimeter is 60 and the first piece, from (10, 10) to (20, 10), is 10 long.
    EXPECT_NEAR(split.edges[1].firstVertexU, 10.0 / 60.0, 1e-12);

    Polygon rolled = rect;
    splitAndRollPolygon(rolled, 0.0, 10.5);
    ASSERT_EQ(rolled.edges.size(), 4u);
    EXPECT_EQ(rolled.edges[0].firstVertex, dvec2(0, 10));
    EXPECT_EQ(rolled.edges[0].firstVertexU, 0.0);
    // From (0, 10) the path is 20 along the top, 10 down and 20 back, so (0, 0) lies at 50 of 60.
    EXPECT_NEAR(rolled.edges[3].firstVertexU, 50.0 / 60.0, 1e-12);
}

// The topmost point is already a vertex, the third one, so the polygon is only rolled, whatever
// the distance.
TEST(SeamRolling, ADiamondRollsOntoItsTopVertexAndACurvedEdgeGetsOneNewNormal) {
    HandOutline hand;
    hand.contour({{0, 0}, {-640, 640}, {0, 1280}, {640, 640}});
    FT_Outline outline = hand.outline();
    const Polygon diamond = traceOutline(outline, 1.0).at(0);
    for (double distance : {0.0, 5.0}) {
        Polygon rolled = diamond;
        splitAndRollPolygon(rolled, 0.0, distance);
        ASSERT_EQ(rolled.edges.size(), 4u);
        EXPECT_EQ(rolled.edges[0].firstVertex, dvec2(0, 20));
    }
    // Index 4 is the normal just added behind the rectangle's four. Since the cut edge now has
    // different normals at its ends, the new vertex needs one of its own, index 5, and both halves
    // must share it to stay smooth across the seam.
    Polygon curved = rectangle(0, 0, 20, 10);
    curved.normals.push_back({0.0, -1.0});
    curved.edges[1].secondNormalIndex = 4;  // the top edge's two ends differ
    splitAndRollPolygon(curved, 0.0, 0.0);
    ASSERT_EQ(curved.normals.size(), 6u);
    EXPECT_EQ(curved.edges[0].firstNormalIndex, 5);
    EXPECT_EQ(curved.edges.back().secondNormalIndex, 5);
    Polygon empty;
    splitAndRollPolygon(empty, 0.0, 0.0);
    EXPECT_TRUE(empty.edges.empty());
}
