/*
 * Gives every unit the first unit's render order while keeping its own in internalRenderOrder, and
 * swaps the two back afterwards.
 */
#include "Src/Diorel/Rendering/internal/RenderOrderMerge.h"

#include <utility>

namespace BV::Diorel::Rendering {

void mergeRenderOrders(std::vector<RenderUnit>& units) {
    if (units.empty())
        return;
    const std::int32_t first = units.front().renderOrder;
    // Orders 5, 2, 9 become 5, 5, 5. Merging twice without restoring would overwrite the saved
    // orders.
    for (RenderUnit& unit : units) {
        unit.internalRenderOrder = unit.renderOrder;
        unit.renderOrder = first;
    }
}

void restoreRenderOrders(std::vector<RenderUnit>& units) {
    for (RenderUnit& unit : units)
        std::swap(unit.renderOrder, unit.internalRenderOrder);
}

}  // namespace BV::Diorel::Rendering
