#pragma once
// Size limits of the maps this system loads. The covisibility graph keeps two
// n x n tables over the keyframes, so the keyframe count is bounded where
// maps are read and where graphs are built.

#include <cstddef>

namespace OE::MapLimits {
constexpr std::size_t MAX_KEYFRAMES = 2048;
}  // namespace OE::MapLimits
