/*
 * Tests three small parts of the simulation with hand-checkable numbers: placing points with
 * Transform, sampling the wind, and linking nearby points of different hair strands. The collision
 * tests share one pattern: set the point count, call buildLinks with all points in strand order
 * plus the points per strand and a radius, then read the neighbour lists. A point's strand follows
 * from its index alone, so the order of the cloud matters.
 */
#include "Src/CoreSimulation/CollisionSolver.h"
#include "Src/CoreSimulation/Transform.h"
#include "Src/CoreSimulation/WindSolver.h"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace BV::CoreSimulation {
namespace {

TEST(Transform, DefaultIsIdentityAndMapsRoundTrip) {
    const Transform identity;
    EXPECT_EQ(identity.worldMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(apply(identity.affineMap(), glm::vec3(1, 2, 3)), glm::vec3(1, 2, 3));

    Transform t;
    t.matrix = glm::mat4(2.0f);
    // glm::mat4(2.0f) also puts 2 in the last corner; resetting it to 1 keeps this a plain scale
    // by 2.
    t.matrix[3][3] = 1.0f;
    t.position = {1, -2, 3};
    t.rotation = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 1, 0)));
    const glm::vec3 p(0.5f, -1.0f, 2.0f);
    const glm::vec3 back = apply(t.inverseAffineMap(), apply(t.affineMap(), p));
    EXPECT_NEAR(glm::length(back - p), 0.0f, 1e-5f);
    // Scale first, then rotation, then translation.
    EXPECT_NEAR(glm::length(apply(t.affineMap(), p) - (t.rotation * (2.0f * p) + t.position)), 0.0f, 1e-5f);
}

TEST(Transform, InterpolationEndsAndOppositeQuaternions) {
    Transform a;
    a.rotation = glm::angleAxis(0.3f, glm::vec3(0, 1, 0));
    a.position = {1, 0, 0};
    Transform b;
    b.rotation = glm::angleAxis(1.2f, glm::vec3(0, 1, 0));
    b.position = {3, 2, 0};
    b.matrix[0][0] = 3.0f;
    for (const float t : {0.0f, 1.0f}) {
        const Transform m = Transform::interpolate(a, b, t);
        const Transform& expected = t == 0.0f ? a : b;
        // The absolute value is needed because q and −q are the same rotation, and either may come
        // back.
        EXPECT_NEAR(std::abs(glm::dot(m.rotation, expected.rotation)), 1.0f, 1e-6f);
        EXPECT_EQ(m.position, expected.position);
        EXPECT_EQ(m.matrix, expected.matrix);
    }
    // Matrix entries are blended linearly: halfway between 1 and 3 is 2.
    EXPECT_FLOAT_EQ(Transform::interpolate(a, b, 0.5f).matrix[0][0], 2.0f);

    Transform negated = a;
    negated.rotation = -a.rotation;
    for (const float t : {0.0f, 0.25f, 0.8f, 1.0f}) {
        const glm::quat q = Transform::interpolate(a, negated, t).rotation;
        // No absolute value this time: the result must stay on a's side. A plain blend at 0.8
        // gives 0.2 − 0.8 = −0.6 times a, which normalises to a dot product of −1.
        EXPECT_NEAR(glm::dot(q, a.rotation), 1.0f, 1e-6f) << t;
    }
}

TEST(WindSolver, UniformTwiceTheDirectionAndFiniteOnTheAxis) {
    WindSolver wind;
    // An untouched solver already blows along +z at speed 2, the same at both points.
    for (const glm::vec3 p : {glm::vec3(1, 0, 0), glm::vec3(5, -3, 7)}) {
        const glm::vec3 v = wind.getVelocity(p);
        EXPECT_NEAR(v.x, 0.0f, 1e-3f);
        EXPECT_NEAR(v.y, 0.0f, 1e-3f);
        EXPECT_NEAR(v.z, 2.0f, 1e-3f);
    }
    wind.setWindCenter({1, 1, 0});
    wind.setWindDir({0, 1, 0});
    // The points lie on the axis through the centre, ahead of it and behind it, plus one a single
    // float step off it. There the distance to the axis is zero or nearly so, and dividing by it
    // would give infinity or NaN.
    for (const glm::vec3 p : {glm::vec3(1, 5, 0), glm::vec3(1, 0, 0), glm::vec3(1.0000001f, 2, 0)}) {
        const glm::vec3 v = wind.getVelocity(p);
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        EXPECT_NEAR(glm::length(v - glm::vec3(0, 2, 0)), 0.0f, 1e-3f);
    }
}

