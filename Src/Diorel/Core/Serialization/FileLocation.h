#pragma once
// Location kinds of files named by scene data.

#include <cstdint>

namespace BV::Diorel::Serialization::FileLocation {
constexpr int32_t LENS_RELATIVE = 0;
constexpr int32_t ENGINE_RESOURCES = 1;
constexpr int32_t ABSOLUTE = 2;
}  // namespace BV::Diorel::Serialization::FileLocation
