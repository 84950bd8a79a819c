#pragma once
// Tests make the shared random engine repeatable.

#include <cstdint>

#include "src/OE/ObjectTracker2D/Random/SharedRandomEngine.h"

namespace OE::Testing {

inline void reseedSharedRandomEngine(std::uint32_t seed) { sharedRandomEngine().seed(seed); }

}  // namespace OE::Testing
