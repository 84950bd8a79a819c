#pragma once
// Operations on shape values: void-typed nodes whose dimension list is an integer
// list (a shape, axes, a single integer). Every one but "reshape" is computed by its
// dimension rule alone, so it follows the actual tensors when run.

#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Node.h"

namespace BV::CG {

void registerShapingOperations();

Node axesRange(Node const& shape, int step);
Node broadcastAxes(Node const& a, Node const& b);
Node divideShapes(Node const& a, Node const& b);
Node interleaveShapes(Node const& a, Node const& b);
Node subtractShapes(Node const& a, Node const& b);
Node wrapAxes(Node const& axes, Node const& limits);
Node wrapEndAxes(Node const& ends, Node const& limits);
Node shape(Node const& x);
Node rank(Node const& x);
Node size(Node const& x);
Node reshape(Node const& x, std::vector<int> const& dimensions);
Node reshape(Node const& x, Node const& shape);
Node replaceDimensions(Node const& shape, Node const& axes, int value);
Node unsqueeze(Node const& x, int axis);
Node unsqueeze(Node const& x, Node const& axis);

}  // namespace BV::CG
