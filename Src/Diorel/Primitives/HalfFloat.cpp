/*
 * Converts between 32-bit floats and two 16-bit codings by working on the bit patterns. Both
 * decoders share one magnitude helper and differ at exponent 31, which is infinity or NaN in one
 * coding and an ordinary number in the other. The encoders also round ties differently, so they
 * are not interchangeable.
 */
#include "Src/Diorel/Primitives/HalfFloat.h"

#include <bit>
#include <cmath>

namespace BV::Diorel::Primitives::HalfFloat {

namespace {
// Normal values are (1024 + mantissa) * 2^(exponent - 25): 0x3C00 has exponent 15 and mantissa 0,
// so 1024 * 2^-10 = 1. Exponent 0 has no implicit bit and counts steps of 2^-24.
float magnitude(uint32_t exponent, uint32_t mantissa) {
    if (exponent == 0)
        return std::ldexp(static_cast<float>(mantissa), -24);
    return std::ldexp(static_cast<float>(1024 + mantissa), static_cast<int>(exponent) - 25);
}
}  // namespace

float ieeeToFloat(uint16_t half) {
    const uint32_t exponent = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
    const float sign = (half & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 31)
        return mantissa ? std::nanf("") : sign * INFINITY;
    return sign * magnitude(exponent, mantissa);
}

uint16_t floatToIeee(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t absolute = bits & 0x7FFFFFFF;
    if (absolute > 0x7F800000)
        return sign | 0x7E00;  // NaN
    // This pattern is 65520, halfway between the largest half, 65504, and 65536.
    if (absolute >= 0x477FF000)
        return sign | 0x7C00;  // beyond the largest half: infinity
    if (absolute < 0x33000000)
        return sign;  // below half the smallest subnormal
    const int exponent = static_cast<int>(absolute >> 23) - 127;
    if (exponent < -14) {
        // Subnormal: the implicit bit joins the mantissa.
        const uint32_t mantissa = (absolute & 0x7FFFFF) | 0x800000;
        // The shift runs from 14 to 24. For 2^-25 it is 24, and the added half step rounds the
        // result up to 1, the smallest subnormal.
        const int shift = -exponent - 14 + 13;
        return sign | static_cast<uint16_t>((mantissa + (1u << (shift - 1))) >> shift);
    }
    // Adding before the fields are split lets a full mantissa carry into the exponent; 112 is the
    // bias difference, 127 - 15.
    const uint32_t rounded = absolute + 0x1000;  // half away from zero on the 13 dropped bits
    return sign | static_cast<uint16_t>(((rounded >> 23) - 112) << 10 | ((rounded >> 13) & 0x3FF));
}

float blendShapeToFloat(uint16_t half) {
    const float value = magnitude((half >> 10) & 0x1F, half & 0x3FF);
    return (half & 0x8000) ? -value : value;
}

uint16_t floatToBlendShape(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t absolute = bits & 0x7FFFFFFF;
    // From 131040 up, infinities and NaNs included, the result is pinned to 0x7FFF, which decodes
    // to 131008. Without this, rounding up from 0x7FFF would carry into the sign bit.
    if (absolute > 0x47FFEFFF)
        return sign | 0x7FFF;
    const float a = std::bit_cast<float>(absolute);
    if (a < std::ldexp(1.0f, -14)) {
        // Subnormal steps of 2^-24, nearest even; 1024 steps carry into the first normal.
        const float steps = std::nearbyint(std::ldexp(a, 24));
        return sign | static_cast<uint16_t>(steps);
    }
    const uint32_t exponent = (absolute >> 23) - 127 + 15;
    const uint32_t mantissa = absolute & 0x7FFFFF;
    uint32_t half = (exponent << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFF;
    // On an exact tie only an odd result moves up, and a carry out of the mantissa correctly gives
    // the next exponent.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half;
    return sign | static_cast<uint16_t>(half);
}

}  // namespace BV::Diorel::Primitives::HalfFloat
