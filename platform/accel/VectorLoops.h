#pragma once
// The unit-stride loops behind the platform's vector routines (Accelerate.h), built
// with Highway for each x86-64 instruction set it targets (SSE4, AVX2, AVX-512) and
// chosen once at run time for the processor. Outputs may be the inputs themselves.

#include <cstddef>

namespace accel::loops {

// c = a + b, a - b, a * b, a / b, max(a, b), min(a, b): the same results as the
// scalar `a > b ? a : b` and `a < b ? a : b`, NaNs included.
void add(const float* a, const float* b, float* c, std::size_t n);
void subtract(const float* a, const float* b, float* c, std::size_t n);
void multiply(const float* a, const float* b, float* c, std::size_t n);
void divide(const float* a, const float* b, float* c, std::size_t n);
void maximum(const float* a, const float* b, float* c, std::size_t n);
void minimum(const float* a, const float* b, float* c, std::size_t n);
// c = a * s, a / s, a + s, a * s + t
void scale(const float* a, float s, float* c, std::size_t n);
void divideBy(const float* a, float s, float* c, std::size_t n);
void offset(const float* a, float s, float* c, std::size_t n);
void scaleOffset(const float* a, float s, float t, float* c, std::size_t n);
// c = -a, |a|, a * a; c = a below low, high above high, a otherwise (NaN stays)
void negate(const float* a, float* c, std::size_t n);
void absolute(const float* a, float* c, std::size_t n);
void square(const float* a, float* c, std::size_t n);
void clip(const float* a, float low, float high, float* c, std::size_t n);
// d = a * b + c
void multiplyAdd(const float* a, const float* b, const float* c, float* d, std::size_t n);
// The sum of a's elements, added in vector lanes.
float sum(const float* a, std::size_t n);
// y = e^x, ln x (within 2 ulp of the exact value, with the C library's special values),
// 1 / x, sqrt x, 1 / sqrt x (correctly rounded divisions and roots)
void exponential(const float* x, float* y, std::size_t n);
void logarithm(const float* x, float* y, std::size_t n);
void reciprocal(const float* x, float* y, std::size_t n);
void squareRoot(const float* x, float* y, std::size_t n);
void reciprocalSquareRoot(const float* x, float* y, std::size_t n);

}  // namespace accel::loops
