#pragma once
// The settings one hair visual lends to all its simulators. Stiffness-like
// values are per 1/30 s and scaled by the sub-step.

#include <glm/vec3.hpp>

#include <cstdint>

namespace BV::CoreSimulation::HairSimulation {

struct HairSimulationParam {
    float stretchStiff = 0.0f;
    float bendStiff = 0.0f;
    float twistStiff = 0.0f;
    float collapseStiff = 0.0f;
    float preserveStiff = 0.0f;
    float damp = 0.0f;
    float friction = 0.0f;
    glm::vec3 gravity{0.0f};
    std::int32_t frameRate = 30;
    bool stretchLimitEnable = false;
    bool headRepulsionEnable = false;
    float headRepulsionStiff = 0.0f;
    float headRepulsionOffset = 0.0f;
    float headRepulsionFriction = 0.0f;
    bool strandCollisionEnable = false;
    float strandCollisionStiff = 0.0f;
    float strandCollisionRadius = 0.0f;
    float strandCollisionFriction = 0.0f;
    bool windEnable = false;
    glm::vec3 windForce{0.0f};
};

}  // namespace BV::CoreSimulation::HairSimulation
