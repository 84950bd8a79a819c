#pragma once
// Robust kernels over a squared residual s: the robustifier returns the cost
// rho(s) and its derivative rho'(s), the residual's weight. All but Trivial
// equal w·s, w = scale / width², for small s. Huber and Cauchy weights are
// held at the smallest positive normal value for huge residuals. The width
// must be positive. Float robustifiers compute in single precision.

#include <cstdint>
#include <functional>
#include <utility>

namespace OE::Robust {

enum class RobustKernelType : std::uint32_t {
    Trivial = 0,
    Quadratic = 1,
    Huber = 2,
    Cauchy = 3,
    GemanMcClure = 4,
};

template <class T>
using Robustifier = std::function<std::pair<T, T>(T)>;

// Any value outside the enumeration gives Trivial.
template <class T>
Robustifier<T> CreateRobustifier(RobustKernelType type, T scale, T width);

extern template Robustifier<double> CreateRobustifier<double>(RobustKernelType, double, double);
extern template Robustifier<float> CreateRobustifier<float>(RobustKernelType, float, float);

}  // namespace OE::Robust
