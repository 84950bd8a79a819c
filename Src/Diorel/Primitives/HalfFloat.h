#pragma once
// The two 16-bit float codings meshes store: IEEE 754 binary16 (vertex attributes and
// vertex-cache positions) and the blend-shape coding, which has the binary16 layout but no
// special values (exponent 31 is an ordinary exponent).

#include <cstdint>

namespace BV::Diorel::Primitives::HalfFloat {

float ieeeToFloat(uint16_t half);
// Rounds half away from zero on the dropped bits; infinities and NaNs are kept.
uint16_t floatToIeee(float value);

float blendShapeToFloat(uint16_t half);
// Rounds to nearest, ties to even; saturates at 0x7FFF, flushes what is below the
// smallest subnormal to zero.
uint16_t floatToBlendShape(float value);

}  // namespace BV::Diorel::Primitives::HalfFloat
