/*
 * Turns a kernel type, a scale and a width into a closure from squared residual to cost and
 * weight. The constants are worked out once and captured by value, so a robustifier depends on
 * nothing outside itself.
 */
#include "src/OE/Debug/RobustKernel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OE::Robust {

// Weights of Huber and Cauchy stay at least std::numeric_limits<T>::min().
template <class T>
Robustifier<T> CreateRobustifier(RobustKernelType type, T a, T b) {
    const T b2 = b * b;
    const T w = a / b2;
    switch (type) {
        case RobustKernelType::Quadratic: return [w](T s) { return std::pair<T, T>(w * s, w); };
        case RobustKernelType::Huber:
            return [b, b2, w](T s) {
                // Both branches meet at the squared width. With a = 1 and b = 2, w is 0.25: s = 4
                // costs 1 either way, while s = 16 costs 0.25 * (16 - 4) = 3 with weight 0.125.
                if (s <= b2)
                    return std::pair<T, T>(w * s, w);
                const T root = std::sqrt(s);
                return std::pair<T, T>(w * (T(2) * b * root - b2),
                                       w * std::max(b / root, std::numeric_limits<T>::min()));
            };
        case RobustKernelType::Cauchy:
            return [w, a, inverse = T(1) / b2](T s) {
                return std::pair<T, T>(a * std::log1p(s * inverse),
                                       w * std::max(T(1) / (T(1) + s * inverse), std::numeric_limits<T>::min()));
            };
        case RobustKernelType::GemanMcClure:
            return [b2, a, ab2 = a * b2](T s) {
                // The cost levels off towards a, and the weight is its exact derivative a * b2 /
                // (b2 + s)², which starts at a / b2.
                const T q = T(1) / (b2 + s);
                return std::pair<T, T>(a * s * q, ab2 * q * q);
            };
        case RobustKernelType::Trivial:
        default: return [](T s) { return std::pair<T, T>(s, T(1)); };
    }
}

template Robustifier<double> CreateRobustifier<double>(RobustKernelType, double, double);
template Robustifier<float> CreateRobustifier<float>(RobustKernelType, float, float);

}  // namespace OE::Robust
