/*
 * Combines a layer's inputs element by element, in float or in 8-bit codes. The factory fixes the
 * operation at load, and run() then picks one of three ways: a direct sum for two float inputs of
 * the same shape, which can apply a following PReLU at once; a quantised sum or product for two
 * UINT8 inputs in NHWC; or a loop that folds the remaining inputs into a copy of a reference
 * input. The QNNPACK operator is kept between runs and made again when the input quantisation
 * changes.
 */
#include "dnn/EltwiseNode.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "dnn/Math.h"
#include "dnn/Requantize.h"
#include "dnn/Workspace.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/Qnnpack.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

// The caller owns the returned pointer. Until the release at the end a unique_ptr holds the node,
// so the throws on the way don't leak it.
BaseNode* new_eltwisenode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<EltwiseNode>();
    if (layer.is_compressed()) {
        validate_compression_method(layer.compression_method());
        if (layer.operation() != protobuf_dnn::LayerParameter::PROD &&
            layer.operation() != protobuf_dnn::LayerParameter::SUM)
            throw std::runtime_error(
                "new_eltwisenode_from_proto: Couldn't find a factory fuction for eltwise node using Linear Symmetric "
                "Unsigned compression method other than summation or multiplication");
        // Set for compressed layers alone. The quantised paths scale their results with these two
        // values, while the float paths don't read them.
        node->outputScale = layer.output_scale();
        node->outputZeroPoint = layer.output_zero_point();
    }
    switch (static_cast<int>(layer.operation())) {
        case protobuf_dnn::LayerParameter::PROD: node->operation = EltwiseNode::Operation::PRODUCT; break;
        case protobuf_dnn::LayerParameter::SUM: node->operation = EltwiseNode::Operation::SUM; break;
        case protobuf_dnn::LayerParameter::SUB: node->operation = EltwiseNode::Operation::SUBTRACTION; break;
        case protobuf_dnn::LayerParameter::DIV: node->operation = EltwiseNode::Operation::DIVISION; break;
        case protobuf_dnn::LayerParameter::MAXLAYER: node->operation = EltwiseNode::Operation::MAXIMUM; break;
        case protobuf_dnn::LayerParameter::MINLAYER: node->operation = EltwiseNode::Operation::MINIMUM; break;
        default:
            // The model still loads; the node refuses to run (see run()).
            std::cerr << "Unknown eltwise operation!";
            node->operation = EltwiseNode::Operation::NONE;
            break;
    }
    return node.release();
}

