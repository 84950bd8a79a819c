#pragma once
// The space a visual's vertices are stored in (text forms in RenderingEnums.h).

#include <cstdint>

namespace BV::Diorel::Primitives {

enum class RenderingSpace : uint8_t { ObjectSpace = 1, WorldSpace = 2, ScreenSpace = 3, ScreenSpaceMV = 4 };

}  // namespace BV::Diorel::Primitives
