#pragma once
// Concatenation, gathering along an axis, padding, slicing and tiling.

#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Node.h"

namespace BV::CG {

void registerSlicingAndJoiningOperations();

// An empty list gives the invalid node.
Node concat(std::vector<Node> const& nodes, int axis);
Node gather(Node const& data, Node const& indices, int axis);
Node gather(Node const& data, Node const& indices, Node const& axis);
// A value node of id -1 pads with zeros.
Node pad(Node const& x, Node const& before, Node const& after, Node const& value);
Node scatter(Node const& a, Node const& b, Node const& c, Node const& d);
Node slice(Node const& x, std::vector<int> const& begins, std::vector<int> const& ends);
Node slice(Node const& x, Node const& begins, Node const& ends);
Node tile(Node const& x, std::vector<int> const& repeats);
Node tile(Node const& x, Node const& repeats);

}  // namespace BV::CG
