/*
 * Traces FreeType outlines into polygons and checks the edges, normals, lengths and windings that
 * come out. Contours are given by hand in 26.6 units or loaded from the test fonts, passed to
 * traceOutline with a precision, and compared with geometry that can be worked out on paper.
 * Orientation is 1 for a clockwise contour with y up and -1 for a counterclockwise one. The later
 * tests turn to failures: FreeType's callbacks report through a shared state, and traceOutline
 * turns what went wrong into an exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Text/Primitives/FreetypeError.h"
#include "Src/Diorel/Text/Primitives/OutlineTracer.h"
#include "Src/Diorel/Text/Primitives/tests/GlyphTestFonts.h"

using namespace BV::Diorel::Primitives;
using BV::Diorel::Testing::HandOutline;
using BV::Diorel::Testing::SHAPES_OTF;
using BV::Diorel::Testing::SHAPES_TTF;
using BV::Diorel::Testing::TestFace;
using glm::dvec2;

namespace {

// Compares by component within a tolerance, because normals come out of a normalisation and need
// not be exact to the last bit.
void expectVec(const dvec2& actual, const dvec2& expected, double tolerance = 1e-12) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// A square of side 10 (640 in 26.6 units), clockwise with y up when `clockwise`.
std::vector<Polygon> tracedSquare(bool clockwise) {
    HandOutline hand;
    if (clockwise)
        hand.contour({{0, 0}, {0, 640}, {640, 640}, {640, 0}});
    else
        hand.contour({{0, 0}, {640, 0}, {640, 640}, {0, 640}});
    // FT_Outline carries raw pointers, so the tracing is done here while the object holding the
    // points is still alive.
    FT_Outline outline = hand.outline();
    return traceOutline(outline, 1.0);
}

}  // namespace

// The length of -1 cannot be confused with a measured one, and orientation 0 is neither of the two
// windings.
TEST(Polygon, ADefaultPolygonIsEmptyAndUndetermined) {
    const Polygon polygon;
    EXPECT_TRUE(polygon.edges.empty());
    EXPECT_TRUE(polygon.normals.empty());
    EXPECT_EQ(polygon.getLength(), -1.0f);
    EXPECT_EQ(polygon.orientation, 0);
}

// Starts from the counterclockwise square, so the orientation goes from -1 to 1. Reversal works on
// a copy, which leaves the original at hand for comparing vertex by vertex.
TEST(Polygon, ReversingKeepsTheFirstVertexAndMirrorsUAndNormals) {
    const std::vector<Polygon> traced = tracedSquare(false);
    ASSERT_EQ(traced.size(), 1u);
    const Polygon original = traced[0];
    ASSERT_EQ(original.orientation, -1);
    Polygon reversed = original;
    reversePolygon(reversed);
    EXPECT_EQ(reversed.orientation, 1);
    ASSERT_EQ(reversed.edges.size(), 4u);
    // Each u is 1 minus the vertex's old one, apart from the first, which stays 0. Old vertex 3
    // sat at 0.75 and now comes second, at 0.25; old vertex 1 moves from 0.25 to 0.75.
    const double u[] = {0.0, 0.25, 0.5, 0.75};
    const std::size_t from[] = {0, 3, 2, 1};
    for (std::size_t k = 0; k < 4; ++k) {
        expectVec(reversed.edges[k].firstVertex, original.edges[from[k]].firstVertex);
        EXPECT_NEAR(reversed.edges[k].firstVertexU, u[k], 1e-12);
    }
    // Normals are negated in place and keep their positions in the array. Only the indices held by
    // the edges change places.
    for (std::size_t i = 0; i < original.normals.size(); ++i)
        expectVec(reversed.normals[i], -original.normals[i]);
    // The edge from the new first vertex runs back along the old last edge, with its normal.
    EXPECT_EQ(reversed.edges[0].firstNormalIndex, original.edges[3].secondNormalIndex);
    // Exact equality, not a tolerance: with u values in quarters, 1 - (1 - u) loses nothing, and
    // negating a normal twice restores it.
    Polygon twice = reversed;
    reversePolygon(twice);
    EXPECT_EQ(twice, original);

    // An orientation of 0 has no opposite and stays 0, yet the vertices are still put in reverse
    // order.
    Polygon undetermined = original;
    undetermined.orientation = 0;
    reversePolygon(undetermined);
    EXPECT_EQ(undetermined.orientation, 0);
    expectVec(undetermined.edges[1].firstVertex, original.edges[3].firstVertex);
    Polygon empty;
    reversePolygon(empty);
    EXPECT_TRUE(empty.edges.empty());
}

// Corners are sharp, so each edge uses one normal at both of its ends and no edge shares one with
// its neighbour. The normals point out of a clockwise contour: the left side is travelled upwards,
// (0, 1), which gives (-1, 0).
TEST(OutlineTracing, AClockwiseSquareHasFourEdgesWithTheirOwnNormals) {
    const std::vector<Polygon> traced = tracedSquare(true);
    ASSERT_EQ(traced.size(), 1u);
    const Polygon& square = traced[0];
    EXPECT_EQ(square.orientation, 1);
    EXPECT_DOUBLE_EQ(square.length, 40.0);
    ASSERT_EQ(square.edges.size(), 4u);
    ASSERT_EQ(square.normals.size(), 4u);
    const dvec2 vertices[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    const dvec2 normals[] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        expectVec(square.edges[k].firstVertex, vertices[k]);
        // u is the share of the perimeter covered before the vertex: 10 of 40 at the second one,
        // hence steps of 0.25. It does not reach 1, as the closing point is vertex 0 again.
        EXPECT_DOUBLE_EQ(square.edges[k].firstVertexU, 0.25 * static_cast<double>(k));
        EXPECT_EQ(square.edges[k].firstNormalIndex, static_cast<int32_t>(k));
        EXPECT_EQ(square.edges[k].secondNormalIndex, static_cast<int32_t>(k));
        // Each is the direction of travel (dx, dy) turned into (-dy, dx).
        expectVec(square.normals[k], normals[k]);
    }
    EXPECT_EQ(tracedSquare(false)[0].orientation, -1);
}

// Four contours go in and one comes out. The last has four points but only two distinct places,
// (0, 0) and (1, 1), so it encloses nothing. Dropped contours leave no empty polygon behind, so
// positions in the result need not match contour numbers.
TEST(OutlineTracing, ContoursWithoutAreaOrWithTooFewEdgesAreDropped) {
    HandOutline hand;
    hand.contour({{0, 0}, {640, 0}});                  // a line and its closing segment
    hand.contour({{0, 64}, {320, 64}, {640, 64}});     // on one horizontal line
    hand.contour({{0, 0}, {0, 640}, {640, 0}});        // a triangle: kept
    hand.contour({{0, 0}, {0, 0}, {0, 0}, {64, 64}});  // repeated points count once
    FT_Outline outline = hand.outline();
    const std::vector<Polygon> traced = traceOutline(outline, 1.0);
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].edges.size(), 3u);

    HandOutline none;
    FT_Outline empty = none.outline();
    EXPECT_TRUE(traceOutline(empty, 1.0).empty());
}

// The vertex at (0, 5) lies in the middle of the left side. Lines are not merged there and their
// normals are not shared: two entries with equal values are stored under different indices.
TEST(OutlineTracing, TwoCollinearLinesMeetAtASharpVertex) {
    HandOutline hand;
    hand.contour({{0, 0}, {0, 320}, {0, 640}, {640, 640}, {640, 0}});
    FT_Outline outline = hand.outline();
    // The polygon is copied because the returned vector is gone after this statement. With at(), a
    // dropped contour raises an exception instead of reading past the end.
    const Polygon polygon = traceOutline(outline, 1.0).at(0);
    ASSERT_EQ(polygon.edges.size(), 5u);
    EXPECT_EQ(polygon.normals.size(), 5u);
    EXPECT_NE(polygon.edges[0].secondNormalIndex, polygon.edges[1].firstNormalIndex);
    expectVec(polygon.normals[0], polygon.normals[1]);
}

// At a smooth joint the edge before and the edge after use the same normal index. That must hold
// at the closing vertex too, where the last edge has to refer back to the first normal and not to
// an equal copy; hence the index modulo n and as many normals as edges.
TEST(OutlineTracing, ACircleOfConicsIsSmoothEverywhereAndClosesOnItsFirstNormal) {
    TestFace face(SHAPES_TTF);
    const FT_GlyphSlot slot = face.load(U'c');
    const std::vector<Polygon> traced = traceOutline(slot->outline, 0.01);
    ASSERT_EQ(traced.size(), 1u);
    const Polygon& circle = traced[0];
    const std::size_t n = circle.edges.size();
    ASSERT_GT(n, 16u);
    EXPECT_EQ(circle.normals.size(), n);  // one per vertex
    EXPECT_EQ(circle.orientation, 1);
    for (std::size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(circle.edges[k].secondNormalIndex, circle.edges[(k + 1) % n].firstNormalIndex);
        EXPECT_NEAR(glm::length(circle.normals[static_cast<std::size_t>(circle.edges[k].firstNormalIndex)]), 1.0,
                    1e-12);
        if (k > 0) {
            EXPECT_GT(circle.edges[k].firstVertexU, circle.edges[k - 1].firstVertexU);
        }
    }
    // The last edge ends at u = 1, which is stored nowhere; its start has to lie strictly below
    // that.
    EXPECT_LT(circle.edges.back().firstVertexU, 1.0);
    // The arc length of a circle of radius 400/64 is about 2 pi r, more than the chords.
    EXPECT_NEAR(circle.length, 2.0 * M_PI * 6.25, 0.05);
    // Straight pieces cut the corners of the curve, so their sum falls short of the arc length. A
    // length summed from the pieces would not pass the strict comparison.
    double chords = 0.0;
    for (std::size_t k = 0; k < n; ++k)
        chords += glm::length(circle.edges[(k + 1) % n].firstVertex - circle.edges[k].firstVertex);
    EXPECT_GT(circle.length, chords);
}

// A line may take over the curve's end normal when the turn between them is small: 5 degrees
// passes and 20 does not. The curve runs from (0, 0) by way of (0, 10) to (10, 10), so its end
// tangent is horizontal and the angle of the next line is the whole turn.
TEST(OutlineTracing, AStraightEdgeContinuingACurveWithinTheLimitTakesItsEndNormal) {
    // A conic that ends heading right, then lines that turn by 5 and by 20 degrees.
    const auto fixed = [](double v) { return static_cast<long>(std::lround(v * 64.0)); };
    const double turn5 = 5.0 * M_PI / 180.0, turn20 = 20.0 * M_PI / 180.0;
    for (const auto& [angle, shared] : {std::pair{turn5, true}, std::pair{turn20, false}}) {
        SCOPED_TRACE(angle);
        std::vector<FT_Vector> points{{0, 0},
                                      {0, fixed(10)},
                                      {fixed(10), fixed(10)},
                                      {fixed(10 + 20 * std::cos(angle)), fixed(10 - 20 * std::sin(angle))},
                                      {fixed(30), 0}};
        std::vector<char> tags{FT_CURVE_TAG_ON, FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
        std::vector<short> ends{4};
        FT_Outline outline{};
        outline.n_points = 5;
        outline.n_contours = 1;
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = ends.data();
        const Polygon polygon = traceOutline(outline, 0.001).at(0);
        // The fragment starting where the curve ends is the first straight one.
        std::size_t line = 0;
        // Exact comparison is possible since 640 / 64 is exactly 10. Edge 0 starts at (0, 0), so
        // the search stops at index 1 or later and line - 1 below stays in range.
        while (line < polygon.edges.size() && polygon.edges[line].firstVertex != dvec2(10, 10))
            ++line;
        ASSERT_LT(line, polygon.edges.size());
        EXPECT_EQ(polygon.edges[line].firstNormalIndex == polygon.edges[line - 1].secondNormalIndex, shared);
        // Whether or not the normal was taken from the curve, the straight edge has the same one
        // at both ends.
        EXPECT_EQ(polygon.edges[line].firstNormalIndex, polygon.edges[line].secondNormalIndex);
    }
}

// No flatness test can be met at precision 0, so only a limit on depth ends the splitting of
// conics. Cubics behave differently: one that is already straight raises an error instead.
TEST(OutlineTracing, PrecisionZeroSplitsConicsToTheDepthLimitAndFailsOnStraightCubics) {
    TestFace truetype(SHAPES_TTF);
    const FT_GlyphSlot circle = truetype.load(U'c');
    const std::vector<Polygon> traced = traceOutline(circle->outline, 0.0);
    ASSERT_EQ(traced.size(), 1u);
    // 512 is 2 to the 9th, which is nine halvings for each of the circle's 16 conics.
    EXPECT_EQ(traced[0].edges.size(), 16u * 512u);

    TestFace cff(SHAPES_OTF);
    const FT_GlyphSlot straight = cff.load(U'l');
    // The same glyph traces normally at precision 1, which ties the failure below to the precision
    // and not to the outline.
    EXPECT_EQ(traceOutline(straight->outline, 1.0).at(0).edges.size(), 4u);
    try {
        traceOutline(straight->outline, 0.0);
        FAIL() << "a straight cubic at precision 0 was split";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "badness 10000");
    }
}

// With P1 equal to P0 the derivative 3(P1 - P0) is zero, and normalising it would give NaN. The
// direction at such an end has to come from elsewhere.
TEST(OutlineTracing, CubicsWhoseControlPointsSitOnTheirEndsStillHaveUnitNormals) {
    // The derivative vanishes at both ends of this cubic.
    std::vector<FT_Vector> points{{0, 0}, {0, 0}, {640, 640}, {640, 640}, {640, 0}};
    std::vector<char> tags{FT_CURVE_TAG_ON, FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
    std::vector<short> ends{4};
    FT_Outline outline{};
    outline.n_points = 5;
    outline.n_contours = 1;
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    const Polygon polygon = traceOutline(outline, 0.1).at(0);
    // A NaN length fails this check as well, because no comparison with NaN holds.
    for (const dvec2& normal : polygon.normals)
        EXPECT_NEAR(glm::length(normal), 1.0, 1e-9);
}

// The decomposition's callbacks share the state: a failure inside one is kept there and
// answered with 1, since FreeType's callbacks cannot throw.
TEST(OutlineTracing, CallbacksKeepAFailureInTheStateAndAnswerOne) {
    // The callbacks are called by hand here in the order FreeType uses: a move opens a contour,
    // then lines and curves extend it. The state is passed as the user pointer.
    OutlineTraceState state;
    state.precision = 1.0;
    const FT_Vector origin{0, 0}, right{640, 0}, top{640, 640};
    EXPECT_EQ(traceMoveTo(&origin, &state), 0);
    EXPECT_EQ(traceLineTo(&right, &state), 0);
    EXPECT_EQ(traceConicTo(&top, &origin, &state), 0);
    ASSERT_EQ(state.polygons.size(), 1u);
    EXPECT_GT(state.polygon().edges.size(), 2u) << "the line and the conic's pieces";
    EXPECT_FALSE(state.error);
    // A contour is finished by the move that opens the next one. The NaN put in here therefore
    // comes to light in the following traceMoveTo, not at once.
    state.runningLength = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(traceMoveTo(&origin, &state), 1);
    // Has to stop the test when it fails, since rethrowing a null exception_ptr is undefined.
    ASSERT_TRUE(state.error);
    try {
        std::rethrow_exception(state.error);
    } catch (const BV::Exception& error) {
        EXPECT_STREQ(error.what(), "FreeTypeToOutline: polygon total length is NaN");
    }
}

// Contour ends are indices of last points, so with three points they must lie between 0 and 2 and
// must increase. Each case breaks one of these rules.
TEST(OutlineTracing, MalformedOutlinesAreRefusedWithFreetypeErrors) {
    std::vector<FT_Vector> points{{0, 0}, {0, 640}, {640, 640}};
    std::vector<char> tags(3, FT_CURVE_TAG_ON);
    struct Case {
        const char* name;
        std::vector<short> ends;
    };
    const Case cases[] = {
        {"end past the points", {7}},
        {"negative end", {-2}},
        {"ends going back", {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the case is const while FT_Outline wants a pointer to non-const.
        std::vector<short> ends = c.ends;
        FT_Outline outline{};
        outline.n_points = 3;
        outline.n_contours = static_cast<short>(ends.size());
        outline.points = points.data();
        outline.tags = tags.data();
        outline.contours = ends.data();
        try {
            traceOutline(outline, 1.0);
            FAIL() << "accepted";
        } catch (const FreetypeError& error) {
            EXPECT_EQ(std::string(error.what()), "FreeType error in FT_Outline_Decompose:invalid outline");
        }
    }
    // Coordinates at the ends of FreeType's range still trace to finite lengths.
    const long far = std::numeric_limits<long>::max() / 4;
    HandOutline huge;
    huge.contour({{-far, -far}, {-far, far}, {far, far}, {far, -far}});
    FT_Outline outline = huge.outline();
    const std::vector<Polygon> traced = traceOutline(outline, 1.0);
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_TRUE(std::isfinite(traced[0].length));
}

// The message has no space after the colon. A code without a FreeType text, negative ones
// included, falls back to a fixed wording, so the message is complete for those too.
TEST(FreetypeError, NamesTheCallAndFreetypesMessage) {
    EXPECT_EQ(std::string(FreetypeError("FT_Outline_Decompose", 20).what()),
              "FreeType error in FT_Outline_Decompose:invalid outline");
    for (int code : {13, 187, -1})
        EXPECT_EQ(std::string(FreetypeError("X", code).what()), "FreeType error in X:(Unknown error)");
}
