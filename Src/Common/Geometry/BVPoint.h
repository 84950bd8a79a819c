#pragma once
// A plain two-dimensional point of the engine's image and texture code.

namespace BV {

template <class T>
struct BVPoint {
    T x{};
    T y{};
    friend constexpr bool operator==(const BVPoint&, const BVPoint&) = default;
};

}  // namespace BV
