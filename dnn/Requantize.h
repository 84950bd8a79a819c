#pragma once
// Fixed-point requantisation of 8-bit codes: a real multiplier split into a
// 32-bit multiplier and a shift, a saturating rounding doubling high multiply
// and a rounding right shift (ties away from zero).

#include <cmath>
#include <cstdint>
#include <limits>

namespace dnn {

struct FixedPointMultiplier {
    std::int32_t multiplier = 0;
    int leftShift = 0;
    int rightShift = 0;
};

inline FixedPointMultiplier splitMultiplier(double m) {
    FixedPointMultiplier out;
    if (m == 0.0)
        return out;
    int exponent = 0;
    const double fraction = std::frexp(m, &exponent);
    auto q = static_cast<std::int64_t>(std::nearbyint(fraction * 2147483648.0));
    if (q == (std::int64_t{1} << 31)) {
        q = std::int64_t{1} << 30;
        ++exponent;
    }
    if (exponent < -31) {
        exponent = 0;
        q = 0;
    }
    out.multiplier = static_cast<std::int32_t>(q);
    out.leftShift = exponent > 0 ? exponent : 0;
    out.rightShift = exponent <= 0 ? -exponent : 0;
    return out;
}

inline std::int32_t saturatingRoundingDoublingHighMul(std::int32_t a, std::int32_t b) {
    if (a == std::numeric_limits<std::int32_t>::min() && b == std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::max();
    std::int64_t p = std::int64_t{a} * std::int64_t{b};
    p += p >= 0 ? (std::int64_t{1} << 30) : (1 - (std::int64_t{1} << 30));
    return static_cast<std::int32_t>(p / (std::int64_t{1} << 31));
}

inline std::int32_t roundingRightShift(std::int32_t v, int shift) {
    if (shift <= 0)
        return v;
    if (shift > 31)
        return 0;
    const std::int32_t mask = static_cast<std::int32_t>((std::int64_t{1} << shift) - 1);
    const std::int32_t remainder = v & mask;
    const std::int32_t threshold = (mask >> 1) + (v < 0 ? 1 : 0);
    return (v >> shift) + (remainder > threshold ? 1 : 0);
}

inline std::uint8_t clampCode(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// x already has its zero point taken off.
inline std::uint8_t requantize(std::int32_t x, const FixedPointMultiplier& m, std::int32_t outputZeroPoint) {
    const auto shifted =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << (m.leftShift > 31 ? 31 : m.leftShift));
    const std::int32_t high = saturatingRoundingDoublingHighMul(shifted, m.multiplier);
    return clampCode(roundingRightShift(high, m.rightShift) + outputZeroPoint);
}

}  // namespace dnn
