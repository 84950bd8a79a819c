/*
 * Exercises the hair simulator through its public state. Each test fills a parameter object, hands
 * strands to setHair(), places them with reset(), then calls run() and compares positions,
 * velocities or the solved linear system with values worked out by hand or by a second method.
 * Strands of k input points become 2k - 1 simulated points, real ones at even indices and ghosts
 * between them. The first three points of a strand move with the head, so checks on free motion
 * start at index 3.
 */
#include "Src/CoreSimulation/HairSimulation/HairSimulator.h"
#include "Src/CoreSimulation/LevelsetCollider.h"

#include <Eigen/Dense>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace BV::CoreSimulation::HairSimulation {
namespace {

// Strands of k points hanging along −y from x = 0, 1, … spaced `gap` apart.
std::vector<std::vector<glm::vec3>> straightStrands(int count, int k, float gap = 1.0f) {
    std::vector<std::vector<glm::vec3>> strands(count);
    for (int s = 0; s < count; ++s) {
        for (int j = 0; j < k; ++j) {
            strands[s].emplace_back(static_cast<float>(s) * gap, -0.1f * static_cast<float>(j), 0.0f);
        }
    }
    return strands;
}

bool allFinite(const std::vector<glm::vec3>& points) {
    for (const auto& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return false;
        }
    }
    return true;
}

TEST(HairSimulator, SetUpPlacesPointsAndGhosts) {
    HairSimulationParam param;
    HairSimulator sim(param);
    std::vector<std::vector<glm::vec3>> strands(1);
    for (int j = 0; j < 6; ++j) {
        strands[0].emplace_back(static_cast<float>(j), 0.0f, 0.0f);
    }
    sim.setHair(strands);
    EXPECT_EQ(sim.pointsPerStrand, 11);
    EXPECT_FLOAT_EQ(sim.stiffnessScale, (4.0f / 18.0f) * (4.0f / 18.0f));
    Transform head;
    head.position = {0, 1, 0};
    sim.reset(head);
    for (int j = 0; j < 6; ++j) {
        // reset() alone moves the points to the head, before any run(): the y of 1 is the head's
        // offset.
        EXPECT_EQ(sim.newPositions[2 * j], glm::vec3(j, 1, 0));
    }
    // Segments 0, 2, 4 on their midpoints; 1 towards +z, 3 towards −z.
    const float lift = 0.8660254f;
    // On segments 1 and 3 the ghost is the apex of an equilateral triangle over a unit segment:
    // half way along and √3/2 ≈ 0.866 off it.
    const float expectedZ[5] = {0.0f, lift, 0.0f, -lift, 0.0f};
    for (int seg = 0; seg < 5; ++seg) {
        // restPositions does not take the head's offset, hence the expected y of 0 although the
        // head is at 1.
        const glm::vec3 g = sim.restPositions[2 * seg + 1];
        EXPECT_NEAR(g.x, static_cast<float>(seg) + 0.5f, 1e-5f) << seg;
        EXPECT_NEAR(g.y, 0.0f, 1e-6f);
        EXPECT_NEAR(g.z, expectedZ[seg], 1e-5f) << seg;
    }
    // The last argument counts simulated points, so 2 steps over the ghost and measures a real
    // segment.
    EXPECT_NEAR(sim.restLength(0, 0, 2), 1.0f, 1e-6f);
    // Unequal groups are refused and leave the hair as it was.
    sim.setHair({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}});
    // Accepting the three-point strand would have given 2·3 - 1 = 5.
    EXPECT_EQ(sim.pointsPerStrand, 11);
}

