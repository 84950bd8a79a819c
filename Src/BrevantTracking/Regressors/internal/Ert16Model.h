#pragma once
// The ERT16 regressor's model as its two source files share it: the invariants checked
// when a model is read or built and the depth groups derived on reading. Its tests and
// fuzzer read the model here too.

#include <cstddef>
#include <vector>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/Ert16Regressor.h"

namespace BV::Detail {

Ert16Fields const& ert16Model(Ert16Regressor const& regressor);
// Whether the model keeps the invariants processing relies on (reported when not).
bool checkErt16Model(Ert16Regressor const& regressor);
// The leading runs of trees of depth 0 to 5.
std::vector<std::size_t> computeErt16DepthGroupEnds(std::vector<Ert16Tree> const& forest);

}  // namespace BV::Detail
