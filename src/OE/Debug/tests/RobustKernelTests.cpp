/*
 * Checks the cost and weight that each robust kernel returns for a value s, first against worked
 * numbers in float and double, then by comparing the weight with a numerical slope of the cost.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "src/OE/Debug/RobustKernel.h"

namespace {

using OE::Robust::RobustKernelType;

template <class T>
struct KernelCase {
    std::string name;
    std::uint32_t type;
    T a, b, s;
    T cost, weight;
};

// Worked values: each kernel at chosen residuals, Huber on both sides of
// its switch, huge residuals at the weight clamp, unknown types as Trivial.
template <class T>
std::vector<KernelCase<T>> kernelCases() {
    const T m = std::numeric_limits<T>::min();
    const T e = static_cast<T>(std::exp(1.0));
    // For Huber with a = 1 and b = 2 the cost is s / 4 up to s = 4 and sqrt(s) - 1 beyond. Both
    // give 1 at the switch; s = 16 gives 4 - 1 = 3, with weight 1 / (2 * 4) = 0.125.
    return {
        {"trivial", 0, 3, 5, 9, 9, 1},
        {"unknown type 7 is trivial", 7, 3, 5, 9, 9, 1},
        {"quadratic", 1, 2, 4, 3, T(0.375), T(0.125)},
        {"huber at the switch", 2, 1, 2, 4, 1, T(0.25)},
        {"huber beyond", 2, 1, 2, 16, 3, T(0.125)},
        {"cauchy at zero", 3, 1, 1, 0, 0, 1},
        {"cauchy at e - 1", 3, 1, 1, e - 1, 1, 1 / e},
        {"geman-mcclure", 4, 1, 1, 1, T(0.5), T(0.25)},
        {"geman-mcclure scaled", 4, 2, 2, 4, 1, T(0.125)},
        {"huber weight clamp", 2, 1, 1, std::numeric_limits<T>::infinity(), std::numeric_limits<T>::infinity(), m},
    };
}

template <class T>
void checkKernels(T tolerance) {
    for (const KernelCase<T>& c : kernelCases<T>()) {
        const auto robustifier = OE::Robust::CreateRobustifier<T>(static_cast<RobustKernelType>(c.type), c.a, c.b);
        const auto [cost, weight] = robustifier(c.s);
        // The difference of two infinities is not a number, so a tolerance cannot compare them.
        if (std::isinf(c.cost)) {
            EXPECT_TRUE(std::isinf(cost)) << c.name;
        } else {
            EXPECT_NEAR(cost, c.cost, tolerance) << c.name;
        }
        EXPECT_NEAR(weight, c.weight, tolerance) << c.name;
        // The tolerance is far larger than the clamp value m and would accept a weight of 0; this
        // line demands that the weight stays positive.
        EXPECT_GT(weight, T(0)) << c.name;
    }
}

TEST(VisionRobustKernel, WorkedValuesInDouble) { checkKernels<double>(1e-12); }
TEST(VisionRobustKernel, WorkedValuesInFloat) { checkKernels<float>(1e-6f); }

// The weight is the derivative of the cost, apart from the clamp.
TEST(VisionRobustKernel, WeightIsTheCostsDerivative) {
    for (const std::uint32_t type : {1u, 2u, 3u, 4u}) {
        const auto k = OE::Robust::CreateRobustifier<double>(static_cast<RobustKernelType>(type), 1.5, 2.0);
        for (const double s : {0.5, 3.0, 9.0, 40.0}) {
            const double h = 1e-6;
            // A central difference, whose error shrinks with the square of h. A much smaller h
            // would lose its digits to cancellation between the two costs.
            const double numeric = (k(s + h).first - k(s - h).first) / (2 * h);
            EXPECT_NEAR(k(s).second, numeric, 1e-6) << type << " at " << s;
        }
    }
}

}  // namespace
