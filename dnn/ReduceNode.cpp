#include "dnn/ReduceNode.h"

#include <stdexcept>

#include "dnn/Workspace.h"
#include "dnn/internal/NodeChecks.h"

namespace dnn {

namespace {

template <ReduceNode::ReduceMode Mode>
float combine(float a, float b) {
    if constexpr (Mode == ReduceNode::REDUCE_MAX)
        return b > a ? b : a;
    else if constexpr (Mode == ReduceNode::REDUCE_MIN)
        return b < a ? b : a;
    else
        return a + b;
}

template <ReduceNode::ReduceMode Mode>
void reduceStep(const std::shared_ptr<Buffer>& input, Buffer* output, bool contiguous, int outer, int inner,
                int middle) {
    if (contiguous)
        ReduceNode::ReduceFromLast<Mode>(input, output, inner, outer);
    else
        ReduceNode::ReduceInMiddle<Mode>(input, output, outer, inner, middle);
}

}  // namespace

template <ReduceNode::ReduceMode Mode>
void ReduceNode::ReduceFromLast(const std::shared_ptr<Buffer>& input, Buffer* output, int L, int R) {
    const float* x = input->as<const float>();
    float* out = output->as<float>();
    for (int r = 0; r < R; ++r) {
        const float* run = x + std::int64_t{r} * L;
        if (L == 0) {
            out[r] = 0.0f;
            continue;
        }
        // Four lanes, two accumulators each, folded at the end.
        float lanes[2][4];
        int i = 0;
        const bool wide = L >= 8;
        if (wide) {
            for (int k = 0; k < 4; ++k) {
                lanes[0][k] = run[k];
                lanes[1][k] = run[4 + k];
            }
            for (i = 8; i + 8 <= L; i += 8)
                for (int k = 0; k < 4; ++k) {
                    lanes[0][k] = combine<Mode>(lanes[0][k], run[i + k]);
                    lanes[1][k] = combine<Mode>(lanes[1][k], run[i + 4 + k]);
                }
        }
        float value = wide ? combine<Mode>(lanes[0][0], lanes[1][0]) : run[0];
        if (wide)
            for (int k = 1; k < 4; ++k)
                value = combine<Mode>(value, combine<Mode>(lanes[0][k], lanes[1][k]));
        for (int t = wide ? i : 1; t < L; ++t)
            value = combine<Mode>(value, run[t]);
        out[r] = Mode == REDUCE_AVG ? value / static_cast<float>(L) : value;
    }
}

template <ReduceNode::ReduceMode Mode>
void ReduceNode::ReduceInMiddle(const std::shared_ptr<Buffer>& input, Buffer* output, int A, int B, int M) {
    const float* x = input->as<const float>();
    float* out = output->as<float>();
    for (int i = 0; i < A; ++i) {
        float* target = out + std::int64_t{i} * B;
        const float* block = x + std::int64_t{i} * M * B;
        if (M == 0) {
            for (int j = 0; j < B; ++j)
                target[j] = 0.0f;
            continue;
        }
        for (int j = 0; j < B; ++j)
            target[j] = block[j];
        for (int k = 1; k < M; ++k) {
            const float* row = block + std::int64_t{k} * B;
            for (int j = 0; j < B; ++j)
                target[j] = combine<Mode>(target[j], row[j]);
        }
        if constexpr (Mode == REDUCE_AVG)
            for (int j = 0; j < B; ++j)
                target[j] /= static_cast<float>(M);
    }
}

BaseNode* new_reducenode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<ReduceNode>();
    const auto mode = static_cast<std::uint32_t>(layer.reduction_operation());
    if (mode >= 4)
        throw std::runtime_error(
            "new_reducenode_from_proto: Couldn't find a factory fuction for reduce node using reduction method other "
            "than sum, average, max and min");
    const auto axis = static_cast<std::uint32_t>(layer.reduction_axis());
    if (axis >= 4)
        throw std::runtime_error(
            "new_reducenode_from_proto: Couldn't find a factory fuction for reduce node using reduction axis other "
            "than HWC, HW, N, and C");
    node->reduceMode = static_cast<ReduceNode::ReduceMode>(mode);
    node->reductionAxis = static_cast<std::int32_t>(axis);
    return node.release();
}

void ReduceNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "ReduceNode::run(): ", layerName, true);
    keepOneOutput(outputs);
    if (reductionAxis < 0 || reductionAxis > 3)
        throw std::runtime_error("ReduceNode::run(): reduce axis not supported!");
    if (reduceMode < REDUCE_SUM || reduceMode > REDUCE_MIN)
        throw std::runtime_error("ReduceNode::run(): reduce mode not supported!");
    if (input->dims.rank != 4)
        throw std::runtime_error("ReduceNode::run(): layer " + layerName + " needs a rank-4 input");
    const bool nhwc = input->format == Buffer::NHWC;
    const Dimensions& d = input->dims;
    const int N = d.sizes[0], H = nhwc ? d.sizes[1] : d.sizes[2], W = nhwc ? d.sizes[2] : d.sizes[3],
              C = nhwc ? d.sizes[3] : d.sizes[1];
    Dimensions outDims = d;
    bool contiguous = true;
    int outer = 0, inner = 0, middle = 0;  // runs: R, L; strided: A, B, M
    const auto set = [&](int s0, int s1, int s2, int s3) {
        outDims.sizes[0] = s0, outDims.sizes[1] = s1, outDims.sizes[2] = s2, outDims.sizes[3] = s3;
    };
    switch (reductionAxis) {
        case 0:  // HWC
            set(N, 1, 1, 1);
            outer = N, inner = H * W * C;
            break;
        case 1:  // C
            if (nhwc) {
                set(N, H, W, 1);
                outer = N * H * W, inner = C;
            } else {
                set(N, 1, H, W);
                contiguous = false, outer = N, inner = H * W, middle = C;
            }
            break;
        case 2:  // HW
            if (nhwc) {
                set(N, 1, 1, C);
                contiguous = false, outer = N, inner = C, middle = H * W;
            } else {
                set(N, C, 1, 1);
                outer = N * C, inner = H * W;
            }
            break;
        default:  // N
            if (nhwc)
                set(1, H, W, C);
            else
                set(1, C, H, W);
            contiguous = false, outer = 1, inner = H * W * C, middle = N;
            break;
    }
    const int extent = contiguous ? inner : middle;
    if (extent == 0 && reduceMode != REDUCE_SUM)
        throw std::runtime_error("ReduceNode::run(): layer " + layerName + " reduces an empty extent");
    std::shared_ptr<Buffer> out = shareBuffer(workspace->createLayerOutputBuffer(outDims, DataType::FLOAT));
    switch (reduceMode) {
        case REDUCE_SUM: reduceStep<REDUCE_SUM>(input, out.get(), contiguous, outer, inner, middle); break;
        case REDUCE_AVG: reduceStep<REDUCE_AVG>(input, out.get(), contiguous, outer, inner, middle); break;
        case REDUCE_MAX: reduceStep<REDUCE_MAX>(input, out.get(), contiguous, outer, inner, middle); break;
        case REDUCE_MIN: reduceStep<REDUCE_MIN>(input, out.get(), contiguous, outer, inner, middle); break;
    }
    out->format = input->format;
    (*outputs)[0] = out;
}

}  // namespace dnn
