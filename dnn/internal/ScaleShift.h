#pragma once
// y = x * s + t over rows of m channels, the multiply and the add rounded
// apart (as vDSP_vma), x possibly y. The portable path uses the baseline
// vectors; where the processor has AVX a path of twice the width gives the
// same bits.

#include <cstdint>

namespace dnn {

void scaleShiftRows(const float* x, float* y, const float* s, const float* t, std::int64_t rows, std::int64_t m);

namespace ScaleShiftPaths {
void portable(const float* x, float* y, const float* s, const float* t, std::int64_t rows, std::int64_t m);
// False where the processor lacks AVX; nothing is written then.
bool wide(const float* x, float* y, const float* s, const float* t, std::int64_t rows, std::int64_t m);
}  // namespace ScaleShiftPaths

}  // namespace dnn
