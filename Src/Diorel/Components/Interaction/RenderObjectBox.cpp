/*
 * Turns a provider's centre and half-size bounds into a min/max box and returns it only when both
 * corners are finite and ordered on all three axes.
 */
#include "Src/Diorel/Components/Interaction/RenderObjectBox.h"

#include <cmath>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/RenderObjectProvider.h"

namespace BV::Diorel::Components {

std::optional<RenderObjectBox> acquireRenderObjectBox(const BaseMeshVisual& visual) {
    const auto& renderMesh = visual.getRenderMesh();
    const auto& provider = renderMesh ? renderMesh->getProvider() : nullptr;
    if (!provider)
        return std::nullopt;
    const std::optional<Aabb> bounds = provider->acquireRenderObjectBounds();
    if (!bounds)
        return std::nullopt;
    const RenderObjectBox box{bounds->center - bounds->halfSize, bounds->center + bounds->halfSize};
    // A comparison with NaN is false, so the ordering test alone would let NaN through. Equal
    // corners pass, so a flat box is kept.
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(box.min[axis]) || !std::isfinite(box.max[axis]) || box.min[axis] > box.max[axis])
            return std::nullopt;
    return box;
}

}  // namespace BV::Diorel::Components
