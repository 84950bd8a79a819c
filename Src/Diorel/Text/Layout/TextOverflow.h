#pragma once
// How a text treats a rectangle it does not fit.

#include <cstdint>

namespace BV::Diorel::Infrastructure::TextOverflow {

enum class Vertical : uint8_t { Overflow = 0, Truncate = 1, Shrink = 2 };
enum class Horizontal : uint8_t { Overflow = 0, Truncate = 1, Wrap = 2, Shrink = 3 };

}  // namespace BV::Diorel::Infrastructure::TextOverflow
