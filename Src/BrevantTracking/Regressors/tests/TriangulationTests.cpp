#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "Src/BrevantTracking/Math/Geometry/Triangulation2D.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"

namespace {

using namespace BV;
using BV::Testing::bytesOf;

Triangulation2D build(std::vector<Point<float>> const& points, std::vector<Triangle<int>> const& triangles,
                      bool outside = false) {
    Triangulation2D::Builder builder;
    for (Point<float> p : points)
        builder.addPoint(p);
    for (Triangle<int> const& t : triangles)
        builder.addTriangle(t[0], t[1], t[2]);
    builder.setProcessPointsOutside(outside);
    return object_cast<Triangulation2D>(builder.build());
}

std::vector<Triangle<int>> locate(Triangulation2D const& t, std::vector<Point<float>> const& queries) {
    std::vector<Triangle<int>> out(queries.size());
    t.findTriangles(queries.data(), out.data(), static_cast<int>(queries.size()));
    return out;
}

// Brute force: the first triangle holding the point (edges included).
int containing(std::vector<Point<float>> const& pts, std::vector<Triangle<int>> const& tris, Point<float> q) {
    for (std::size_t i = 0; i < tris.size(); ++i) {
        Point<float> a = pts[tris[i].v[0]], b = pts[tris[i].v[1]], c = pts[tris[i].v[2]];
        auto cross = [](Point<float> o, Point<float> p, Point<float> r) {
            return (p.x - o.x) * (r.y - o.y) - (p.y - o.y) * (r.x - o.x);
        };
        float d1 = cross(a, b, q), d2 = cross(b, c, q), d3 = cross(c, a, q);
        bool negative = d1 < 0 || d2 < 0 || d3<0, positive = d1> 0 || d2 > 0 || d3 > 0;
        if (!(negative && positive))
            return static_cast<int>(i);
    }
    return -1;
}

TEST(Triangulation2D, OneTriangleAnswersEveryPoint) {
    Triangulation2D t = build({{0, 0}, {4, 0}, {0, 4}}, {{{0, 1, 2}}}, true);
    ASSERT_FALSE(t.isNone());
    for (Triangle<int> const& found : locate(t, {{1, 1}, {100, -50}, {-3, 2}}))
        EXPECT_EQ(found, (Triangle<int>{{0, 1, 2}}));
}

TEST(Triangulation2D, SharedEdgeSplitsAndEdgePointsGoToTheFirstSide) {
    // Two triangles over the square's diagonal 0-2; a point on it lies on the split.
    std::vector<Point<float>> pts{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    Triangulation2D t = build(pts, {{{0, 1, 2}}, {{0, 2, 3}}});
    std::vector<Triangle<int>> found = locate(t, {{3, 1}, {1, 3}, {2, 2}});
    EXPECT_EQ(found[0], (Triangle<int>{{0, 1, 2}}));
    EXPECT_EQ(found[1], (Triangle<int>{{0, 2, 3}}));
    // n = (dy, −dx) of the edge 0→2 is (4, −4): points of (2, 2) have n·p = d, child 0.
    std::vector<Triangle<int>> single(1);
    Point<float> onEdge{2, 2};
    t.findTriangles(&onEdge, single.data(), 1);
    EXPECT_EQ(single[0], found[2]);
}

TEST(Triangulation2D, BatchedAnswersMatchBruteForceOnAGrid) {
    // A 4 × 4 grid of points, 18 triangles; queries inside every cell.
    std::vector<Point<float>> pts;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            pts.push_back({static_cast<float>(x * 10), static_cast<float>(y * 10 + (x % 2))});
    std::vector<Triangle<int>> tris;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            int i = 4 * y + x;
            tris.push_back({{i, i + 1, i + 5}});
            tris.push_back({{i, i + 5, i + 4}});
        }
    Triangulation2D t = build(pts, tris);
    std::vector<Point<float>> queries;
    for (float y = 2.5f; y < 30; y += 3.7f)
        for (float x = 1.5f; x < 30; x += 2.9f)
            queries.push_back({x, y});
    std::vector<Triangle<int>> batched = locate(t, queries);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        int expected = containing(pts, tris, queries[i]);
        ASSERT_GE(expected, 0);
        // The batched answer holds the point too (ties on edges may pick the neighbour).
        EXPECT_GE(containing(pts, {batched[i]}, queries[i]), 0) << i;
        std::vector<Triangle<int>> alone(1);
        t.findTriangles(&queries[i], alone.data(), 1);
        EXPECT_EQ(alone[0], batched[i]) << i;
    }
}

