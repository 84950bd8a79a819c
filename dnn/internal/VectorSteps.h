#pragma once
// Vector sequences that several nodes share: the activations' sigmoid and
// tanh (2 sigmoid(2x) - 1), and a non-owning float view of part of a buffer.

#include <cstdint>

#include "dnn/Buffer.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

inline void sigmoidInPlace(float* x, int n) {
    const float one = 1.0f;
    const auto len = static_cast<vDSP_Length>(n);
    vDSP_vneg(x, 1, x, 1, len);
    vvexpf(x, x, &n);
    vDSP_vsadd(x, 1, &one, x, 1, len);
    vvrecf(x, x, &n);
}

inline void tanhInPlace(float* x, int n) {
    const float two = 2.0f, minusOne = -1.0f;
    vDSP_vsmul(x, 1, &two, x, 1, static_cast<vDSP_Length>(n));
    sigmoidInPlace(x, n);
    vDSP_vsmsa(x, 1, &two, &minusOne, x, 1, static_cast<vDSP_Length>(n));
}

inline Buffer floatView(float* data, const Dimensions& dims) {
    Buffer v;
    v.dims = dims;
    v.data = reinterpret_cast<unsigned char*>(data);
    v.dataType = DataType::FLOAT;
    return v;
}

}  // namespace dnn
