#pragma once
// C = op(A) x op(B), then the bias added along `axis` (see Math::Plus).

#include "dnn/Buffer.h"

namespace dnn {
class Workspace;

enum BlasOrder : int { BLAS_ROW_MAJOR = 101, BLAS_COL_MAJOR = 102 };
namespace BlasTranspose {
constexpr int NO_TRANS = 111;
constexpr int TRANS = 112;
}  // namespace BlasTranspose

template <class T>
void GEMMWithBiasAdd(const Buffer& a, const Buffer& b, BlasOrder order, int transA, int transB, Buffer* c, int axis,
                     Workspace* workspace, Buffer* bias, bool unusedA = false, bool unusedB = false);

}  // namespace dnn