TEST(HairSimulator, SubStepCountsAndLag) {
    HairSimulationParam param;
    HairSimulator sim(param);
    sim.setHair(straightStrands(1, 4));
    sim.reset(Transform{});
    sim.run(1.0f / 30.0f);
    // The expected scale is 30 / frameRate throughout this test: 1 at 30, infinite at 0 and -6 at
    // -5.
    EXPECT_FLOAT_EQ(sim.stepScale, 1.0f);
    EXPECT_NEAR(sim.timeAccumulator, 0.0f, 1e-6f);

    sim.reset(Transform{});
    // Changed after the simulator was built, and the checks below need the new value, so the
    // simulator has to read the caller's object while it runs.
    param.gravity = {0, -1, 0};
    // Three calls add up to 0.03 s, less than the 1/30 s a sub-step needs, so the tip (index 6 of
    // 7 points) must not have moved yet.
    for (int call = 1; call <= 3; ++call) {
        sim.run(0.01f);
        EXPECT_EQ(sim.velocities[6].y, 0.0f) << call;
    }
    // The total of 0.04 s now covers one sub-step and about 0.0067 s stays for later.
    sim.run(0.01f);
    EXPECT_NEAR(sim.velocities[6].y, -1.0f, 1e-5f);
    EXPECT_NEAR(sim.timeAccumulator, 0.04f - 1.0f / 30.0f, 1e-5f);

    // Seven sub-steps due: four run, the accumulator empties and the head is 4h/dt along.
    sim.reset(Transform{});
    Transform target;
    target.position = {7, 0, 0};
    sim.setMotion(target);
    sim.run(7.0f / 30.0f);
    // Four sub-steps add -1 each. The -1 from the earlier run is not included because reset()
    // cleared it.
    EXPECT_NEAR(sim.velocities[6].y, -4.0f, 1e-4f);
    EXPECT_EQ(sim.timeAccumulator, 0.0f);
    // Four of the seven sub-steps take the head 4/7 of the way to x = 7.
    EXPECT_NEAR(sim.reachedTransform.position.x, 4.0f, 1e-4f);
    // Roots follow the head exactly.
    EXPECT_NEAR(glm::length(sim.newPositions[0] - glm::vec3(4, 0, 0)), 0.0f, 1e-4f);

    // Without a positive rate nothing runs and the time stays, but the step scale follows
    // the rate; the next positive rate sets it again before a sub-step uses it.
    const auto before = sim.newPositions;
    param.frameRate = 0;
    sim.run(1.0f);
    EXPECT_TRUE(std::isinf(sim.stepScale));
    param.frameRate = -5;
    sim.run(1.0f);
    EXPECT_NEAR(sim.stepScale, -6.0f, 1e-5f);
    EXPECT_EQ(sim.newPositions, before);
    EXPECT_EQ(sim.timeAccumulator, 2.0f);
    param.frameRate = 30;
    // Adds no time, but the two seconds kept by the calls above are enough for sub-steps to run,
    // now with a finite scale.
    sim.run(0.0f);
    EXPECT_FLOAT_EQ(sim.stepScale, 1.0f);
    EXPECT_TRUE(allFinite(sim.newPositions));
}

struct SingleForceCase {
    const char* name;
    float gravityY, friction, damp;
    int frameRate;
};

// Each case is built so that the free points share one vertical velocity, which lets a scalar
// recurrence predict them all.
TEST(HairSimulator, InertiaGravityFrictionAndDamping) {
    const SingleForceCase cases[] = {
        {"gravity", -1.0f, 0.0f, 0.0f, 30}, {"gravityAt60", -1.0f, 0.0f, 0.0f, 60}, {"friction", -1.0f, 0.5f, 0.0f, 30},
        {"damping", -1.0f, 0.0f, 2.0f, 60}, {"nothing", 0.0f, 0.0f, 0.0f, 30},
    };
    for (const auto& item : cases) {
        HairSimulationParam param;
        param.gravity = {0, item.gravityY, 0};
        param.friction = item.friction;
        param.damp = item.damp;
        param.frameRate = item.frameRate;
        HairSimulator sim(param);
        sim.setHair(straightStrands(2, 4));
        sim.reset(Transform{});
        const auto start = sim.newPositions;
        // Converts per-step amounts from the reference rate of 30: at 60 it is 0.5, so gravity of
        // -1 adds only -0.5 in a step.
        const float c = 30.0f / static_cast<float>(item.frameRate);
        const float delta = 0.25f * item.damp / c;
        const float phi = item.friction * c;
        float u = 0.0f;
        for (int step = 0; step < 3; ++step) {
            sim.run(1.0f / static_cast<float>(item.frameRate));
            // The implicit step solved for one point: damping weighs on both old and new velocity,
            // friction on the new one alone. For "friction" phi is 0.5, giving -1 / 1.5 = -0.667
            // and then -1.667 / 1.5 = -1.111. For "damping" delta is 1, giving -0.5 / 2 = -0.25
            // and then (-0.5 - 0.5) / 2 = -0.5.
            u = ((1.0f + delta) * u + item.gravityY * c) / (1.0f + delta + phi);
            for (int p = 3; p < sim.pointsPerStrand; ++p) {
                ASSERT_NEAR(sim.velocities[p].y, u, 1e-5f) << item.name << " step " << step;
                ASSERT_EQ(sim.velocities[p].x, 0.0f) << item.name;
            }
            // These points follow a head that stays still, so their velocity is exactly zero.
            for (int p = 0; p < 3; ++p) {
                ASSERT_EQ(sim.velocities[p], glm::vec3(0.0f)) << item.name;
            }
        }
        if (item.gravityY == 0.0f) {
            // Compared exactly: without a force not even rounding may shift the hair.
            EXPECT_EQ(sim.newPositions, start);
        }
    }
}