// Tries the fast sum first, then the quantised pair, then the general float loop. The null checks
// come first because the helpers dereference their inputs unchecked.
void EltwiseNode::run(const BufferList& inputs, BufferList* outputs) {
    keepOneOutput(outputs);
    if (operation == Operation::NONE)
        throw std::runtime_error("EltwiseNode: layer " + layerName + " has an unknown operation");
    if (inputs.empty())
        throw std::runtime_error("EltwiseNode: layer " + layerName + " has no input");
    for (const auto& in : inputs)
        if (!in)
            throw std::runtime_error("EltwiseNode: layer " + layerName + " has an empty input");
    // Cleared before any path is chosen: the general path doesn't apply the slopes, and a true
    // left from an earlier run would claim that it had.
    if (fusedPRelu)
        fusedPRelu->applied = false;
    std::shared_ptr<Buffer>& out = (*outputs)[0];
    if (sumOfTwoSameShaped(inputs, out))
        return;
    // The reference is the largest input, the first one on a tie: element counts 3, 48 and 48 give
    // r = 1. Subtraction and division depend on the order of their operands, so they stay with
    // input 0.
    std::size_t r = 0;
    if (operation != Operation::SUBTRACTION && operation != Operation::DIVISION)
        for (std::size_t i = 1; i < inputs.size(); ++i)
            if (inputs[i]->elementCount() > inputs[r]->elementCount())
                r = i;
    // The float loop skips inputs[r] and folds the others into out, so it relies on out starting
    // with the reference's values.
    out = shareBuffer(workspace->createLayerOutputBuffer(inputs[r]));

    const bool anyQuantized = [&] {
        for (const auto& in : inputs)
            if (in->dataType != DataType::FLOAT)
                return true;
        return false;
    }();
    if (inputs.size() == 2 && inputs[0]->dataType == DataType::UINT8 && inputs[1]->dataType == DataType::UINT8 &&
        inputs[0]->format == Buffer::NHWC && inputs[1]->format == Buffer::NHWC) {
        // With two inputs, 1 - r is the other one, so the larger goes first, as both quantised
        // helpers expect.
        const std::size_t o = 1 - r;
        if (operation == Operation::SUM) {
            if (initQNNPACK() && !QNNPACKSum(inputs[r], inputs[o], out))
                throw std::runtime_error("EltwiseNode: either initQNNPACK or QNNPACKSum has run time error!");
        } else if (operation == Operation::PRODUCT) {
            QuantizedMul(inputs[r], inputs[o], out);
        } else {
            throw std::runtime_error("EltwiseNode: Only support quantized inference for summation and multiplication!");
        }
        return;
    }
    // Everything below reads the data as float. Three UINT8 inputs, a UINT8 pair in NCHW or a mix
    // of UINT8 and float all end here.
    if (anyQuantized)
        throw std::runtime_error("EltwiseNode: layer " + layerName + " mixes or misplaces quantised inputs");

    const Buffer& ref = *inputs[r];
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i == r)
            continue;
        const Buffer& in = *inputs[i];
        int axis;
        if (in.format == Buffer::NCHW)
            axis = in.dims.dim(1) != ref.dims.dim(1) ? -1 : 1;
        else
            axis = in.dims.dim(3) == ref.dims.dim(3) ? -1 : 1;
        switch (operation) {
            case Operation::SUM: Math::Plus<float>(in, axis, out.get(), workspace.get()); break;
            case Operation::PRODUCT: Math::Dot<float>(in, axis, out.get(), workspace.get()); break;
            case Operation::SUBTRACTION: Math::Minus<float>(in, axis, out.get(), workspace.get()); break;
            case Operation::DIVISION: Math::Div<float>(in, axis, out.get(), workspace.get()); break;
            case Operation::MAXIMUM:
            case Operation::MINIMUM: {
                const bool max = operation == Operation::MAXIMUM;
                // Maximum and minimum don't broadcast. The element counts are compared, not the
                // shapes, and the values are then paired in memory order.
                if (out->elementCount() != in.elementCount())
                    throw std::runtime_error(
                        max ? "Max eltwise operation for different dimensions: unsupported operation"
                            : "Min eltwise operation for different dimensions: unsupported operation");
                const auto n = static_cast<vDSP_Length>(in.elementCount());
                // Reads and writes out in place, so further inputs accumulate: three inputs give
                // max(max(a, b), c).
                if (max)
                    vDSP_vmax(out->as<float>(), 1, in.as<const float>(), 1, out->as<float>(), 1, n);
                else
                    vDSP_vmin(out->as<float>(), 1, in.as<const float>(), 1, out->as<float>(), 1, n);
                break;
            }
            case Operation::NONE: break;  // refused at the start of run()
        }
    }
    out->format = inputs[0]->format;
}

