#pragma once
// Shape arithmetic shared by the tensor-math functions. Script shapes are floats: counts
// truncate toward zero, and what no count can mean (negative, NaN, past the range) is
// clamped so that no product wraps around and no conversion is undefined.
#include <cmath>
#include <cstdint>
#include <limits>

#include <glm/glm.hpp>

namespace BV::Diorel::Features::NN::Common::TensorShape {

// u(): unsigned count; negative and NaN give 0, huge values saturate.
inline std::uint64_t count(float value) {
    if (!(value > 0.0f))
        return 0;
    if (value >= 18446744073709551616.0f)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// int(): loop bound; NaN gives 0, values past the range saturate.
inline std::int32_t bound(float value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

inline std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a == 0 || b == 0)
        return 0;
    if (a > std::numeric_limits<std::uint64_t>::max() / b)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// u(x)*u(y)*u(z), saturating.
inline std::uint64_t elementCount(const glm::vec3& shape) {
    return saturatingProduct(saturatingProduct(count(shape.x), count(shape.y)), count(shape.z));
}

// A non-negative loop bound.
inline std::int64_t positive(std::int32_t value) { return value > 0 ? value : 0; }

}  // namespace BV::Diorel::Features::NN::Common::TensorShape
