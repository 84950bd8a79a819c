#pragma once
// A mesh visual's local bounds as the renderer has them: the box of its render object,
// acquired with loading. Providers may set that box apart from their mesh's (a vertex-cache
// mesh follows its animation, the world mesh covers the tracked meshes), so the touch and
// manipulate components measure what is drawn.

#include <optional>

#include <glm/vec3.hpp>

namespace BV::Diorel::Components {

class BaseMeshVisual;

struct RenderObjectBox {
    glm::vec3 min;
    glm::vec3 max;
};

// None without a render mesh or a loaded render object, and for a box that is empty or not
// finite, which would overflow a projection into inf and NaN. A provider that reports itself
// loaded without a render object throws.
std::optional<RenderObjectBox> acquireRenderObjectBox(const BaseMeshVisual& visual);

}  // namespace BV::Diorel::Components
