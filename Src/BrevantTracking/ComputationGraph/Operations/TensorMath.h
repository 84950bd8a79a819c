#pragma once
// Matrix products, the identity, filled tensors, the Cartesian product and the 2-D
// transpose (float elements; "fill" also complex).

#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Node.h"

namespace BV::CG {

void registerTensorMathOperations();

Node cartesianProduct(Node const& a, Node const& b, bool reverse);
// Both adjoint flags together are not supported: std::invalid_argument, no node.
Node dot(Node const& a, Node const& b, bool adjointA = false, bool adjointB = false);
Node fill(Node const& shape, Node const& value);
Node onesLike(Node const& x);
Node zerosLike(Node const& x);
Node transpose(Node const& x, std::vector<int> const& permutation);

}  // namespace BV::CG