TEST(Triangulation2D, OutsidePointsTakeTheTriangleWithTheNearestTwoVertices) {
    std::vector<Point<float>> pts{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {100, 0}};
    std::vector<Triangle<int>> tris{{{0, 1, 3}}, {{1, 2, 3}}, {{1, 4, 2}}};
    Point<float> far{150, 10};
    std::vector<Triangle<int>> outside(1);
    build(pts, tris, true).findTriangles(&far, outside.data(), 1);
    EXPECT_EQ(outside[0], (Triangle<int>{{1, 4, 2}}));
    Point<float> left{-50, 1};
    build(pts, tris, true).findTriangles(&left, outside.data(), 1);
    EXPECT_EQ(outside[0], (Triangle<int>{{0, 1, 3}}));
}

TEST(Triangulation2D, BoundsAndPoints) {
    EXPECT_EQ(build({{0, 1}, {2, 1}, {5, 1}}, {{{0, 1, 2}}}).bounds().width, 0);  // zero height: all zeros
    Rectangle<float> box = build({{1, 2}, {5, 2}, {1, 7}, {50, 50}}, {{{0, 1, 2}}}).bounds();
    EXPECT_EQ(box.x, 1);
    EXPECT_EQ(box.y, 2);
    EXPECT_EQ(box.width, 4);
    EXPECT_EQ(box.height, 5);
    Triangulation2D t = build({{1, 2}, {5, 2}, {1, 7}}, {{{0, 1, 2}}});
    Point<float> out[2] = {{-1, -1}, {-1, -1}};
    int indices[2] = {2, 0};
    t.getPoints(indices, out, 0);
    EXPECT_EQ(out[0], (Point<float>{-1, -1}));
    t.getPoints(indices, out, 2);
    EXPECT_EQ(out[0], (Point<float>{1, 7}));
    EXPECT_EQ(out[1], (Point<float>{1, 2}));
}

TEST(Triangulation2D, StoredFormRoundTripsAndTheFlagIsOptional) {
    Triangulation2D t = build({{0, 0}, {4, 0}, {0, 4}, {4, 4}}, {{{0, 1, 2}}, {{2, 1, 3}}}, true);
    std::string payload = Testing::payloadOf(t);
    ASSERT_EQ(payload.size(), 4 + 4 * 8 + 4 + 2 * 12 + 1u);
    Object read = Triangulation2D();
    ASSERT_TRUE(Testing::readPayload(payload, read));
    Triangulation2D back = object_cast<Triangulation2D>(read);
    Point<float> q{3.5f, 3};
    std::vector<Triangle<int>> a(1), b(1);
    t.findTriangles(&q, a.data(), 1);
    back.findTriangles(&q, b.data(), 1);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(Testing::payloadOf(back), payload);

    Object withoutFlag = Triangulation2D();
    ASSERT_TRUE(Testing::readPayload(payload.substr(0, payload.size() - 1), withoutFlag));
    EXPECT_EQ(Testing::payloadOf(withoutFlag).back(), '\0');
}

TEST(Triangulation2D, RefusesBrokenTrianglesAndEmptyTriangulations) {
    auto stored = [](std::int32_t points, std::int32_t triangles, std::vector<std::int32_t> indices) {
        std::string bytes = bytesOf(points);
        for (std::int32_t i = 0; i < points; ++i)
            bytes += bytesOf(Point<float>{static_cast<float>(i), static_cast<float>(i * i)});
        bytes += bytesOf(triangles);
        for (std::int32_t index : indices)
            bytes += bytesOf(index);
        return bytes;
    };
    struct Case {
        char const* name;
        std::string bytes;
    };
    Case const cases[] = {
        {"negative point count", bytesOf(std::int32_t{-1})},
        {"cut points", stored(3, 1, {0, 1, 2}).substr(0, 10)},
        {"negative triangle count", stored(3, -1, {})},
        {"short triangle block", stored(3, 2, {0, 1, 2, 0, 1})},
        {"index beyond the points", stored(3, 1, {0, 1, 3})},
        {"negative index", stored(3, 1, {0, -1, 2})},
        {"no triangles", stored(3, 0, {})},
    };
    for (Case const& c : cases) {
        Object into = Triangulation2D();
        EXPECT_FALSE(Testing::readPayload(c.bytes, into)) << c.name;
    }
    EXPECT_TRUE(build({{0, 0}}, {}).isNone());
    EXPECT_TRUE(build({{0, 0}, {1, 0}}, {{{0, 1, 2}}}).isNone());
    // An empty triangulation answers nothing.
    Triangulation2D empty;
    Point<float> q{0, 0};
    Triangle<int> untouched{{7, 7, 7}};
    empty.findTriangles(&q, &untouched, 1);
    EXPECT_EQ(untouched, (Triangle<int>{{7, 7, 7}}));
}

}  // namespace
