#pragma once
// What the hair simulator asks of a rigid body: whether a sphere touches it.

#include "Src/CoreSimulation/Transform.h"

#include <glm/vec3.hpp>

namespace BV::CoreSimulation {

class Collider {
public:
    virtual ~Collider() = default;
    // `point` is in the collider's frame. Depth and normal are set only when true.
    virtual bool checkCollision(const glm::vec3& point, float radius, float& depth, glm::vec3& normal) const = 0;

    glm::vec3 scale{1.0f};
    glm::vec3 offset{0.0f};
    // Written by the owner every frame; the simulator reads both.
    Transform previousTransform;
    Transform currentTransform;
};

}  // namespace BV::CoreSimulation
