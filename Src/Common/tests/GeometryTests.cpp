/*
 * Checks the bounding box, frustum, matrix and vector helpers against results small enough to work
 * out by hand. The inputs are mostly identity, translation, scale or simple rotation matrices, so
 * a wrong sign, index order or multiplication order shows up as a plainly different number. Values
 * that pass through roots or trigonometry are compared with a tolerance, while sums and picks of
 * small whole numbers are often compared exactly. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Geometry/Aabb.h"
#include "Src/Common/Geometry/Frustum.h"
#include "Src/Common/Geometry/Glh.h"
#include "Src/Common/Geometry/GlmExtensions.h"

namespace {

// The tolerance is absolute and applies to each component. EXPECT_NEAR does not stop the test, so
// one call reports every component that is off.
void expectVec3(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

TEST(Aabb, TransformedBoxEnclosesScaledMovedAndRotatedBox) {
    BV::Aabb unit{glm::vec3(0.0f), glm::vec3(1.0f)};
    // The scale stands on the right and so acts first: the centre at the origin stays there and is
    // then moved to 5, not to 10.
    glm::mat4 moved = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(5, 0, 0)), glm::vec3(2.0f));
    BV::Aabb big = unit.getTransformed(moved);
    expectVec3(big.center, {5, 0, 0});
    expectVec3(big.halfSize, {2, 2, 2});

    // Each new x and y half size is |cos 45°| + |sin 45°| = 0.707 + 0.707 = 1.414, while z lies on
    // the axis and stays 1.
    glm::mat4 turned = glm::rotate(glm::mat4(1.0f), glm::radians(45.0f), glm::vec3(0, 0, 1));
    expectVec3(unit.getTransformed(turned).halfSize, {std::sqrt(2.0f), std::sqrt(2.0f), 1});

    // No perspective division.
    glm::mat4 projective(1.0f);
    // This gives the transformed centre w = 2; dividing by it would yield 0.5 instead of 1.
    projective[3][3] = 2.0f;
    expectVec3(BV::Aabb{glm::vec3(1, 1, 1), glm::vec3(1)}.getTransformed(projective).center, {1, 1, 1});

    // The lowest float is -max(); numeric_limits<float>::min() is the smallest positive normal
    // value.
    EXPECT_EQ(BV::Aabb::kMaxInverted.halfSize.x, -std::numeric_limits<float>::max());
}

TEST(Aabb, CornersInBitOrderAndTransformed) {
    BV::Aabb box{glm::vec3(1, 2, 3), glm::vec3(1)};
    std::array<glm::vec3, 8> corners;
    box.getCorners(corners);
    // Bit 2 of the index picks the x side, bit 1 y and bit 0 z, a set bit meaning centre plus half
    // size. Index 4 is binary 100, hence (1+1, 2-1, 3-1) = (2, 1, 2).
    expectVec3(corners[0], {0, 1, 2});
    expectVec3(corners[1], {0, 1, 4});
    expectVec3(corners[2], {0, 3, 2});
    expectVec3(corners[4], {2, 1, 2});
    expectVec3(corners[7], {2, 3, 4});

    box.getTransformedCorners(corners, glm::translate(glm::mat4(1.0f), glm::vec3(10, 0, 0)));
    expectVec3(corners[0], {10, 1, 2});

    // Seven elements still compile as an argument, so the size is checked at run time.
    std::array<glm::vec3, 7> tooSmall;
    EXPECT_THROW(box.getCorners(tooSmall), BV::Exception);
}

TEST(Frustum, PlanesOfIdentityAndBoxCulling) {
    BV::Frustum frustum;
    frustum.loadFromViewProjection(glm::mat4(1.0f));
    // A plane is (normal, distance) with the normal pointing inwards: x + 1 >= 0 for the left, -z
    // + 1 >= 0 for the far one.
    EXPECT_EQ(frustum.planes[BV::Frustum::LEFT], glm::vec4(1, 0, 0, 1));
    EXPECT_EQ(frustum.planes[BV::Frustum::FAR], glm::vec4(0, 0, -1, 1));

    const glm::mat4 identity(1.0f);
    BV::Aabb unit{glm::vec3(0), glm::vec3(0.5f)};
    EXPECT_TRUE(frustum.isTransformedAABBInside(unit, identity));
    EXPECT_FALSE(frustum.isTransformedAABBInside(BV::Aabb{glm::vec3(3, 0, 0), glm::vec3(0.5f)}, identity));
    // Touching the right plane exactly counts as inside.
    EXPECT_TRUE(frustum.isTransformedAABBInside(BV::Aabb{glm::vec3(1.5f, 0, 0), glm::vec3(0.5f)}, identity));
    // The model matrix places the box: moved out, then back in.
    EXPECT_FALSE(frustum.isTransformedAABBInside(unit, glm::translate(identity, glm::vec3(0, -4, 0))));
    EXPECT_TRUE(frustum.isTransformedAABBInside(BV::Aabb{glm::vec3(0, 4, 0), glm::vec3(0.5f)},
                                                glm::translate(identity, glm::vec3(0, -4, 0))));
    // NaN distances count as inside.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Comparisons with NaN are false, so a box may be rejected only by a comparison that comes out
    // true.
    EXPECT_TRUE(frustum.isTransformedAABBInside(BV::Aabb{glm::vec3(nan), glm::vec3(0.5f)}, identity));

    // A perspective camera sees a box ahead of it, not one behind.
    glm::mat4 vp = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f);
    frustum.loadFromViewProjection(vp);
    EXPECT_TRUE(frustum.isTransformedAABBInside(BV::Aabb{glm::vec3(0, 0, -10), glm::vec3(1)}, identity));
    EXPECT_FALSE(frustum.isTransformedAABBInside(BV::Aabb{glm::vec3(0, 0, 10), glm::vec3(1)}, identity));
    // Planes are stored normalised. For 60 degrees the raw top normal is (0, -1.732, -1), whose
    // length is 2.
    EXPECT_NEAR(glm::length(glm::vec3(frustum.planes[BV::Frustum::TOP])), 1.0f, 1e-6f);
}

TEST(GlmExtensions, OrthonormalizeAndBounds) {
    // glm takes columns. The third, (0, 1, 1), loses its part along y and becomes (0, 0, 1).
    glm::mat3 m(glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 1, 1));
    glm::mat3 r = glm::orthonormalize3(m);
    for (int c = 0; c < 3; ++c)
        expectVec3(r[c], glm::mat3(1.0f)[c]);

    glm::mat4 m4(1.0f);
    // The w parts 7 and 9 are there to be reset to 0 and 1, while the translation must survive.
    m4[0] = glm::vec4(2, 0, 0, 7);
    m4[3] = glm::vec4(4, 5, 6, 9);
    glm::mat4 r4 = glm::orthonormalize3(m4);
    EXPECT_EQ(r4[0], glm::vec4(1, 0, 0, 0));
    EXPECT_EQ(r4[3], glm::vec4(4, 5, 6, 1));

    std::vector<glm::vec3> points{{1, -2, 3}, {-1, 5, 0}, {0, 0, 9}};
    // Bounds are taken per component, so lo mixes points: x and z from the second, y from the
    // first.
    auto [lo, hi] = glm::boundPoints(BV::Span<const glm::vec3>(points));
    expectVec3(lo, {-1, -2, 0});
    expectVec3(hi, {1, 5, 9});
    std::vector<glm::vec2> flat{{3, 1}, {-2, 4}};
    auto [lo2, hi2] = glm::boundPoints(BV::Span<const glm::vec2>(flat));
    EXPECT_EQ(lo2, glm::vec2(-2, 1));
    EXPECT_EQ(hi2, glm::vec2(3, 4));
    auto [emptyLo, emptyHi] = glm::boundPoints(BV::Span<const glm::vec3>());
    EXPECT_GT(emptyLo.x, emptyHi.x);  // empty bounds, nothing read
}

TEST(Glh, VectorConstructorsAndTransforms) {
    // The w of 2 is dropped; a division would give (1, 2, 3).
    EXPECT_EQ(glh::vec3(glh::vec4{2, 4, 6, 2}), glh::vec3(2, 4, 6));
    EXPECT_EQ(glh::vec3(glh::vec2{1, 2}), glh::vec3(1, 2, 0));
    EXPECT_EQ(glh::vec3(glh::vec2{1, 2}, 3), glh::vec3(1, 2, 3));
    EXPECT_EQ(glh::vec3(9, glh::vec2{1, 2}), glh::vec3(9, 1, 2));

    // Entries not set below are expected to be those of the identity. Indices are (row, column),
    // so x becomes 1 + 10 = 11; normalTransform leaves the translation out.
    glh::matrix4 m;
    m(0, 3) = 10;  // translation x
    m(1, 1) = 2;   // scale y
    m(3, 3) = 4;   // ignored: no division
    EXPECT_EQ(glh::vec3::transform({1, 1, 1}, m), glh::vec3(11, 2, 1));
    EXPECT_EQ(glh::vec3::normalTransform({1, 1, 1}, m), glh::vec3(1, 2, 1));

    glh::matrix3 upper;
    upper.set_value(m);
    EXPECT_EQ(upper(1, 1), 2);
    EXPECT_EQ(upper(0, 2), 0);
}

TEST(Glh, RotateMultipliesByQuaternionMatrixOnTheRight) {
    // Compare with glm for a normalised quaternion on a matrix with translation.
    glm::quat q = glm::angleAxis(glm::radians(30.0f), glm::normalize(glm::vec3(1, 2, 3)));
    glm::mat4 base = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)) * glm::scale(glm::mat4(1.0f), glm::vec3(2));
    glm::mat4 expected = base * glm::mat4_cast(q);

    glh::matrix4 m;
    // glm indexes [column][row] and glh (row, column), hence the swapped indices here and in the
    // comparison.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            m(r, c) = base[c][r];
    m.rotate({q.x, q.y, q.z, q.w});
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(m(r, c), expected[c][r], 1e-5f) << r << "," << c;
}

}  // namespace