TEST(HairSimulator, SpringsAtRestAddNoForceAndStretchedOnesPull) {
    HairSimulationParam param;
    param.stretchStiff = 5.0f;
    param.bendStiff = 3.0f;
    param.twistStiff = 2.0f;
    param.collapseStiff = 1.0f;
    HairSimulator sim(param);
    sim.setHair(straightStrands(1, 5));
    sim.reset(Transform{});
    const auto start = sim.newPositions;
    sim.run(1.0f / 30.0f);
    for (size_t i = 0; i < start.size(); ++i) {
        EXPECT_NEAR(glm::length(sim.newPositions[i] - start[i]), 0.0f, 1e-5f) << i;
    }
    // Pull the tip out along the strand: it moves back towards its neighbour.
    const int tip = sim.pointsPerStrand - 1;
    // The edit goes into positions, the state the next run() has to start from. No gravity is set,
    // so the upward velocity expected below comes from the springs.
    sim.positions[tip].y -= 0.05f;
    sim.run(1.0f / 30.0f);
    EXPECT_GT(sim.velocities[tip].y, 0.0f);
}

TEST(HairSimulator, StrainLimitingKeepsRealSegmentsAtRestLength) {
    HairSimulationParam param;
    param.gravity = {0.3f, -3.0f, 0.5f};
    param.stretchLimitEnable = true;
    HairSimulator sim(param);
    sim.setHair(straightStrands(2, 6));
    sim.reset(Transform{});
    for (int frame = 0; frame < 5; ++frame) {
        sim.run(1.0f / 30.0f);
    }
    const int n = sim.pointsPerStrand;
    for (int s = 0; s < 2; ++s) {
        const glm::vec3* x = sim.newPositions.data() + s * n;
        // Starts at 4 because points 0 to 2 belong to the head. Each ghost k - 1 must end a full
        // rest length from both real neighbours, so the three distances form an equilateral
        // triangle.
        for (int k = 4; k < n; k += 2) {
            const float rest = sim.restLength(s, k - 2, 2);
            EXPECT_NEAR(glm::length(x[k] - x[k - 2]), rest, 1e-5f) << k;
            EXPECT_NEAR(glm::length(x[k - 1] - x[k - 2]), rest, 1e-5f) << k;
            EXPECT_NEAR(glm::length(x[k - 1] - x[k]), rest, 1e-5f) << k;
        }
    }
}

TEST(HairSimulator, StrandSolutionMatchesADenseFactorisation) {
    HairSimulationParam param;
    param.stretchStiff = 4.0f;
    param.bendStiff = 2.0f;
    param.twistStiff = 1.0f;
    param.collapseStiff = 0.5f;
    param.preserveStiff = 0.3f;
    param.damp = 0.4f;
    param.friction = 0.1f;
    param.gravity = {0, -1, 0};
    param.windEnable = true;
    param.windForce = {0.2f, 0.0f, 0.5f};
    HairSimulator sim(param);
    sim.setHair(straightStrands(1, 20));
    sim.reset(Transform{});
    Transform moved;
    moved.position = {0.2f, 0.1f, 0.0f};
    moved.rotation = glm::angleAxis(0.2f, glm::vec3(0, 0, 1));
    sim.setMotion(moved);
    // Two sub-steps, so the system inspected below also carries velocities from an earlier solve
    // as well as head motion.
    sim.run(2.0f / 30.0f);

    const Eigen::MatrixXf lower = Eigen::MatrixXf(sim.systemMatrix);
    // Only the lower triangle is read; the view mirrors it into the full symmetric matrix.
    const Eigen::MatrixXf dense = lower.selfadjointView<Eigen::Lower>();
    // Three unknowns per point, less nine for the three head points: 20 input points give 39
    // simulated ones and 108 rows.
    ASSERT_EQ(dense.rows(), 3 * sim.pointsPerStrand - 9);
    const Eigen::VectorXf expected = dense.ldlt().solve(sim.reducedRightHandSide);
    for (int q = 0; q < dense.rows(); ++q) {
        // The tolerance grows with the value and stays at least 1e-4 for entries near zero.
        EXPECT_NEAR(sim.reducedSolution[q], expected[q], 1e-4f * (1.0f + std::abs(expected[q]))) << q;
        // Unknown q belongs to point 3 + q / 3 and axis q % 3, so q = 4 is the y of point 4.
        EXPECT_EQ(sim.velocities[3 + q / 3][q % 3], sim.reducedSolution[q]);
    }
    // Strands hang and move under gravity and wind.
    EXPECT_LT(sim.velocities.back().y, 0.0f);
}

