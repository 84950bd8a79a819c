#pragma once
// Element type changes by value ("cast") or by bytes ("reinterpret"), and complex
// numbers built from and taken apart into real tensors.

#include "Src/BrevantTracking/ComputationGraph/Core/Node.h"

namespace BV::CG {

void registerCastingOperations();
void registerComplexNumbersOperations();

Node cast(Node const& x, std::uint32_t typeCode);
Node cast(Node const& x, Node const& like);
// Throws std::invalid_argument for a type without a size; sizes that do not divide stop.
Node reinterpret(Node const& x, std::uint32_t typeCode);
Node complex(Node const& re, Node const& im);
Node real(Node const& x);
Node imag(Node const& x);
Node conj(Node const& x);
Node absoluteSquare(Node const& x);
Node complexNorm(Node const& x);

}  // namespace BV::CG
