#pragma once
// Bounds the 3D regressors' readers put on counts from model files.

#include <cstdint>

namespace BV::Face3DLimits {

// Most expression or identity units of a face model.
inline constexpr std::uint64_t MAX_UNITS = 1u << 16;
// Most elements of one recurrent state tensor of a graph network.
inline constexpr std::int64_t MAX_STATE_ELEMENTS = 1 << 24;

}  // namespace BV::Face3DLimits
