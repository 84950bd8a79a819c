/*
 * Selects the liquify visuals that would have a visible effect for a camera. Tests on state,
 * radius, intensity and facing come first, and the frustum test on the placed square comes last.
 */
#include "Src/Diorel/SceneRendering/Visuals/internal/LiquifyVisualHandler.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "Src/Common/Geometry/Aabb.h"
#include "Src/Common/Geometry/Frustum.h"
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Rendering/FlatContent.h"

namespace BV::Diorel::Rendering::LiquifyVisualHandler {

FlatVisualId* checkVisibilities(const FlatContent& content, std::span<const FlatVisualId> visuals,
                                const Frustum& frustum, const glm::vec3& cameraAxis, FlatVisualId* out) {
    for (FlatVisualId id : visuals) {
        const FlatVisualSrc& captured = content.getSrc().visuals.at(id.index());
        const auto* liquify = dynamic_cast<const Components::LiquifyVisual*>(captured.visual);
        if (!liquify || liquify->isDestroyed() || !liquify->isEnabled())
            continue;
        const float radius = liquify->getRadius();
        if (std::abs(radius) < MIN_RADIUS)
            continue;
        if (std::abs(liquify->getIntensity() - 1.0f) <= NEUTRAL_INTENSITY_TOLERANCE)
            continue;
        // Column 2 is the visual's Z axis in world space; it is dropped when it points against
        // cameraAxis, while a perpendicular one, with a dot product of 0, stays.
        if (glm::dot(cameraAxis, glm::vec3(captured.worldMatrix[2])) < 0.0f)
            continue;
        Aabb square;
        // The square has one corner at the local origin: radius 2 covers 0 to 2, and radius -2
        // covers -2 to 0, with abs keeping the half size positive.
        square.center = glm::vec3(radius * 0.5f, radius * 0.5f, 0.0f);
        square.halfSize = glm::vec3(std::abs(radius) * 0.5f, std::abs(radius) * 0.5f, 0.0f);
        if (!frustum.isTransformedAABBInside(square, captured.worldMatrix))
            continue;
        *out++ = id;
    }
    return out;
}

}  // namespace BV::Diorel::Rendering::LiquifyVisualHandler
