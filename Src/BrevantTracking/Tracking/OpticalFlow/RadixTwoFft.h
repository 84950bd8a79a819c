#pragma once
// Radix-2 transforms of power-of-two length over one shared twiddle table. The forward
// transform X[k] = Σ x[n]·e^{+2πi·kn/N} is decimation in frequency and leaves its output
// in bit-reversed order; the inverse (1/N)·Σ X[k]·e^{−2πi·kn/N} takes bit-reversed input
// and gives natural order, so spectra are multiplied in stored order and never reordered.

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace BV::Detail {

using ComplexF = std::complex<float>;

// N − 1 entries: e^{+2πi·k/N} for k < N/2, then the entries 0, s, 2s… (below N/2) of
// that first section for the strides s = 2, 4 … N/2 in turn.
std::vector<ComplexF> makeRadixTwoTwiddles(int n);

// Length n over `data[0], data[stride], …`.
void forwardRadixTwo(ComplexF* data, int n, std::ptrdiff_t stride, std::span<ComplexF const> twiddles);
void inverseRadixTwo(ComplexF* data, int n, std::ptrdiff_t stride, std::span<ComplexF const> twiddles);

// n × n row-major: every column, then every row.
void forwardRadixTwo2D(std::span<ComplexF> data, int n, std::span<ComplexF const> twiddles);
void inverseRadixTwo2D(std::span<ComplexF> data, int n, std::span<ComplexF const> twiddles);

// The bit reversal of i over log2(n) bits: where the forward transform stores bin i.
int bitReversedIndex(int i, int n);

}  // namespace BV::Detail