// Adds two float inputs straight into a new output, without first filling it with one of them.
// Each return of false comes before out is touched, so run() can carry on with the general path.
bool EltwiseNode::sumOfTwoSameShaped(const BufferList& inputs, std::shared_ptr<Buffer>& out) {
    if (operation != Operation::SUM || inputs.size() != 2)
        return false;
    const Buffer& a = *inputs[0];
    const Buffer& b = *inputs[1];
    if (a.dataType != DataType::FLOAT || b.dataType != DataType::FLOAT || a.format != b.format || !(a.dims == b.dims) ||
        a.dims.rank != 4)
        return false;
    const std::int64_t channels = a.dims.dim(a.format == Buffer::NCHW ? 1 : 3);
    const std::int64_t count = a.elementCount();
    // Empty shapes go to the general path; this also keeps the division by channels below from
    // meeting a zero.
    if (channels < 1 || count < 1)
        return false;
    out = shareBuffer(workspace->createLayerOutputBuffer(a.dims, DataType::FLOAT));
    // A pooled slot keeps its last user's fields; the result carries the reference input's.
    out->format = a.format;
    out->scale = a.scale;
    out->zeroPoint = a.zeroPoint;
    // The fused sum works on rows of neighbouring channel values, which only NHWC provides. The
    // enabled flag is off in runs that ask for this layer's own output, which must then be the
    // plain sum.
    const bool fuse = fusedPRelu && fusedPRelu->enabled && a.format == Buffer::NHWC && fusedPRelu->fits(channels);
    if (fuse) {
        // Rows are pixels: {1, 2, 2, 8} has 32 values, so 4 rows of 8 channels.
        sumApplyPRelu(a.as<const float>(), b.as<const float>(), out->as<float>(), count / channels, channels,
                      fusedPRelu->slopes.data(), fusedPRelu->perChannel());
        fusedPRelu->applied = true;
    } else {
        vDSP_vadd(b.as<const float>(), 1, a.as<const float>(), 1, out->as<float>(), 1, static_cast<vDSP_Length>(count));
    }
    return true;
}

// Repeats the source's channels until they fill those of dims. With 2 channels going to 6, a row
// "ab" becomes "ababab". The result is a scratch buffer, and the source is left unchanged.
std::shared_ptr<Buffer> EltwiseNode::BroadcastChannelAxis(const Dimensions& dims,
                                                          const std::shared_ptr<Buffer>& source) {
    if (dims.rank != 4 || source->dims.rank != 4)
        throw std::runtime_error("EltwiseNode: channel broadcast needs rank-4 inputs");
    const std::int64_t L = source->dims.sizes[3], T = dims.sizes[3], n = dims.elementCount();
    // The target's channels must be a multiple of the source's, and both need the same number of
    // rows. For dims {1, 4, 4, 6} that is 96 / 6 = 16 rows, so a 2-channel source must hold 32
    // values.
    if (L <= 0 || T <= 0 || T % L != 0 || source->elementCount() != n / T * L)
        throw std::runtime_error("EltwiseNode: inputs of layer " + layerName + " do not broadcast");
    auto out = shareBuffer(workspace->createScratchBuffer(dims, DataType::UINT8));
    // The codes are copied unchanged, so they keep the source's scale and zero point.
    out->scale = source->scale;
    out->zeroPoint = source->zeroPoint;
    const std::int64_t rows = n / T, repeats = T / L;
    for (std::int64_t row = 0; row < rows; ++row)
        for (std::int64_t k = 0; k < repeats; ++k)
            std::memcpy(out->data + row * T + k * L, source->data + row * L, static_cast<std::size_t>(L));
    return out;
}

