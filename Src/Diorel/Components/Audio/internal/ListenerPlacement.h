#pragma once
// Where a sound component stands relative to the scene's listener: its world
// position in the listener's local frame, and the horizontal angle between its
// facing and the direction to the listener (0 facing it, π facing away).

#include <glm/vec3.hpp>

namespace BV::Diorel {
class Transform;
}

namespace BV::Diorel::Components {

struct ListenerPlacement {
    glm::vec3 position;
    float facingAngle;
};

ListenerPlacement placeRelativeToListener(const Transform& source, const Transform& listener);

}  // namespace BV::Diorel::Components
