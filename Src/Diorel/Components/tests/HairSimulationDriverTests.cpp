/*
 * Checks how strands are placed, grouped and moved by the hair simulation driver. hairTransform
 * combines the placements of the strands object and of the visual into one transform. The driver
 * takes strands keyed by points per strand, keeps one simulator per key, and gets the colliders
 * and the head transform again with each update or reset. Its results are read back point by
 * point, so the last test can compare positions with a sphere whose distance field it fills in
 * itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <glm/geometric.hpp>

#include "Src/CoreSimulation/LevelsetCollider.h"
#include "Src/Diorel/Components/FaceVisuals/HairSimulationColliderComponent.h"
#include "Src/Diorel/Components/FaceVisuals/HairSimulationDriver.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

namespace BV::Diorel::Components {
namespace {

// Neighbouring points lie 0.5 apart, so five points hang 2 units down from the root.
std::vector<glm::vec3> hanging(glm::vec3 root, int count) {
    std::vector<glm::vec3> points;
    for (int i = 0; i < count; ++i) {
        points.push_back(root + glm::vec3(0.0f, -0.5f * static_cast<float>(i), 0.0f));
    }
    return points;
}

TEST(HairSimulationDriver, TransformPlacesTheStrandsUnderTheVisual) {
    HairPlacement strands;
    strands.position = {1, 0, 0};
    strands.rotation = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
    strands.scale = {1, 2, 1};
    HairPlacement visual;
    visual.position = {0, 0, 3};
    visual.rotation = glm::angleAxis(1.0f, glm::vec3(0, 0, 1));
    // The visual's scale is uniform and so commutes with the strands' rotation, which lets the
    // combined result stay a plain position, rotation and scale.
    visual.scale = glm::vec3(2.0f);
    const glm::vec3 p(0.3f, -0.7f, 0.2f);
    for (const bool withScale : {false, true}) {
        const CoreSimulation::Transform t = hairTransform(strands, visual, withScale);
        const glm::vec3 placed = CoreSimulation::apply(t.affineMap(), p);
        // Without scale both factors drop out, the strands' own as well as the visual's.
        const glm::vec3 sv = withScale ? visual.scale : glm::vec3(1.0f);
        const glm::vec3 ss = withScale ? strands.scale : glm::vec3(1.0f);
        const glm::vec3 expected =
            visual.position + visual.rotation * (sv * (strands.position + strands.rotation * (ss * p)));
        EXPECT_NEAR(glm::length(placed - expected), 0.0f, 1e-5f) << withScale;
    }
    // A visual scaled by 2 doubles the strands object's offset from core version 99.
    EXPECT_EQ(hairTransform(strands, HairPlacement{{}, {1, 0, 0, 0}, glm::vec3(2.0f)}, true).position,
              glm::vec3(2, 0, 0));
    EXPECT_EQ(hairTransform(strands, HairPlacement{{}, {1, 0, 0, 0}, glm::vec3(2.0f)}, false).position,
              glm::vec3(1, 0, 0));
}

TEST(HairSimulationDriver, OneSimulatorPerGroupWithTheirTemplate) {
    HairStrandMap strands;
    strands[9] = {hanging({0, 0, 0}, 9)};
    strands[5] = {hanging({1, 0, 0}, 5), hanging({2, 0, 0}, 5)};
    HairSimulationDriver driver;
    driver.initSimulation(strands, {}, CoreSimulation::Transform{});
    ASSERT_EQ(driver.getProcessedStrandGroupCount(), 2u);
    // This call takes the group's index, in ascending order of point count whatever the order of
    // insertion, whereas getProcessedStrandCount and getProcessedStrandPoint take the point count
    // itself as key.
    EXPECT_EQ(driver.getProcessedStrandPointCount(0), 5u);
    EXPECT_EQ(driver.getProcessedStrandPointCount(1), 9u);
    EXPECT_EQ(driver.getProcessedStrandCount(5), 2u);
    // Group 5, strand 1, point 4: root (2, 0, 0) and four steps of 0.5 down.
    EXPECT_EQ(driver.getProcessedStrandPoint(5, 1, 4), glm::vec3(2, -2, 0));
    EXPECT_THROW(driver.getProcessedStrandCount(7), std::out_of_range);
    // The last key of the ordered map is the longest strand, 9 points here. The template has two
    // vertices per point, at x = -1 and x = 1, with the point's index as y, so the last pair has y
    // = 8.
    const auto vertices = hairTemplateVertices(strands.rbegin()->first);
    ASSERT_EQ(vertices.size(), 18u);
    EXPECT_EQ(vertices[16], glm::vec3(-1, 8, 0));
    EXPECT_EQ(vertices[17], glm::vec3(1, 8, 0));

    HairSimulationDriver empty;
    empty.initSimulation({}, {}, CoreSimulation::Transform{});
    EXPECT_EQ(empty.getProcessedStrandGroupCount(), 0u);
    EXPECT_TRUE(hairTemplateVertices(0).empty());

    // A resampled group that no usable strand reached still gets its simulator, with no strands.
    HairSimulationDriver hollow;
    hollow.initSimulation(HairStrandMap{{7, {}}}, {}, CoreSimulation::Transform{});
    ASSERT_EQ(hollow.getProcessedStrandGroupCount(), 1u);
    EXPECT_EQ(hollow.getProcessedStrandPointCount(0), 7u);
    EXPECT_EQ(hollow.getProcessedStrandCount(7), 0u);
    // Both calls must get through a group with no strands and leave it in place.
    hollow.updateSimulation({}, CoreSimulation::Transform{}, 1.0f / 30.0f);
    hollow.resetSimulation({}, CoreSimulation::Transform{});
    EXPECT_EQ(hollow.getProcessedStrandCount(7), 0u);
}

TEST(HairSimulationDriver, StrandsFallFollowTheHeadAndStayOutOfTheCollider) {
    auto scene = Testing::makeScene();
    auto head = scene->addSceneObject("head");
    auto collider = std::dynamic_pointer_cast<HairSimulationColliderComponent>(
        head->createComponent(std::string(HairSimulationColliderComponent::typeNameString)));
    // A unit sphere as the exact signed distance.
    auto& grid = const_cast<CoreSimulation::LevelsetCollider&>(collider->get());
    grid.cellSize = 0.1f;
    // 41 samples spaced 0.1 apart run from -2 to 2 on each axis, which leaves a margin of 1 around
    // the sphere.
    grid.gridSize = glm::ivec3(41);
    grid.gridOrigin = glm::vec3(-2.0f);
    grid.distances.resize(41 * 41 * 41);
    for (int z = 0; z < 41; ++z) {
        for (int y = 0; y < 41; ++y) {
            for (int x = 0; x < 41; ++x) {
                // x varies fastest, then y, then z; the values are negative inside the sphere.
                grid.distances[x + 41 * (y + 41 * z)] = glm::length(grid.gridOrigin + 0.1f * glm::vec3(x, y, z)) - 1.0f;
            }
        }
    }
    grid.boundsMin = glm::vec3(-1.0f);
    grid.boundsMax = glm::vec3(1.0f);
    auto gone = std::dynamic_pointer_cast<HairSimulationColliderComponent>(
        head->createComponent(std::string(HairSimulationColliderComponent::typeNameString)));
    // The second entry is an empty weak pointer, so initialising, updating and resetting all have
    // to cope with a collider that cannot be locked.
    HairSimulationDriver::Colliders colliders{collider, std::weak_ptr<HairSimulationColliderComponent>()};

    // A fan of strands from the top of the sphere outwards.
    HairStrandMap strands;
    for (int s = 0; s < 6; ++s) {
        // Steps of 60 degrees spread the six strands over the full circle.
        const float angle = static_cast<float>(s) * 1.0471976f;
        const glm::vec3 out(std::cos(angle), 0.0f, std::sin(angle));
        std::vector<glm::vec3> strand;
        for (int j = 0; j < 8; ++j) {
            // Roots start 0.02 above the surface and the strands reach 7 * 0.15 = 1.05 outwards,
            // so their tips have room to drop beside the sphere.
            strand.push_back(glm::vec3(0, 1.02f, 0) + 0.15f * static_cast<float>(j) * out);
        }
        strands[8].push_back(strand);
    }
    HairSimulationDriver driver;
    // Held by reference, so the write to gravity near the end of the test goes to the driver's own
    // settings.
    auto& params = driver.params();
    params.headRepulsionOffset = 0.1f;
    params.headRepulsionStiff = 50.0f;
    params.stretchLimitEnable = true;
    params.preserveStiff = 0.0f;
    driver.initSimulation(strands, colliders, CoreSimulation::Transform{});
    const glm::vec3 tipBefore = driver.getProcessedStrandPoint(8, 0, 7);
    // 45 frames of 1/30 second make 1.5 seconds of motion.
    for (int frame = 0; frame < 45; ++frame) {
        driver.updateSimulation(colliders, CoreSimulation::Transform{}, 1.0f / 30.0f);
    }
    const glm::vec3 tipAfter = driver.getProcessedStrandPoint(8, 0, 7);
    EXPECT_LT(tipAfter.y, tipBefore.y - 0.1f);
    for (std::uint32_t s = 0; s < 6; ++s) {
        // The first two points of each strand are left out of the check.
        for (std::uint32_t j = 2; j < 8; ++j) {
            const glm::vec3 p = driver.getProcessedStrandPoint(8, s, j);
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
            // Points may sink into the sphere by less than the repulsion offset, so with 0.1 the
            // limit is a distance of 0.9 from the centre.
            EXPECT_GT(glm::length(p), 1.0f - params.headRepulsionOffset) << s << " " << j;
        }
    }

    // Moving the head carries the roots along exactly.
    head->getTransform()->setLocalPosition({0.5f, 0.0f, 0.0f});
    CoreSimulation::Transform moved;
    // The strands follow this transform while the collider follows its owner object, so both have
    // to be moved by the same amount.
    moved.position = {0.5f, 0.0f, 0.0f};
    for (int frame = 0; frame < 3; ++frame) {
        driver.updateSimulation(colliders, moved, 1.0f / 30.0f);
    }
    EXPECT_NEAR(glm::length(driver.getProcessedStrandPoint(8, 0, 0) - glm::vec3(0.5f, 1.02f, 0.0f)), 0.0f, 1e-4f);
    // The test never updates the collider itself; updateSimulation has brought its transform up to
    // date.
    EXPECT_EQ(collider->get().currentTransform.position, glm::vec3(0.5f, 0.0f, 0.0f));

    // Gravity changed through the shared record reaches the next step; reset restores the rest shape.
    params.gravity = {0.0f, 0.0f, 0.0f};
    driver.resetSimulation(colliders, moved);
    // The comparison can be exact because the moved transform has no rotation or scale: the tip is
    // its starting point plus the shift.
    EXPECT_EQ(driver.getProcessedStrandPoint(8, 0, 7), strands[8][0][7] + moved.position);
}

}  // namespace
}  // namespace BV::Diorel::Components
