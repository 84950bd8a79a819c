#pragma once

#include <cstdint>

namespace BV {

// When the tracking manager makes its face tracker: 0 on first use, any other
// value in its constructor. The application passes 1.
enum class ResourcesInitMode : std::int32_t {};

}  // namespace BV
