#pragma once
// The highest Core ML model specification version a system executes; the
// converter chooses between native and custom layers by it.

#include <cstdint>

namespace ZavaVid {

enum class CoreMLVersion : std::uint8_t {
    CoreMLSpecNone = 0,
    CoreMLSpecV1 = 1,
    CoreMLSpecV2 = 2,
    CoreMLSpecV3 = 3,
    CoreMLSpecV4 = 4,
};

}  // namespace ZavaVid
