/*
 * Builds small strand sets by hand and checks the ribbon mesh that buildHairFallbackGeometry makes
 * of them. Strand maps are keyed by points per strand; neighbour maps share that key and hold two
 * strand indices per strand, with -1 for none. Each strand yields its guide ribbon, then its
 * single and multi instances, and each point gives a left and a right vertex, so the tests find a
 * vertex by arithmetic on those counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Src/Common/Exceptions.h"
#include <glm/geometric.hpp>

#include "Src/Diorel/Components/FaceVisuals/HairFallbackGeometry.h"

namespace BV::Diorel::Components {
namespace {

// Points run down from y = 0 in steps of 1: strandAt(5, 3) gives (5, 0, 0), (5, -1, 0) and (5, -2,
// 0).
std::vector<glm::vec3> strandAt(float x, int count) {
    std::vector<glm::vec3> points;
    for (int i = 0; i < count; ++i) {
        points.emplace_back(x, -static_cast<float>(i), 0.0f);
    }
    return points;
}

TEST(HairFallbackGeometry, CountsVerticesAndTriangles) {
    HairStrandMap strands;
    strands[3] = {strandAt(0, 3), strandAt(5, 3)};
    HairStrandNeighbourMap neighbours;
    neighbours[3] = {{1, -1}, {-1, -1}};
    HairInterpolationSettings settings;
    settings.singleInstanceCount = 1;
    settings.multiInstanceCount = 1;
    const auto mesh = buildHairFallbackGeometry(strands, neighbours, settings);
    // 2 strands * 3 ribbons * 3 points * 2 sides is 36 vertices. Each ribbon has 2 segments of 2
    // triangles, so 24 triangles use 72 indices and the last 18 of the 90 stay zero.
    EXPECT_EQ(mesh.positions.size(), 36u);
    EXPECT_EQ(mesh.indices.size(), 90u);
    EXPECT_EQ(mesh.triangleCount, 24u);
    for (size_t k = 72; k < 90; ++k) {
        EXPECT_EQ(mesh.indices[k], 0) << k;
    }
    // First ribbon quad of the guide: (L, L + 2, R), (R + 2, R, L + 2).
    EXPECT_EQ(std::vector<std::uint16_t>(mesh.indices.begin(), mesh.indices.begin() + 6),
              (std::vector<std::uint16_t>{0, 2, 1, 3, 1, 2}));
    // Guide of strand 0, then its single and multi instances, then strand 1.
    EXPECT_EQ(mesh.strandProperties[0], glm::vec3(1, 0, 0));
    EXPECT_EQ(mesh.strandProperties[1], glm::vec3(-1, 0, 0));
    EXPECT_EQ(mesh.strandProperties[3], glm::vec3(-1, 0.5f, 0));
    EXPECT_EQ(mesh.strandProperties[6].z, 1.0f);
    EXPECT_EQ(mesh.strandProperties[12].z, 2.0f);
    // Strand 1 has no neighbours: its multi instance is made as a single one.
    EXPECT_EQ(mesh.strandProperties[18 + 12].z, 1.0f);
    EXPECT_EQ(mesh.texture0[5], glm::vec2(1.0f, 0.0f));
    EXPECT_EQ(mesh.positionsPrevious[0], glm::vec3(0.0f));
    // Vertex 4 is at the tip (0, -2, 0), so zero here means that a missing next point is stored as
    // a zero vector, not as the tip repeated.
    EXPECT_EQ(mesh.positionsNext[4], glm::vec3(0.0f));
    EXPECT_EQ(mesh.positionsNext[0], glm::vec3(0, -1, 0));
    // The multi instance of strand 0 lies between it and its neighbour.
    EXPECT_GT(mesh.positions[12].x, 0.0f);
    EXPECT_LT(mesh.positions[12].x, 5.0f);

    const auto again = buildHairFallbackGeometry(strands, neighbours, settings);
    EXPECT_EQ(std::memcmp(again.positions.data(), mesh.positions.data(), mesh.positions.size() * sizeof(glm::vec3)), 0);
    EXPECT_EQ(again.indices, mesh.indices);

    settings.legacyStrandPosition = true;
    const auto legacy = buildHairFallbackGeometry(strands, neighbours, settings);
    // Legacy values do not rise along the strand: points 0, 1 and 2 get 1, 0 and 2.
    EXPECT_EQ(legacy.strandProperties[0].y, 1.0f);
    EXPECT_EQ(legacy.strandProperties[2].y, 0.0f);
    EXPECT_EQ(legacy.strandProperties[4].y, 2.0f);
    EXPECT_EQ(legacy.texture0[2].y, 0.5f);
}

TEST(HairFallbackGeometry, RefusesMoreVerticesThanSixteenBitIndicesHold) {
    HairStrandMap strands;
    for (int s = 0; s < 1000; ++s) {
        strands[11].push_back(strandAt(static_cast<float>(s), 11));
    }
    HairInterpolationSettings settings;
    // 1000 strands * 11 points * 2 sides is 22000, guides alone. Two single instances per strand
    // triple it to 66000, past the limit of 65535.
    EXPECT_EQ(buildHairFallbackGeometry(strands, {}, settings).positions.size(), 22000u);
    settings.singleInstanceCount = 2;
    try {
        buildHairFallbackGeometry(strands, {}, settings);
        ADD_FAILURE() << "accepted";
    } catch (const Diorel::LensSideException& e) {
        EXPECT_NE(std::string(e.what()).find("[Diorel] [Diorel][HairVisual] Hair fallback mesh does not support more "
                                             "than 65535 vertices due to hardware limits. Decrease instance count in "
                                             "HairVisual component.\n"),
                  std::string::npos)
            << e.what();
    }
    // No strands: an empty mesh, not a wrapped index count.
    const auto empty = buildHairFallbackGeometry({}, {}, settings);
    EXPECT_TRUE(empty.positions.empty());
    EXPECT_TRUE(empty.indices.empty());
}

TEST(HairFallbackGeometry, InstanceOffsetsFollowTheirRules) {
    HairStrandMap strands;
    strands[3] = {strandAt(0, 3)};
    struct Case {
        float aberration;
        float rootSpread, tipSpread;
    };
    for (const Case item : {Case{-1.0f, 0.5f, 0.0f}, Case{1.0f, 0.5f, 1.5f}, Case{0.0f, 0.5f, 0.5f}}) {
        HairInterpolationSettings settings;
        settings.singleInstanceCount = 1;
        settings.bunchAberration = item.aberration;
        const auto mesh = buildHairFallbackGeometry(strands, {}, settings);
        // With 3 points a ribbon takes 6 vertices, so 6 and 10 are the root and tip of the
        // instance, and 0 and 4 those of its guide.
        const glm::vec3 rootOffset = mesh.positions[6] - mesh.positions[0];
        const glm::vec3 tipOffset = mesh.positions[10] - mesh.positions[4];
        // The same random direction, scaled by the spread at each end.
        const glm::vec3 direction = rootOffset / item.rootSpread;
        EXPECT_NEAR(glm::length(tipOffset - direction * item.tipSpread), 0.0f, 1e-5f) << item.aberration;
        EXPECT_LE(std::abs(direction.x), 1.0f);
    }
    // Only a second neighbour: the blend toward it is r1, with no noise.
    HairStrandMap pair;
    pair[3] = {strandAt(0, 3), strandAt(4, 3)};
    HairStrandNeighbourMap neighbours;
    neighbours[3] = {{-1, 1}, {-1, -1}};
    HairInterpolationSettings settings;
    settings.multiInstanceCount = 1;
    const auto mesh = buildHairFallbackGeometry(pair, neighbours, settings);
    const float x = 1.0f / 4.0f;  // id 1 of S·I = 4
    const float r1 = std::sin(12.9898f * x + 78.233f * x) * 43758.547f;
    // Subtracting the floor keeps the blend in [0, 1) although the sine is negative here; 4 is the
    // distance between the strands. The sum must be done in float: one rounding step in the sine
    // grows by 43758.547 and would exceed the tolerance.
    const float expected = 4.0f * (r1 - std::floor(r1));
    for (int point = 0; point < 3; ++point) {
        EXPECT_NEAR(mesh.positions[6 + 2 * point].x, expected, 1e-4f) << point;
        EXPECT_EQ(mesh.strandProperties[6 + 2 * point].z, 2.0f);
    }
}

}  // namespace
}  // namespace BV::Diorel::Components