// Two strands of perStrand points each.
std::vector<glm::vec3> twoStrands(float gap, int perStrand) {
    std::vector<glm::vec3> points;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < perStrand; ++i) {
            points.emplace_back(static_cast<float>(s) * gap, static_cast<float>(i) * 0.01f,
                                0.5f * static_cast<float>(i));
        }
    }
    return points;
}

TEST(CollisionSolver, LinksOtherStrandsStrictlyWithinTheRadius) {
    CollisionSolver solver;
    solver.setPointSize(6);
    // Partners are 0.9 apart and link; the next point along is √(0.9² + 0.5²) ≈ 1.03 away and does
    // not.
    solver.buildLinks(twoStrands(0.9f, 3), 3, 1.0f);
    // Points of one strand lie 0.5 apart and are never linked; across strands only the partners.
    for (int p = 0; p < 6; ++p) {
        ASSERT_EQ(solver.getLinks()[p].size(), 1u) << p;
        EXPECT_EQ(solver.getLinks()[p][0], (p + 3) % 6);
    }
    // The gap now equals the radius exactly, which must not count as within it. The old links have
    // to vanish as well.
    solver.buildLinks(twoStrands(1.0f, 3), 3, 1.0f);
    for (int p = 0; p < 6; ++p) {
        EXPECT_TRUE(solver.getLinks()[p].empty()) << p;
    }
}

TEST(CollisionSolver, FindsNeighboursAcrossCellsOfALongCloud) {
    // Extent about 100·r along x: 50 cells of about 2·r; pairs straddle cell borders.
    std::vector<glm::vec3> points;
    for (int i = 0; i <= 100; ++i) {
        points.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
    }
    for (int i = 0; i <= 100; ++i) {
        // Point i has one neighbour at +0.95 (distance about 0.96 with the y and z shift) and one
        // at −0.05; the next candidates, at 1.95 and −1.05, are out of reach.
        points.emplace_back(static_cast<float>(i) + 0.95f, 0.1f, 0.1f);
    }
    CollisionSolver solver;
    solver.setPointSize(202);
    solver.buildLinks(points, 101, 1.0f);
    for (int i = 0; i <= 100; ++i) {
        const auto& links = solver.getLinks()[i];
        // Partner i + 0.95 and, below, i − 0.05.
        const size_t expected = i == 0 ? 1u : 2u;
        ASSERT_EQ(links.size(), expected) << i;
        for (const int k : links) {
            EXPECT_GE(k, 101);
            EXPECT_LT(std::abs(points[k].x - points[i].x), 1.0f);
        }
    }
}

TEST(CollisionSolver, ZeroExtentAxisLinksNothingAndDoesNotGrowCells) {
    // Points 0 and 2 belong to different strands and are 0.3 apart, so only the zero extent in z
    // keeps them unlinked. Repeating the call shows that no state builds up between rounds.
    std::vector<glm::vec3> flat = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.3f, 0}, {0.2f, 0.2f, 0}};
    CollisionSolver solver;
    solver.setPointSize(4);
    for (int round = 0; round < 3; ++round) {
        solver.buildLinks(flat, 2, 1.0f);
        for (const auto& links : solver.getLinks()) {
            EXPECT_TRUE(links.empty());
        }
    }
    // A later cloud with volume still sees only its own points.
    std::vector<glm::vec3> cloud = {{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
    // The same solver is reused with fewer points. The two are √0.75 ≈ 0.87 apart, and a leftover
    // from the flat cloud would show up as an extra link.
    solver.setPointSize(2);
    solver.buildLinks(cloud, 1, 1.0f);
    ASSERT_EQ(solver.getLinks()[0].size(), 1u);
    ASSERT_EQ(solver.getLinks()[1].size(), 1u);
    EXPECT_EQ(solver.getLinks()[0][0], 1);
}

}  // namespace
}  // namespace BV::CoreSimulation