// Adds b to a in 8-bit codes and writes them with the layer's output quantisation. A QNNPACK
// failure returns false, which run() turns into an exception; shapes that don't fit throw here.
bool EltwiseNode::QNNPACKSum(const std::shared_ptr<Buffer>& a, const std::shared_ptr<Buffer>& bIn,
                             std::shared_ptr<Buffer>& out) {
    std::shared_ptr<Buffer> b = bIn;
    const std::int64_t nA = a->elementCount();
    std::int64_t nB = b->elementCount();
    if (a->dims.dim(3) != b->dims.dim(3)) {
        b = BroadcastChannelAxis(a->dims, b);
        nB = nA;
    }
    if (nB <= 0 || nA % nB != 0)
        throw std::runtime_error("EltwiseNode: inputs of layer " + layerName + " do not broadcast");
    // A smaller b with the same channels is reused along a: 48 values against 12 make 4 blocks.
    const std::int64_t blocks = nA / nB;
    // An operator made for other input quantisations would give wrong codes.
    if (qnnpackOperator.op &&
        (sumCreatedWith_.aScale != a->scale || sumCreatedWith_.bScale != b->scale ||
         sumCreatedWith_.aZeroPoint != a->zeroPoint || sumCreatedWith_.bZeroPoint != b->zeroPoint))
        qnnpackOperator.reset();
    if (!qnnpackOperator.op) {
        qnnp_operator_t op = nullptr;
        // One channel and strides of 1 treat the data as a flat list, with nB as the batch size.
        // The limits 0 and 255 leave the full code range open. The output scale and zero point are
        // built into the operator, so code that changes them after the first run must also reset
        // it.
        if (qnnp_create_add_nc_q8(1, static_cast<uint8_t>(a->zeroPoint & 0xff), a->scale,
                                  static_cast<uint8_t>(b->zeroPoint & 0xff), b->scale,
                                  static_cast<uint8_t>(outputZeroPoint & 0xff), outputScale, 0, 255, 0,
                                  &op) != qnnp_status_success)
            return false;
        qnnpackOperator.op = op;
        sumCreatedWith_ = SumQuantization{a->scale, b->scale, a->zeroPoint, b->zeroPoint};
    }
    for (std::int64_t k = 0; k < blocks; ++k) {
        // Input a and the output advance by nB per block, while b starts again from its beginning.
        if (qnnp_setup_add_nc_q8(qnnpackOperator.op, static_cast<size_t>(nB), a->data + k * nB, 1, b->data, 1,
                                 out->data + k * nB, 1) != qnnp_status_success)
            return false;
        // The null thread pool keeps the work on the calling thread.
        if (qnnp_run_operator(qnnpackOperator.op, nullptr) != qnnp_status_success)
            return false;
    }
    out->name = layerName;
    out->scale = outputScale;
    out->zeroPoint = outputZeroPoint;
    out->format = a->format;
    return true;
}

// Multiplies the codes in integer arithmetic. With scales 0.02 and 0.05 and an output scale of
// 0.01, m is 0.1. A code of 138 with zero point 128 stands for 10, and 20 with zero point 0 for
// 20; their product 200 times 0.1 is 20, and an output zero point of 5 makes it 25.
void EltwiseNode::QuantizedMul(const std::shared_ptr<Buffer>& a, const std::shared_ptr<Buffer>& bIn,
                               std::shared_ptr<Buffer>& out) {
    const float m = a->scale * bIn->scale / outputScale;
    const FixedPointMultiplier q = splitMultiplier(static_cast<double>(m));
    std::shared_ptr<Buffer> b = bIn;
    const std::int64_t nA = a->elementCount();
    std::int64_t length = b->elementCount(), blocks = 0;
    if (a->dims.dim(3) == b->dims.dim(3)) {
        if (length <= 0 || nA % length != 0)
            throw std::runtime_error("EltwiseNode: inputs of layer " + layerName + " do not broadcast");
        blocks = nA / length;
    } else {
        // After the channel broadcast b is as long as a, so a single block covers everything.
        b = BroadcastChannelAxis(a->dims, b);
        length = nA;
        blocks = 1;
    }
    const unsigned char* pa = a->data;
    unsigned char* po = out->data;
    for (std::int64_t k = 0; k < blocks; ++k) {
        for (std::int64_t i = 0; i < length; ++i) {
            // The zero points come off before multiplying; otherwise their cross terms would end
            // up in the product.
            const std::int32_t xa = static_cast<std::int32_t>(pa[i]) - a->zeroPoint;
            const std::int32_t xb = static_cast<std::int32_t>(b->data[i]) - b->zeroPoint;
            // 32-bit wrap-around as the fixed-point rule has it, without undefined shifts.
            const auto t = static_cast<std::int32_t>((std::int64_t{xa} << std::min(q.leftShift, 31)) * xb);
            const std::int32_t high = saturatingRoundingDoublingHighMul(t, q.multiplier);
            // The output zero point is added after the scaling, since it is counted in output
            // codes, and the clamp comes last so that it sees the final sum.
            po[i] = clampCode(roundingRightShift(high, q.rightShift) + outputZeroPoint);
        }
        pa += length;
        po += length;
    }
    // The output buffer comes from a pool and may carry another layer's fields, so name,
    // quantisation and layout are all set again.
    out->name = layerName;
    out->scale = outputScale;
    out->zeroPoint = outputZeroPoint;
    out->format = a->format;
}

}  // namespace dnn
