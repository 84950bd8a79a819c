#pragma once
// Sums over axes and what is built from them: means, L2 norms, moments, batch means.
// Axes come as a list or as a shape-value node; a node of id -1 means all axes.

#include <utility>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Node.h"

namespace BV::CG {

void registerReductionOperations();

Node reduceSum(Node const& x, Node const& axes, bool keepDims = false);
Node reduceSum(Node const& x, std::vector<int> const& axes, bool keepDims = false);
Node reduceMean(Node const& x, Node const& axes, bool keepDims = false);
Node reduceMean(Node const& x, std::vector<int> const& axes, bool keepDims = false);
Node l2Norm(Node const& x, Node const& axes);
Node l2Norm(Node const& x, std::vector<int> const& axes);
// (mean, variance with divisor n - 1).
std::pair<Node, Node> reduceMoments(Node const& x, Node const& axes, bool keepDims = false);
std::pair<Node, Node> reduceMoments(Node const& x, std::vector<int> const& axes, bool keepDims = false);
Node batchMean(Node const& x);
Node reducedElementCount(Node const& x, Node const& axes);

}  // namespace BV::CG
