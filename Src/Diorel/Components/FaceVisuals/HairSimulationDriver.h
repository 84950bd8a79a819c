#pragma once
// Runs one hair simulator per strand group of a hair visual: places them with the
// visual and its strands object, hands them the colliders every frame and
// exposes the simulated guide points.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "Src/CoreSimulation/Collider.h"
#include "Src/CoreSimulation/HairSimulation/HairSimulationParam.h"
#include "Src/CoreSimulation/Transform.h"
#include "Src/Diorel/Components/FaceVisuals/HairStrands.h"

namespace BV::CoreSimulation::HairSimulation {
class HairSimulator;
}

namespace BV::Diorel::Components {

class HairSimulationColliderComponent;

struct HairPlacement {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

// The strands object placed as a child of the visual's object; scales count from
// core version 99 on.
CoreSimulation::Transform hairTransform(const HairPlacement& strands, const HairPlacement& visual, bool withScale);

// Two vertices (−1, c, 0), (1, c, 0) per point index c < `points`.
std::vector<glm::vec3> hairTemplateVertices(std::uint32_t points);

// The visual's simulation defaults.
CoreSimulation::HairSimulation::HairSimulationParam defaultHairSimulationParam();

class HairSimulationDriver {
public:
    using Colliders = std::vector<std::weak_ptr<HairSimulationColliderComponent>>;

    HairSimulationDriver();
    ~HairSimulationDriver();
    HairSimulationDriver(const HairSimulationDriver&) = delete;
    HairSimulationDriver& operator=(const HairSimulationDriver&) = delete;

    // Every simulator refers to this record: changes reach them at their next step.
    CoreSimulation::HairSimulation::HairSimulationParam& params() { return params_; }

    void clear();
    void initSimulation(const HairStrandMap& strands, const Colliders& colliders,
                        const CoreSimulation::Transform& transform);
    void updateSimulation(const Colliders& colliders, const CoreSimulation::Transform& transform, float dt);
    void resetSimulation(const Colliders& colliders, const CoreSimulation::Transform& transform);

    std::uint32_t getProcessedStrandGroupCount() const { return static_cast<std::uint32_t>(simulators_.size()); }
    std::uint32_t getProcessedStrandPointCount(std::uint32_t group) const;
    // Throw std::out_of_range for a group without simulator.
    std::uint32_t getProcessedStrandCount(std::uint32_t key) const;
    glm::vec3 getProcessedStrandPoint(std::uint32_t key, std::uint32_t strand, std::uint32_t point) const;

private:
    CoreSimulation::HairSimulation::HairSimulationParam params_;
    // Declared after the parameters they refer to, so destroyed first.
    std::map<std::uint32_t, std::unique_ptr<CoreSimulation::HairSimulation::HairSimulator>> simulators_;
    std::vector<const CoreSimulation::Collider*> frameColliders_;
};

}  // namespace BV::Diorel::Components
