/*
 * Runs the hair simulation with one simulator per strand group, stored under the group's key. A
 * run starts with initSimulation, goes on with updateSimulation each step, and returns to rest
 * through resetSimulation; the getters read the simulated points back. Colliders are held weakly,
 * and expired ones are skipped. Their poses are refreshed before any simulator runs, so all groups
 * see the same collider movement.
 */
#include "Src/Diorel/Components/FaceVisuals/HairSimulationDriver.h"

#include <iterator>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

#include "Src/Common/Log.h"
#include "Src/CoreSimulation/HairSimulation/HairSimulator.h"
#include "Src/CoreSimulation/LevelsetCollider.h"
#include "Src/Diorel/Components/FaceVisuals/HairSimulationColliderComponent.h"

namespace BV::Diorel::Components {

using CoreSimulation::HairSimulation::HairSimulationParam;
using CoreSimulation::HairSimulation::HairSimulator;

// Nests the strands' placement in the visual's. Applying t.rotation after the matrix cancels the
// inverse and leaves visual rotation · visual scale · strand rotation · strand scale. For strands
// turned 90° about z and a visual scale of (2, 1, 1), the first three factors scale y by 2 instead
// of x.
CoreSimulation::Transform hairTransform(const HairPlacement& strands, const HairPlacement& visual, bool withScale) {
    CoreSimulation::Transform t;
    if (withScale) {
        const glm::mat4 rotation = glm::mat4_cast(strands.rotation);
        const glm::mat4 inverse = glm::mat4_cast(glm::inverse(strands.rotation));
        t.matrix =
            inverse * glm::scale(glm::mat4(1.0f), visual.scale) * rotation * glm::scale(glm::mat4(1.0f), strands.scale);
        t.position = visual.position + visual.rotation * (visual.scale * strands.position);
    } else {
        // The matrix keeps its default and the visual's scale is left out of the position too: a
        // strand offset of 1 stays 1 even under a visual scale of 2.
        t.position = visual.position + visual.rotation * strands.position;
    }
    t.rotation = visual.rotation * strands.rotation;
    return t;
}

// Gives each point a pair at x = −1 and x = 1, with the point's index as y. Two points give (−1,
// 0), (1, 0), (−1, 1), (1, 1); zero points give an empty list.
std::vector<glm::vec3> hairTemplateVertices(std::uint32_t points) {
    std::vector<glm::vec3> vertices;
    vertices.reserve(2 * static_cast<std::size_t>(points));
    for (std::uint32_t c = 0; c < points; ++c) {
        vertices.emplace_back(-1.0f, static_cast<float>(c), 0.0f);
        vertices.emplace_back(1.0f, static_cast<float>(c), 0.0f);
    }
    return vertices;
}

// Stretch limit, strand collision and wind start disabled, but the collision and wind values are
// filled in, so enabling them needs no further setup.
HairSimulationParam defaultHairSimulationParam() {
    HairSimulationParam p;
    p.stretchStiff = 600.0f;
    p.bendStiff = 600.0f;
    p.twistStiff = 300.0f;
    p.collapseStiff = 300.0f;
    p.preserveStiff = 0.1f;
    p.damp = 5.0f;
    p.friction = 0.2f;
    p.gravity = {0.0f, -1.0f, 0.0f};
    p.frameRate = 30;
    p.stretchLimitEnable = false;
    p.headRepulsionEnable = true;
    p.headRepulsionStiff = 5.0f;
    p.headRepulsionOffset = 1.0f;
    p.headRepulsionFriction = 1.0f;
    p.strandCollisionEnable = false;
    p.strandCollisionStiff = 1.0f;
    p.strandCollisionRadius = 2.0f;
    p.strandCollisionFriction = 1.0f;
    p.windEnable = false;
    p.windForce = {1.0f, 0.0f, 0.0f};
    return p;
}

HairSimulationDriver::HairSimulationDriver() : params_(defaultHairSimulationParam()) {}

// Defined where HairSimulator is complete, as the owning pointers must be able to delete it.
HairSimulationDriver::~HairSimulationDriver() = default;

// Needed before initSimulation can take up changed strands, because that call skips keys that
// already have a simulator.
void HairSimulationDriver::clear() { simulators_.clear(); }

void HairSimulationDriver::initSimulation(const HairStrandMap& strands, const Colliders& colliders,
                                          const CoreSimulation::Transform& transform) {
    for (const auto& weak : colliders) {
        if (auto collider = weak.lock()) {
            collider->resetTransform();
        }
    }
    for (const auto& [key, group] : strands) {
        // An existing simulator keeps its hair and state; neither the new strands nor the
        // transform reach it.
        if (simulators_.count(key) != 0) {
            continue;
        }
        auto simulator = std::make_unique<HairSimulator>(params_);
        simulator->setHair(group);
        simulator->reset(transform);
        // Stored only after hair and pose are set, so a throw in either leaves no half-prepared
        // simulator in the map.
        simulators_.emplace(key, std::move(simulator));
    }
}

void HairSimulationDriver::updateSimulation(const Colliders& colliders, const CoreSimulation::Transform& transform,
                                            float dt) {
    // Done once, outside the simulator loop, because a second updateTransform would erase the
    // movement between the poses. The raw pointers serve this call only, and the components must
    // stay alive until it ends.
    for (const auto& weak : colliders) {
        if (auto collider = weak.lock()) {
            collider->updateTransform();
            frameColliders_.push_back(&collider->get());
        }
    }
    for (auto& entry : simulators_) {
        HairSimulator& simulator = *entry.second;
        // The collider list is rebuilt for each run, so colliders that have expired since the last
        // step drop out. Colliders and motion must be in place before run.
        simulator.resetColliders();
        for (const auto* collider : frameColliders_) {
            simulator.addCollider(*collider);
        }
        simulator.setMotion(transform);
        simulator.run(dt);
    }
    frameColliders_.clear();
}

// Keeps the simulators and their hair and puts them and the colliders at their present poses,
// without movement carried over.
void HairSimulationDriver::resetSimulation(const Colliders& colliders, const CoreSimulation::Transform& transform) {
    for (const auto& weak : colliders) {
        if (auto collider = weak.lock()) {
            collider->resetTransform();
        }
    }
    for (auto& entry : simulators_) {
        entry.second->reset(transform);
    }
}

// Takes a position in the map's iteration order, not a key, and returns the key that the other
// getters expect. With keys 8 and 16 in that order, group 1 gives 16.
std::uint32_t HairSimulationDriver::getProcessedStrandPointCount(std::uint32_t group) const {
    if (group >= simulators_.size()) {
        throw std::out_of_range("hair strand group index out of range");
    }
    return std::next(simulators_.begin(), group)->first;
}

std::uint32_t HairSimulationDriver::getProcessedStrandCount(std::uint32_t key) const {
    return static_cast<std::uint32_t>(simulators_.at(key)->strandCount);
}

glm::vec3 HairSimulationDriver::getProcessedStrandPoint(std::uint32_t key, std::uint32_t strand,
                                                        std::uint32_t point) const {
    const HairSimulator& simulator = *simulators_.at(key);
    // Strands lie pointsPerStrand entries apart and consecutive points two apart: with 15 per
    // strand, point 3 of strand 2 is entry 36. The bounds check covers the whole array only, so
    // the caller must keep point within its strand.
    const std::size_t at = static_cast<std::size_t>(strand) * static_cast<std::size_t>(simulator.pointsPerStrand) +
                           2 * static_cast<std::size_t>(point);
    return simulator.newPositions.at(at);
}

}  // namespace BV::Diorel::Components
