/*
 * Combines a smaller float buffer into a larger one in place; the four public operations differ
 * only in the Op they pass to broadcast. Equal element counts take one vDSP call. Otherwise the
 * output is split into nb blocks of M x N values, each fed by N input values. Sums and differences
 * become a BLAS update with a vector of ones, while products and quotients make one vDSP call per
 * row or run.
 */
#include "dnn/Math.h"

#include <stdexcept>
#include <vector>

#include "dnn/Workspace.h"
#include "dnn/internal/Blas.h"
#include "platform/accel/Accelerate.h"

namespace dnn::Math {

namespace {

enum class Op { PLUS, MINUS, DOT, DIV };

// vDSP_vsub and vDSP_vdiv take the subtrahend and the divisor first, so passing in before out
// gives out - in and out / in.
void elementwise(Op op, const float* in, float* out, vDSP_Length n) {
    switch (op) {
        case Op::PLUS: vDSP_vadd(in, 1, out, 1, out, 1, n); break;
        case Op::MINUS: vDSP_vsub(in, 1, out, 1, out, 1, n); break;
        case Op::DOT: vDSP_vmul(out, 1, in, 1, out, 1, n); break;
        case Op::DIV: vDSP_vdiv(in, 1, out, 1, out, 1, n); break;
    }
}

void broadcast(Op op, const Buffer& in, int axis, Buffer* out, Workspace* workspace) {
    const std::int64_t nI = in.elementCount();
    const std::int64_t nO = out->elementCount();
    const float* inData = in.as<const float>();
    float* outData = out->as<float>();
    if (nO == nI) {
        elementwise(op, inData, outData, static_cast<vDSP_Length>(nO));
        return;
    }
    const int q = out->dims.rank;
    // At axis 1 an input that shares the first size is spread over the output as one block: {2, 3}
    // into {2, 3, 4, 5} gives nb = 1, N = 6 and M = 20, so each input value covers a run of 20.
    const std::int64_t nb =
        (in.dims.dim(0) == out->dims.dim(0) && in.dims.dim(1) != -1 && axis == 1) ? 1 : out->dims.dim(0);
    if (nI <= 0 || nO <= 0 || nb <= 0 || nO % nb != 0)
        throw std::runtime_error("Math: shapes do not broadcast");
    const std::int64_t sO = nO / nb;
    std::int64_t sI, N, D;
    if (in.dims.dim(1) == -1 || in.dims.dim(0) == 1 || axis == 1) {
        // A zero step makes every block reread the same N input values.
        sI = 0;
        N = nI;
        D = nI * nb;
    } else {
        if (in.dims.dim(0) <= 0 || nI % in.dims.dim(0) != 0)
            throw std::runtime_error("Math: shapes do not broadcast");
        // Here each block has its own input values: {2, 5} into {2, 3, 4, 5} at axis 3 gives N =
        // 5, D = 10 and M = 12, and block 1 starts at input value 5.
        N = sI = nI / in.dims.dim(0);
        D = nI;
    }
    if (D <= 0 || nO % D != 0)
        throw std::runtime_error("Math: shapes do not broadcast");
    // The input blocks read must lie inside the input.
    if ((nb - 1) * sI + N > nI)
        throw std::runtime_error("Math: shapes do not broadcast");
    const std::int64_t M = nO / D;
    if (M * N != sO)
        throw std::runtime_error("Math: shapes do not broadcast");
    const bool additive = op == Op::PLUS || op == Op::MINUS;
    // Row order repeats v along each row, the other order holds one value for a whole run. With M
    // = 2 and N = 3 the output meets v as 0 1 2 0 1 2 in row order and as 0 0 1 1 2 2 otherwise.
    const bool rowOrder = additive ? (axis == -1 || axis == q - 1) : (axis != 1);

    std::vector<float> localOnes;
    const float* ones = nullptr;
    if (additive) {
        if (workspace) {
            ones = workspace->getFloatOnesBuffer(static_cast<std::uint64_t>(M));
        } else {
            localOnes.assign(static_cast<std::size_t>(M), 0.0f);
            const float one = 1.0f;
            vDSP_vfill(&one, localOnes.data(), 1, static_cast<vDSP_Length>(M));
            ones = localOnes.data();
        }
    }
    const int m = static_cast<int>(M), n = static_cast<int>(N);
    for (std::int64_t b = 0; b < nb; ++b) {
        float* o = outData + b * sO;
        const float* v = inData + b * sI;
        if (additive) {
            // The inner size of 1 makes ones times v an M x N matrix of repeated v, and the beta
            // of 1 adds it onto o; an alpha of -1 turns the same call into a subtraction.
            const float alpha = op == Op::PLUS ? 1.0f : -1.0f;
            if (rowOrder)
                internal::sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, 1, alpha, ones, 1, v, n, 1.0f, o, n);
            else
                internal::sgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, 1, alpha, ones, m, v, 1, 1.0f, o, m);
        } else if (rowOrder) {
            for (std::int64_t r = 0; r < M; ++r) {
                float* row = o + r * N;
                if (op == Op::DOT)
                    vDSP_vmul(row, 1, v, 1, row, 1, static_cast<vDSP_Length>(N));
                else
                    vDSP_vdiv(v, 1, row, 1, row, 1, static_cast<vDSP_Length>(N));
            }
        } else {
            for (std::int64_t j = 0; j < N; ++j) {
                float* run = o + j * M;
                if (op == Op::DOT)
                    vDSP_vsmul(run, 1, v + j, run, 1, static_cast<vDSP_Length>(M));
                else
                    vDSP_vsdiv(run, 1, v + j, run, 1, static_cast<vDSP_Length>(M));
            }
        }
    }
}

}  // namespace

template <>
void Plus<float>(const Buffer& in, int axis, Buffer* out, Workspace* workspace) {
    broadcast(Op::PLUS, in, axis, out, workspace);
}
template <>
void Minus<float>(const Buffer& in, int axis, Buffer* out, Workspace* workspace) {
    broadcast(Op::MINUS, in, axis, out, workspace);
}
template <>
void Dot<float>(const Buffer& in, int axis, Buffer* out, Workspace* workspace) {
    broadcast(Op::DOT, in, axis, out, workspace);
}
template <>
void Div<float>(const Buffer& in, int axis, Buffer* out, Workspace* workspace) {
    broadcast(Op::DIV, in, axis, out, workspace);
}

}  // namespace dnn::Math
