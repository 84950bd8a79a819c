#pragma once
// Normal-equation accumulation for Gauss-Newton solvers, four pixels at a
// time (one per float lane). A group's Jacobian block is 4·n floats,
// parameter k's four lanes at 4·k; blocks start `step` floats apart (16-byte
// aligned, step a multiple of 4). Only the upper triangle H(k, l), k <= l,
// at H[k·stride + l] is added to; lanes sum in float, scale by w in float
// and add into the doubles.

namespace OE {

using AccumJtJFunction = void (*)(const float* jacobian, double* h, float w, int groups, int stride, int step);

void AccumJtJ2(const float* jacobian, double* h, float w, int groups, int stride, int step);
void AccumJtJ3(const float* jacobian, double* h, float w, int groups, int stride, int step);
void AccumJtJ4(const float* jacobian, double* h, float w, int groups, int stride, int step);
void AccumJtJ6(const float* jacobian, double* h, float w, int groups, int stride, int step);
void AccumJtJ8(const float* jacobian, double* h, float w, int groups, int stride, int step);
// The 2x4 block H(r, c) += w·Σ J_r·K_c, J the group's first two parameters,
// K the four that start `offset` floats further on.
void AccumJtJ42(const float* jacobian, double* h, float w, int groups, int stride, int step, int offset);

// AccumJtJ2/3/4/6/8 for n = 2, 3, 4, 6, 8; null for any other n.
AccumJtJFunction AccumJtJFactory(int n);

// g(k) += w·Σ J_k·r for k < n; blocks contiguous (4·n floats), residuals
// four per group. At most 12 parameters: a larger n adds nothing.
void AccumJtR(const float* jacobian, const float* residuals, double* g, float w, int groups, int n);

namespace LeastSquaresLimits {
constexpr int MAX_RESIDUAL_PARAMETERS = 12;
}

}  // namespace OE
