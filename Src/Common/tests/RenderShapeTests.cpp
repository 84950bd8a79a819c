/*
 * Checks a shape that is a rectangle, a bounded polygon or the full screen, and the splitting of a
 * rectangle by a line. Each kind gives its outline through getVertexCoords and its bounds through
 * aabbMin and aabbMax, while equality also looks at which kind is held. splitRectangle returns two
 * shapes, the part on the negative side of the line first. When the line leaves the rectangle
 * whole, the results are rectangle kinds and not polygons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/RenderShape.h"

namespace {

using BV::Common::RenderShape;
using Points = RenderShape::Points;

// A size mismatch ends only this helper, before the loop could index past the shorter list; the
// calling test carries on.
void expectPoints(const Points& actual, const std::vector<glm::vec2>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-6f) << "point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-6f) << "point " << i;
    }
}

bool holdsPolygon(const RenderShape& s) { return s.shape().holds<Points>(); }
bool holdsFull(const RenderShape& s) { return s.shape().holds<RenderShape::FullScreenRect>(); }

TEST(RenderShape, DefaultAndUnitRectAreFullScreenButDifferentShapes) {
    RenderShape byDefault;
    // The rectangle covering 0 to 1 on both axes is turned into the full-screen kind. A default
    // shape has the same outline and also reports full screen, but holds another kind, so the two
    // compare unequal.
    RenderShape unit(BV::Rect<float>{0, 0, 1, 1});
    expectPoints(byDefault.getVertexCoords(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    expectPoints(unit.getVertexCoords(), {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_TRUE(byDefault.isFullScreen());
    EXPECT_TRUE(unit.isFullScreen());
    EXPECT_TRUE(holdsFull(unit));
    EXPECT_FALSE(holdsFull(byDefault));
    EXPECT_NE(byDefault, unit);
    EXPECT_EQ(byDefault, RenderShape());
}

TEST(RenderShape, RectangleAndPolygonBoundsAndCoords) {
    // The rectangle is given as x, y, width and height: x runs from 0.25 to 0.25 + 0.5 = 0.75, and
    // y from 0.5 to 0.5 + 0.25 = 0.75.
    RenderShape rect(BV::Rect<float>{0.25f, 0.5f, 0.5f, 0.25f});
    expectPoints(rect.getVertexCoords(), {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.75f, 0.75f}, {0.25f, 0.75f}});
    EXPECT_EQ(rect.aabbMin(), glm::vec2(0.25f, 0.5f));
    EXPECT_EQ(rect.aabbMax(), glm::vec2(0.75f, 0.75f));
    EXPECT_FALSE(rect.isFullScreen());

    RenderShape triangle(Points{{0.2f, 0.1f}, {0.9f, 0.3f}, {0.5f, 0.8f}});
    expectPoints(triangle.getVertexCoords(), {{0.2f, 0.1f}, {0.9f, 0.3f}, {0.5f, 0.8f}});
    EXPECT_EQ(triangle.aabbMin(), glm::vec2(0.2f, 0.1f));
    // Bounds are taken for each axis apart: 0.9 comes from the second point and 0.8 from the
    // third, so the corner (0.9, 0.8) is not itself a vertex.
    EXPECT_EQ(triangle.aabbMax(), glm::vec2(0.9f, 0.8f));
    EXPECT_FALSE(triangle.isFullScreen());

    // With no points to measure, both bounds are zero.
    RenderShape empty{Points{}};
    EXPECT_EQ(empty.aabbMin(), glm::vec2(0.0f));
    EXPECT_EQ(empty.aabbMax(), glm::vec2(0.0f));
}

TEST(RenderShape, EqualityComparesShapeKindAndValues) {
    const Points tri{{0.2f, 0.1f}, {0.9f, 0.3f}, {0.5f, 0.8f}};
    Points shorter{{0.2f, 0.1f}, {0.9f, 0.3f}};
    // The same three points from another start and in another order make a different shape, as
    // points are compared position by position.
    Points reordered{{0.9f, 0.3f}, {0.2f, 0.1f}, {0.5f, 0.8f}};
    EXPECT_EQ(RenderShape(tri), RenderShape(tri));
    EXPECT_NE(RenderShape(tri), RenderShape(shorter));
    EXPECT_NE(RenderShape(tri), RenderShape(reordered));
    EXPECT_NE(RenderShape(BV::Rect<float>{0, 0, 0.5f, 0.5f}), RenderShape(BV::Rect<float>{0, 0, 0.5f, 0.25f}));
    // A polygon tracing a rectangle is still a polygon.
    EXPECT_NE(RenderShape(Points{{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}}),
              RenderShape(BV::Rect<float>{0, 0, 0.5f, 0.5f}));
    // NaN is unequal to itself, so shapes built from the same NaN rectangle differ. A comparison
    // of raw bytes would call them equal.
    const float nan = std::nanf("");
    EXPECT_NE(RenderShape(BV::Rect<float>{nan, 0, 1, 1}), RenderShape(BV::Rect<float>{nan, 0, 1, 1}));
}

TEST(RenderShape, PolygonCapacityIsBounded) {
    Points full;
    for (std::size_t i = 0; i < RenderShape::MAX_POINTS; ++i)
        full.push_back(glm::vec2(static_cast<float>(i), 0.0f));
    // The push beyond the limit throws and leaves the stored points and their count as they were.
    EXPECT_THROW(full.push_back(glm::vec2(0.0f)), BV::Exception);
    EXPECT_EQ(full.size(), RenderShape::MAX_POINTS);
}

// One cut: the line is where dot(normal, p) + offset is zero. The first list outlines the part
// where that value is negative, the second the part where it is positive.
struct SplitCase {
    const char* name;
    glm::vec2 normal;
    float offset;
    std::vector<glm::vec2> first;
    std::vector<glm::vec2> second;
};

TEST(RenderShape, SplitUnitSquareByLine) {
    // Points follow the corner order (0,0), (1,0), (1,1), (0,1), with each crossing inserted where
    // it is met. In the first case the corners give -0.5, 0.5, 0.5 and -0.5, so crossings appear
    // at (0.5,0) and (0.5,1). In the diagonal case (1,0) and (0,1) give exactly zero and belong to
    // both parts without being doubled.
    const std::vector<SplitCase> cases = {
        {"vertical through centre",
         {1, 0},
         -0.5f,
         {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}},
         {{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}}},
        {"horizontal at a quarter, normal down",
         {0, -1},
         0.25f,
         {{1, 0.25f}, {1, 1}, {0, 1}, {0, 0.25f}},
         {{0, 0}, {1, 0}, {1, 0.25f}, {0, 0.25f}}},
        {"diagonal through two corners", {1, 1}, -1.0f, {{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}},
        {"cutting one corner off",
         {1, 1},
         -0.5f,
         {{0, 0}, {0.5f, 0}, {0, 0.5f}},
         {{0.5f, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5f}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto [first, second] = RenderShape::splitRectangle(BV::Rect<float>{0, 0, 1, 1}, c.normal, c.offset);
        ASSERT_TRUE(holdsPolygon(first));
        ASSERT_TRUE(holdsPolygon(second));
        expectPoints(first.getVertexCoords(), c.first);
        expectPoints(second.getVertexCoords(), c.second);
    }
}

TEST(RenderShape, SplitWithRectangleOnOneSideGivesItWhole) {
    const BV::Rect<float> unit{0, 0, 1, 1};
    const RenderShape emptyRect(BV::Rect<float>{0, 0, 0, 0});

    // Here x + 0.5 runs from 0.5 to 1.5, so the whole rectangle is positive and goes to the second
    // result. The other side is a rectangle of zero size, not an empty polygon.
    auto [beforeFirst, beforeSecond] = RenderShape::splitRectangle(unit, glm::vec2(1, 0), 0.5f);
    EXPECT_EQ(beforeFirst, emptyRect);
    EXPECT_TRUE(holdsFull(beforeSecond));

    // Here x - 2 runs from -2 to -1, which puts the whole rectangle on the negative side.
    auto [afterFirst, afterSecond] = RenderShape::splitRectangle(unit, glm::vec2(1, 0), -2.0f);
    EXPECT_TRUE(holdsFull(afterFirst));
    EXPECT_EQ(afterSecond, emptyRect);

    // A line along an edge leaves the whole rectangle on the positive side.
    const BV::Rect<float> part{0.25f, 0.25f, 0.5f, 0.5f};
    // The value x - 0.25 is 0 on the left edge and 0.5 on the right one; zero alone does not make
    // a negative part.
    auto [edgeFirst, edgeSecond] = RenderShape::splitRectangle(part, glm::vec2(1, 0), -0.25f);
    EXPECT_EQ(edgeFirst, emptyRect);
    EXPECT_EQ(edgeSecond, RenderShape(part));

    // A zero normal decides by the offset alone.
    auto [zeroFirst, zeroSecond] = RenderShape::splitRectangle(part, glm::vec2(0, 0), -1.0f);
    EXPECT_EQ(zeroFirst, RenderShape(part));
    EXPECT_EQ(zeroSecond, emptyRect);
}

TEST(RenderShape, SplitByPositionAndAngle) {
    const BV::Rect<float> unit{0, 0, 1, 1};
    // Position 0.5 at angle 0 gives the same cut as normal (1, 0) with offset -0.5.
    auto [first, second] = RenderShape::splitRectangle(unit, 0.5f, 0.0f);
    expectPoints(first.getVertexCoords(), {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}});
    expectPoints(second.getVertexCoords(), {{0.5f, 0}, {1, 0}, {1, 1}, {0.5f, 1}});

    // A quarter turn cuts across y; position 0.75 sits a quarter above centre.
    auto [low, high] = RenderShape::splitRectangle(unit, 0.75f, static_cast<float>(M_PI / 2));
    EXPECT_NEAR(low.aabbMax().y, 0.75f, 1e-6f);
    EXPECT_NEAR(high.aabbMin().y, 0.75f, 1e-6f);
}

}  // namespace