TEST(HairSimulator, NegativeSettingsAndFailedSolvesStayFinite) {
    HairSimulationParam param;
    param.stretchStiff = -50.0f;
    param.bendStiff = -50.0f;
    param.twistStiff = -50.0f;
    param.damp = -400.0f;
    param.friction = -3.0f;
    param.headRepulsionStiff = -10.0f;
    param.gravity = {0, -1, 0};
    HairSimulator sim(param);
    sim.setHair(straightStrands(2, 8));
    sim.reset(Transform{});
    for (int frame = 0; frame < 10; ++frame) {
        sim.run(1.0f / 30.0f);
        ASSERT_TRUE(allFinite(sim.velocities)) << frame;
        ASSERT_TRUE(allFinite(sim.newPositions)) << frame;
    }
    // Negative settings count as 0.
    HairSimulationParam zero;
    // Only gravity is copied, so the match also relies on the default of each setting made
    // negative above acting like 0.
    zero.gravity = param.gravity;
    HairSimulator reference(zero);
    reference.setHair(straightStrands(2, 8));
    reference.reset(Transform{});
    for (int frame = 0; frame < 10; ++frame) {
        reference.run(1.0f / 30.0f);
    }
    // Exact equality, since clamped settings must lead to the very same arithmetic.
    EXPECT_EQ(sim.newPositions, reference.newPositions);

    // A NaN in the state makes the factorisation fail: the previous velocities stay.
    HairSimulationParam plain;
    plain.stretchStiff = 1.0f;
    HairSimulator broken(plain);
    broken.setHair(straightStrands(1, 5));
    broken.reset(Transform{});
    // Point 5 is a free ghost, so the NaN reaches the solved system and not just the head points.
    broken.positions[5].x = std::nanf("");
    broken.run(1.0f / 30.0f);
    for (int p = 3; p < broken.pointsPerStrand; ++p) {
        // The previous velocities are the zeros left by reset(), as this was the first run.
        EXPECT_EQ(broken.velocities[p], glm::vec3(0.0f)) << p;
    }
}

TEST(HairSimulator, StrandsStayOutOfTheHeadCollider) {
    // A sphere of radius 1 under the strand roots, as an exact grid.
    LevelsetCollider head;
    // Fills the grid by hand instead of loading it: 41 nodes 0.1 apart from -2 put the last at +2
    // and node 20 at the centre, where the distance is -1.
    head.cellSize = 0.1f;
    head.gridSize = glm::ivec3(41);
    head.gridOrigin = glm::vec3(-2.0f);
    head.distances.resize(41 * 41 * 41);
    for (int z = 0; z < 41; ++z) {
        for (int y = 0; y < 41; ++y) {
            for (int x = 0; x < 41; ++x) {
                // Cells are stored with x running fastest, then y, then z.
                head.distances[x + 41 * (y + 41 * z)] = glm::length(head.gridOrigin + 0.1f * glm::vec3(x, y, z)) - 1.0f;
            }
        }
    }
    // The bounds enclose the sphere alone, while the grid reaches one unit further on each side.
    head.boundsMin = glm::vec3(-1.0f);
    head.boundsMax = glm::vec3(1.0f);

    HairSimulationParam param;
    param.gravity = {0, -0.5f, 0};
    param.stretchStiff = 20.0f;
    param.damp = 1.0f;
    param.stretchLimitEnable = true;
    param.headRepulsionEnable = true;
    param.headRepulsionStiff = 20.0f;
    param.headRepulsionOffset = 0.05f;
    param.strandCollisionEnable = true;
    param.strandCollisionStiff = 1.0f;
    param.strandCollisionRadius = 0.02f;
    HairSimulator sim(param);
    std::vector<std::vector<glm::vec3>> strands;
    for (int s = 0; s < 2; ++s) {
        std::vector<glm::vec3> strand;
        for (int j = 0; j < 10; ++j) {
            // Strands start level, just above the sphere, from x = 0.3 to 1.2. The tips overhang
            // its side at x = 1, which lets gravity pull them down past it.
            strand.emplace_back(0.3f + 0.1f * static_cast<float>(j), 1.05f, 0.05f * static_cast<float>(s));
        }
        strands.push_back(strand);
    }
    sim.setHair(strands);
    sim.reset(Transform{});
    for (int frame = 0; frame < 60; ++frame) {
        sim.resetColliders();
        sim.addCollider(head);
        sim.setMotion(Transform{});
        sim.run(1.0f / 30.0f);
    }
    ASSERT_TRUE(allFinite(sim.newPositions));
    float lowest = 10.0f;
    for (int s = 0; s < 2; ++s) {
        for (int k = 4; k < sim.pointsPerStrand; k += 2) {
            const glm::vec3 p = sim.newPositions[s * sim.pointsPerStrand + k];
            // Repulsion is a force and not a hard constraint, so real points may sink up to 0.05
            // below the surface.
            EXPECT_GT(glm::length(p), 1.0f - 0.05f) << s << " " << k;
            lowest = std::min(lowest, p.y);
        }
    }
    // The free ends have fallen over the side of the sphere.
    EXPECT_LT(lowest, 0.5f);
}

}  // namespace
}  // namespace BV::CoreSimulation::HairSimulation
