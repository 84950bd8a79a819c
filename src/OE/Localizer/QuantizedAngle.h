#pragma once
// An angle held in one unsigned byte, 256 steps per turn; differences wrap
// modulo 256.

#include <cstdint>

namespace OE {

template <class Storage, class Real>
struct QuantizedAngleRepresentation {
    QuantizedAngleRepresentation() = default;
    // Degrees, truncated to steps (a * 256 / 360) and kept modulo 256.
    explicit QuantizedAngleRepresentation(Real degrees)
        : value(static_cast<Storage>(static_cast<int>(degrees * 0.7111111))) {}
    static QuantizedAngleRepresentation FromSteps(Storage steps) {
        QuantizedAngleRepresentation angle;
        angle.value = steps;
        return angle;
    }

    Storage value = 0;
};

}  // namespace OE
