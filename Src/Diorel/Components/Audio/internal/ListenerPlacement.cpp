/*
 * Takes the angle from the two directions flattened onto the XZ plane, and the position by
 * carrying the source's world position through the listener's inverse matrix.
 */
#include "Src/Diorel/Components/Audio/internal/ListenerPlacement.h"

#include <algorithm>
#include <cmath>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
constexpr float EPSILON = 1.1920929e-7f;
}

ListenerPlacement placeRelativeToListener(const Transform& source, const Transform& listener) {
    const glm::vec3 s = source.getWorldPosition();
    const glm::vec3 f = source.forward();
    const glm::vec3 l = listener.getWorldPosition();
    const float dx = l.x - s.x;
    const float dz = l.z - s.z;
    const float facingLength = std::sqrt(f.x * f.x + f.z * f.z);
    const float listenerDistance = std::sqrt(dx * dx + dz * dz);
    float angle = 0.0f;
    // A vertical facing, or a listener straight above or below, has no horizontal direction: the
    // angle stays 0 and nothing is divided by zero.
    if (facingLength >= EPSILON && listenerDistance >= EPSILON) {
        const float c = (f.x * dx + f.z * dz) / (listenerDistance * facingLength);
        // Rounding can push the cosine just past 1, where acos returns NaN.
        angle = std::acos(std::clamp(c, -1.0f, 1.0f));
    }
    // The w of 1 makes the matrix's translation count.
    const glm::vec4 local = listener.getInvertedMatrix() * glm::vec4(s, 1.0f);
    return {glm::vec3(local), angle};
}

}  // namespace BV::Diorel::Components
