/*
 * Applies a rectifier with one slope or one per channel by one of three routes, tried in order:
 * hand on the input when the slopes have already been applied, run 8-bit codes through a cached
 * QNNPACK operator, or rewrite floats one sample at a time. The factory fixes the slopes and, for
 * a compressed layer, the output quantisation that the QNNPACK route writes with.
 */
#include "dnn/PReluNode.h"

#include <stdexcept>
#include <vector>

#include "dnn/Workspace.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/NodeChecks.h"
#include "dnn/internal/Qnnpack.h"

namespace dnn {

BaseNode* new_prelunode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                   const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<PReluNode>();
    const auto& b = requireFloatBlob(layer, 0, 1, "new_prelunode_from_proto");
    node->slopeCount = b.data_size();
    node->slopes = shareBuffer(floatBlobVector(b, node->slopeCount, *workspace));
    if (layer.is_compressed()) {
        validate_compression_method(layer.compression_method());
        if (node->slopeCount != 1)
            throw std::runtime_error(
                "new_prelunode_from_proto: prelu node using Linear Symmetric Unsigned compression only supports Leaky "
                "Relu (number of channels must be 1)");
        node->outputScale = layer.output_scale();
        node->outputZeroPoint = layer.output_zero_point();
    }
    return node.release();
}

void PReluNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "PReluNode::run(): ", layerName, false);
    keepOneOutput(outputs);
    std::shared_ptr<Buffer>& out = (*outputs)[0];
    // The values are already rectified, so applying the slopes again would scale the negatives
    // twice; only the name changes.
    if (fused && fused->applied) {
        input->name = layerName;
        out = input;
        return;
    }
    // 8-bit input with several slopes misses this branch and is refused by the float test below.
    if (input->dataType == DataType::UINT8 && slopes->elementCount() == 1) {
        initQNNPACK();
        out = shareBuffer(workspace->createLayerOutputBuffer(input->dims, DataType::UINT8));
        if (!QNNPACKLeakyRelu(input, out))
            throw std::runtime_error("PReluNode::QNNPACKLeakyRelu(): QNNPACKLeakyRelu has run time error!");
        return;
    }
    if (input->dataType != DataType::FLOAT)
        throw std::runtime_error("PReluNode::run(): layer " + layerName + " needs a float input");
    const Dimensions& d = input->dims;
    const bool nchw = input->format == Buffer::NCHW;
    const std::int64_t C = nchw ? d.dim(1) : d.dim(3), N = d.dim(0), E = input->elementCount();
    if (d.rank != 4 || C < 1 || N < 1)
        throw std::runtime_error("PReluNode::run(): layer " + layerName + " needs a rank-4 input");
    // One slope serves all channels; otherwise there must be at least C, since channel c reads
    // slope c.
    if (slopeCount != 1 && slopeCount < C)
        throw std::runtime_error("PReluNode::run(): layer " + layerName + " has fewer slopes than channels");
    const float* slope = slopes->as<const float>();
    const bool perChannel = slopeCount != 1;
    std::shared_ptr<Buffer> target = inPlace ? input : shareBuffer(workspace->createLayerOutputBuffer(input));
    float* x = target->as<float>();
    // P values per sample and S per channel: {2, 3, 4, 5} in NCHW gives P = 120 / 2 = 60 and S =
    // 60 / 3 = 20.
    const std::int64_t P = E / N, S = P / C;
    for (std::int64_t n = 0; n < N; ++n) {
        float* item = x + n * P;
        if (nchw) {
            // Channel planes are contiguous here, so each is passed as S rows of one channel with
            // its own slope.
            for (std::int64_t c = 0; c < C; ++c)
                applyPRelu(item + c * S, S, 1, slope + (perChannel ? c : 0), false);
        } else {
            applyPRelu(item, S, C, slope, perChannel);
        }
    }
    target->name = layerName;
    target->format = input->format;
    out = target;
}

bool PReluNode::QNNPACKLeakyRelu(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>& output) {
    // The operator bakes in the input quantisation: another one needs a new operator.
    if (qnnpackOperator.op && (createdScale_ != input->scale || createdZeroPoint_ != input->zeroPoint))
        qnnpackOperator.reset();
    // The slope and the output quantisation are fixed in the operator too but are not compared, so
    // code that changes them on a live node must reset the operator.
    if (!qnnpackOperator.op) {
        qnnp_operator_t op = nullptr;
        if (qnnp_create_leaky_relu_nc_q8(1, slopes->as<const float>()[0], static_cast<uint8_t>(input->zeroPoint & 0xff),
                                         input->scale, static_cast<uint8_t>(outputZeroPoint & 0xff), outputScale, 0,
                                         255, 0, &op) != qnnp_status_success)
            return false;
        qnnpackOperator.op = op;
        createdScale_ = input->scale;
        createdZeroPoint_ = input->zeroPoint;
    }
    // The operator was created for one channel, so each element counts as a batch row of its own
    // and the layout does not matter.
    if (qnnp_setup_leaky_relu_nc_q8(qnnpackOperator.op, static_cast<size_t>(input->elementCount()), input->data, 1,
                                    output->data, 1) != qnnp_status_success ||
        qnnp_run_operator(qnnpackOperator.op, nullptr) != qnnp_status_success)
        return false;
    output->name = layerName;
    output->zeroPoint = outputZeroPoint;
    output->scale = outputScale;
    output->format = input->format;
    return true;
}

}  // namespace dnn
