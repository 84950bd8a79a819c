/*
 * Stateless types, each with a static apply, that the broadcasting kernels take as template
 * arguments. Those with a second overload for Complex can be registered for both element types;
 * the comparing ones offer float alone.
 */
#pragma once
// Scalar functors of the element-wise family; Point<float> is a complex number.

#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV::Math {

using Complex = Point<float>;

struct Addition {
    static float apply(float a, float b) { return a + b; }
    static Complex apply(Complex a, Complex b) { return {a.x + b.x, a.y + b.y}; }
};
struct Subtraction {
    static float apply(float a, float b) { return a - b; }
    static Complex apply(Complex a, Complex b) { return {a.x - b.x, a.y - b.y}; }
};
struct Multiplication {
    static float apply(float a, float b) { return a * b; }
    static Complex apply(Complex a, Complex b) { return {a.x * b.x - a.y * b.y, b.y * a.x + a.y * b.x}; }
};
struct Division {
    static float apply(float a, float b) { return a / b; }
    // Multiplies by the conjugate of b and scales by 1 / |b|²: (1 + 2i) / i has d = 1 and gives 2
    // - i.
    static Complex apply(Complex a, Complex b) {
        float d = 1.0f / (b.y * b.y + b.x * b.x);
        return {(a.y * b.y + a.x * b.x) * d, (a.y * b.x - b.y * a.x) * d};
    }
};
struct Less {
    static float apply(float a, float b) { return a < b ? 1.0f : 0.0f; }
};
struct Maximum {
    // On a tie, or if either operand is NaN, the comparison fails and a is returned, so the
    // operand order matters for NaN. Minimum behaves alike.
    static float apply(float a, float b) { return b > a ? b : a; }
};
struct Minimum {
    static float apply(float a, float b) { return b < a ? b : a; }
};

}  // namespace BV::Math
