#pragma once
// Lets a list of render units sort as one group: every unit takes the first
// unit's render order and keeps its own aside, to be put back afterwards.

#include "Src/Diorel/Rendering/RenderUnit.h"

#include <vector>

namespace BV::Diorel::Rendering {

// Each unit's own order goes to its internal order; all take the first unit's order.
void mergeRenderOrders(std::vector<RenderUnit>& units);
// Exchanges each unit's render order and internal order.
void restoreRenderOrders(std::vector<RenderUnit>& units);

}  // namespace BV::Diorel::Rendering
