#pragma once
// Random initialisers: normal, truncated normal and uniform tensors drawn from the
// run's generator. Never folded.

namespace BV::CG {
void registerNormalOperation();
void registerTruncatedNormalOperation();
void registerUniformOperation();
}  // namespace BV::CG
