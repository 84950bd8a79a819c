#pragma once
// The builders' step from plain integers to a shape value, shared by the operation
// sources (and reached by their tests).

#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Node.h"

namespace BV::CG::Detail {

// A constant shape value holding `list`, in the graph of `inGraphOf`.
Node shapeConstant(Node const& inGraphOf, std::vector<int> const& list);

}  // namespace BV::CG::Detail
