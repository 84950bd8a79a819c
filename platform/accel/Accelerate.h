#pragma once
// The vector routines of the platform's vDSP and vForce that the inference
// engine calls, with their argument conventions: vDSP_vsub and vDSP_vdiv take
// the subtrahend and the divisor as their first vector, every vDSP routine
// takes a stride per vector, and vForce routines write their first argument.

#include <cstddef>

using vDSP_Stride = long;
using vDSP_Length = unsigned long;

extern "C" {

// C = A + B
void vDSP_vadd(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, float* c, vDSP_Stride ic, vDSP_Length n);
// C = A - B (B, the subtrahend, comes first)
void vDSP_vsub(const float* b, vDSP_Stride ib, const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length n);
// C = A * B
void vDSP_vmul(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, float* c, vDSP_Stride ic, vDSP_Length n);
// C = A / B (B, the divisor, comes first)
void vDSP_vdiv(const float* b, vDSP_Stride ib, const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length n);
// C = max(A, B), C = min(A, B)
void vDSP_vmax(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, float* c, vDSP_Stride ic, vDSP_Length n);
void vDSP_vmin(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, float* c, vDSP_Stride ic, vDSP_Length n);
// C = A * b, C = A / b, C = A + b
void vDSP_vsmul(const float* a, vDSP_Stride ia, const float* b, float* c, vDSP_Stride ic, vDSP_Length n);
void vDSP_vsdiv(const float* a, vDSP_Stride ia, const float* b, float* c, vDSP_Stride ic, vDSP_Length n);
void vDSP_vsadd(const float* a, vDSP_Stride ia, const float* b, float* c, vDSP_Stride ic, vDSP_Length n);
// D = A * b + c
void vDSP_vsmsa(const float* a, vDSP_Stride ia, const float* b, const float* c, float* d, vDSP_Stride id,
                vDSP_Length n);
// C = -A, C = |A|
void vDSP_vneg(const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length n);
void vDSP_vabs(const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length n);
// D = min(max(A, low), high)
void vDSP_vclip(const float* a, vDSP_Stride ia, const float* low, const float* high, float* d, vDSP_Stride id,
                vDSP_Length n);
// *c = largest element (-infinity for n = 0); *c = largest, *i = its index (the first of ties)
void vDSP_maxv(const float* a, vDSP_Stride ia, float* c, vDSP_Length n);
void vDSP_maxvi(const float* a, vDSP_Stride ia, float* c, vDSP_Length* i, vDSP_Length n);
// *c = smallest element (+infinity for n = 0), *i = its offset (the first of ties)
void vDSP_minvi(const float* a, vDSP_Stride ia, float* c, vDSP_Length* i, vDSP_Length n);
// D = A * B + C
void vDSP_vma(const float* a, vDSP_Stride ia, const float* b, vDSP_Stride ib, const float* c, vDSP_Stride ic, float* d,
              vDSP_Stride id, vDSP_Length n);
// C = A * A; *c = sum of A
void vDSP_vsq(const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length n);
void vDSP_sve(const float* a, vDSP_Stride ia, float* c, vDSP_Length n);
// C = a for every element
void vDSP_vfill(const float* a, float* c, vDSP_Stride ic, vDSP_Length n);
// C (m x n) = transpose of A (n x m)
void vDSP_mtrans(const float* a, vDSP_Stride ia, float* c, vDSP_Stride ic, vDSP_Length m, vDSP_Length n);
// Copies an m-column, n-row block; ta and tc are the row lengths of A and C.
void vDSP_mmov(const float* a, float* c, vDSP_Length m, vDSP_Length n, vDSP_Length ta, vDSP_Length tc);
// Image correlation of an nr x nc image with a 3x3, 5x5 or p x q kernel (p, q
// odd): C[r][c] = sum over the kernel of A[r - p/2 + i][c - q/2 + j] * F[i][j],
// row by row of the kernel, from 0. Rows and columns closer to the border
// than half the kernel are set to 0.
void vDSP_f3x3(const float* a, vDSP_Length nr, vDSP_Length nc, const float* f, float* c);
void vDSP_f5x5(const float* a, vDSP_Length nr, vDSP_Length nc, const float* f, float* c);
void vDSP_imgfir(const float* a, vDSP_Length nr, vDSP_Length nc, const float* f, float* c, vDSP_Length p,
                 vDSP_Length q);

// vForce: y[i] = f(x[i]) for *n elements; the result comes first. Exponential and
// logarithm are within 2 ulp of the exact value with the C library's special values
// (e^x overflows to infinity, ln 0 is -infinity, NaN for NaN and below 0); the
// reciprocals and roots are correctly rounded; sine, cosine and power are the C
// library's.
void vvexpf(float* y, const float* x, const int* n);
void vvlogf(float* y, const float* x, const int* n);
void vvrecf(float* y, const float* x, const int* n);
void vvsqrtf(float* y, const float* x, const int* n);
void vvrsqrtf(float* y, const float* x, const int* n);
void vvsinf(float* y, const float* x, const int* n);
void vvcosf(float* y, const float* x, const int* n);
// z[i] = x[i] raised to y[i]: exponents before bases
void vvpowf(float* z, const float* y, const float* x, const int* n);
}
