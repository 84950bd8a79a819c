/*
 * Builds a fully connected layer from its serialised form and runs it on float or 8-bit input. The
 * factory picks the weight decoder by compression method and settles the bias. At run time the
 * input is checked against the weights, weightsFor matches the weight order to the input layout,
 * and the input is viewed as N x K while GEMMWithBiasAdd or QNNPACKFC computes the result. The
 * 8-bit path keeps its operator and setup between runs and receives the chosen weights through
 * runWeights_.
 */
#include "dnn/NeuronNode.h"

#include <cstring>
#include <stdexcept>

#include "dnn/Gemm.h"
#include "dnn/Workspace.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/Qnnpack.h"

namespace dnn {

namespace {

namespace FcLimits {
// Rows with fewer inputs than this are copied by QNNPACKFC before the operator reads them.
constexpr int COPY_BELOW_CHANNELS = 8;
// Bytes kept addressable in front of such a copy.
constexpr int COPY_OFFSET_BYTES = 8;
}  // namespace FcLimits

// Each output reads the first count / O values of its row; a remainder past
// O x K is never read. A codebook whose index count differs from O x K is
// refused by the codebook buffer itself.
std::int32_t inputsPerOutput(std::int64_t count, std::int32_t O, const std::string& name) {
    // Keeps K at least 1, which run relies on when it matches the input size. Ten values for four
    // outputs give K = 2, with the last two values unread.
    if (count < O)
        throw std::runtime_error("new_neuronnode_from_proto: weights of layer " + name +
                                 " hold fewer values than num_output");
    return static_cast<std::int32_t>(count / O);
}

}  // namespace

// The caller takes over the returned node. Until release() the unique_ptr holds it, so a throw
// from any decoder frees the half-built node.
BaseNode* new_neuronnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<NeuronNode>();
    // The upper bound also keeps the cast to a signed 32-bit value from overflowing.
    if (layer.num_output() < 1 || layer.num_output() > (1u << 24))
        throw std::runtime_error("new_neuronnode_from_proto: num_output must be at least 1");
    const auto O = static_cast<std::int32_t>(layer.num_output());
    node->numOutput = O;
    node->isTrain = layer.is_train();
    const auto needBlob = [&] {
        if (layer.blobs_size() < 1)
            throw std::runtime_error("new_neuronnode_from_proto: layer " + layer.name() + " has no weight blob");
    };
    // Index of the bias among the blobs. It follows the weight blob, except where the weights come
    // from the layer's own centers and indices and the bias moves to blob 0.
    int biasBlob = 1;
    if (!layer.is_compressed()) {
        needBlob();
        const std::int32_t K = inputsPerOutput(blobElementCount(layer.blobs(0)), O, layer.name());
        node->weights = shareBuffer(halfBlobBuffer(layer.blobs(0), Dimensions{O, K}, *workspace));
    } else {
        switch (layer.compression_method()) {
            case protobuf_dnn::LayerParameter::LEGACY_COMPRESSION: {
                const std::int32_t K =
                    inputsPerOutput(static_cast<std::int64_t>(layer.indices().size()), O, layer.name());
                node->weights =
                    shareBuffer(codebookBuffer(layer.centers(), layer.indices(), Dimensions{O, K}, *workspace));
                biasBlob = 0;
                break;
            }
            case protobuf_dnn::LayerParameter::KMEANS_COMPRESSION: {
                needBlob();
                const std::int32_t K = inputsPerOutput(blobElementCount(layer.blobs(0)), O, layer.name());
                const std::string& indices = layer.blobs(0).quantized_data();
                // The one-byte indices come from the blob and the float table they select from
                // comes from centers, so both parts are needed to form the weights.
                node->weights = std::make_shared<Buffer>(Dimensions{O, K}, layer.centers().data().data(),
                                                         std::vector<unsigned char>(indices.begin(), indices.end()),
                                                         layer.centers().data_size());
                break;
            }
            case protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION: {
                needBlob();
                const std::int32_t K = inputsPerOutput(blobElementCount(layer.blobs(0)), O, layer.name());
                node->weights = shareBuffer(quantizedBlobBuffer(layer.blobs(0), Dimensions{O, K}, *workspace));
                // QNNPACKFC builds these two values into its operator and also stamps them on its
                // output buffer, so the two must agree.
                node->outputScale = layer.output_scale();
                node->outputZeroPoint = layer.output_zero_point();
                break;
            }
            default:
                throw std::runtime_error(
                    "new_neuronnode_from_proto: Couldn't find a factory fuction for neuron node using compression method "
                    "other than legacy and kmeans");
        }
    }
    node->hasBias = layer.blobs_size() > biasBlob;
    if (node->hasBias)
        node->bias = shareBuffer(biasBlobBuffer(layer.blobs(biasBlob), O, *workspace));
    else if (node->weights->dataType == DataType::UINT8)
        node->bias = shareBuffer(zeroIntBias(O));
    // QNNPACKFC hands the bias over as 32-bit integers, so float values would be reinterpreted bit
    // by bit.
    if (node->weights->dataType == DataType::UINT8 && node->bias->dataType != DataType::INT)
        throw std::runtime_error("new_neuronnode_from_proto: quantised layer " + layer.name() +
                                 " needs a 32-bit integer bias");
    node->weights->format = Buffer::NCHW;
    return node.release();
}

const Buffer& NeuronNode::weightsFor(const Dimensions& d, Buffer::BufferFormat format) {
    // Only an NHWC sample of H x W above 1 x 1 needs another order; the stored
    // (channel, row, column) order serves NCHW input and every 1 x 1 shape.
    if (d.rank != 4 || format != Buffer::NHWC || (d.sizes[1] == 1 && d.sizes[2] == 1))
        return *weights;
    // Only the latest reordered copy is kept. A sample of another shape replaces it, so a returned
    // reference should not be held across calls.
    if (!reordered_ || !(reorderedFor_ == d)) {
        auto copy = std::make_shared<Buffer>(*weights);
        const std::int32_t K = static_cast<std::int32_t>(weights->elementCount() / numOutput);
        // Views the weights as numOutput images so that toNHWC can permute them. For H = W = 2 and
        // C = 3, the weight of row 1, column 0, channel 2 moves from index 2*4 + 2 = 10 to index
        // 2*3 + 2 = 8, where the flattened NHWC input holds its value.
        copy->dims = Dimensions{numOutput, d.sizes[3], d.sizes[1], d.sizes[2]};
        copy->format = Buffer::NCHW;
        copy->toNHWC();
        copy->dims = Dimensions{numOutput, K};
        reordered_ = copy;
        reorderedFor_ = d;
    }
    return *reordered_;
}

void NeuronNode::run(const BufferList& inputs, BufferList* outputs) {
    keepOneOutput(outputs);
    if (inputs.empty() || !inputs[0])
        throw std::runtime_error("NeuronNode::run(): layer " + layerName + " has no input");
    const std::shared_ptr<Buffer>& X = inputs[0];
    // Taken by value, because X->dims is overwritten below and must be restored from this copy.
    const Dimensions saved = X->dims;
    const std::int32_t N = saved.dim(0);
    const std::int64_t K = weights->elementCount() / numOutput;
    if (saved.rank == 0 || N <= 0 || X->elementCount() != N * K)
        throw std::runtime_error("NeuronNode::run(): input of layer " + layerName + " does not match its weights");
    const bool quantized = X->dataType == DataType::UINT8;
    if (quantized != (weights->dataType == DataType::UINT8) || (!quantized && X->dataType != DataType::FLOAT))
        throw std::runtime_error("NeuronNode::run(): input and weights of layer " + layerName +
                                 " are of different kinds");
    // weightsFor relabels each weight row with the sample's three sizes, so their product must
    // equal K before it is called.
    if (saved.rank == 4 && saved.dim(1) * std::int64_t{saved.dim(2)} * saved.dim(3) != K)
        throw std::runtime_error("NeuronNode::run(): input of layer " + layerName + " does not match its weights");
    const Buffer& W = weightsFor(saved, X->format);
    runWeights_ = &W;
    // Both paths read the input as N rows of K values. Other nodes may hold the same buffer, so
    // its shape is put back on success and on a throw alike.
    X->dims = Dimensions{N, static_cast<std::int32_t>(K)};
    try {
        std::shared_ptr<Buffer>& out = (*outputs)[0];
        if (quantized) {
            initQNNPACK();
            if (!QNNPACKFC(X, out))
                throw std::runtime_error("NeuronNode::QNNPACKFC(): QNNPACKFC has run time error!");
            out->format = X->format;  // a pooled buffer would otherwise keep its last user's layout
        } else {
            out = shareBuffer(workspace->createLayerOutputBuffer(Dimensions{N, numOutput}, DataType::FLOAT));
            // W is stored as O x K, so transposing it gives (N x K)(K x O) = N x O, and axis -1
            // adds one bias value per output column.
            GEMMWithBiasAdd<float>(*X, W, BLAS_ROW_MAJOR, BlasTranspose::NO_TRANS, BlasTranspose::TRANS, out.get(), -1,
                                   workspace.get(), hasBias ? bias.get() : nullptr, false, true);
            // The outputs take the channel position of the input's layout. No data moves, because
            // with height and width 1 both layouts store the values in the same order.
            out->dims = X->format == Buffer::NCHW ? Dimensions{N, numOutput, 1, 1} : Dimensions{N, 1, 1, numOutput};
            out->format = X->format;
            out->name = layerName;
        }
    } catch (...) {
        X->dims = saved;
        throw;
    }
    X->dims = saved;
}

// Expects X already flattened to N x K, as run does. A failed QNNPACK call returns false, which
// run turns into an exception.
bool NeuronNode::QNNPACKFC(const std::shared_ptr<Buffer>& X, std::shared_ptr<Buffer>& output) {
    const std::int32_t N = X->dims.dim(0), K = X->dims.dim(1);
    output = shareBuffer(workspace->createLayerOutputBuffer(Dimensions{N, 1, 1, numOutput}, DataType::UINT8));
    const Buffer& W = runWeights_ ? *runWeights_ : *weights;
    // The operator packs its weights and quantisation: another weight order
    // or input quantisation needs a new one.
    if (qnnpackOperator.op &&
        (created_.inputScale != X->scale || created_.inputZeroPoint != X->zeroPoint || created_.weights != W.data)) {
        qnnpackOperator.reset();
        // The recorded setup belonged to the operator just released; keeping it could let a new
        // operator run without being set up.
        setup_ = Setup{};
    }
    if (!qnnpackOperator.op) {
        qnnp_operator_t op = nullptr;
        // The arguments 0 and 255 are the output clamp, left open to the whole 8-bit range.
        if (qnnp_create_fully_connected_nc_q8(static_cast<size_t>(K), static_cast<size_t>(numOutput),
                                              static_cast<uint8_t>(X->zeroPoint & 0xff), X->scale,
                                              static_cast<uint8_t>(W.zeroPoint & 0xff), W.scale, W.as<const uint8_t>(),
                                              bias->as<const int32_t>(), static_cast<uint8_t>(outputZeroPoint & 0xff),
                                              outputScale, 0, 255, 0, &op) != qnnp_status_success)
            return false;
        qnnpackOperator.op = op;
        created_ = Creation{X->scale, X->zeroPoint, W.data};
    }
    // Declared outside the branch so that the scratch buffer stays alive until the operator has
    // run.
    std::shared_ptr<Buffer> copy;
    const unsigned char* source = X->data;
    if (K < FcLimits::COPY_BELOW_CHANNELS) {
        const auto n = static_cast<std::int32_t>(X->elementCount());
        copy =
            shareBuffer(workspace->createScratchBuffer(Dimensions{n + FcLimits::COPY_OFFSET_BYTES}, DataType::UINT8));
        // For N = 2 and K = 4 the eight input bytes land at offset 8 of a 16-byte buffer, leaving
        // eight bytes that may be read in front of the first row.
        std::memcpy(copy->data + FcLimits::COPY_OFFSET_BYTES, X->data, static_cast<std::size_t>(n));
        source = copy->data + FcLimits::COPY_OFFSET_BYTES;
    }
    // The setup binds the operator to a batch size and two addresses, so it is repeated only when
    // one of them changes, as when the pool hands out a different buffer.
    if (setup_.batch != N || setup_.input != source || setup_.output != output->data) {
        if (qnnp_setup_fully_connected_nc_q8(qnnpackOperator.op, static_cast<size_t>(N), source, static_cast<size_t>(K),
                                             output->data, static_cast<size_t>(numOutput)) != qnnp_status_success)
            return false;
        setup_ = Setup{N, source, output->data};
    }
    // The null thread pool makes the operator run on the calling thread.
    if (qnnp_run_operator(qnnpackOperator.op, nullptr) != qnnp_status_success)
        return false;
    output->name = layerName;
    output->scale = outputScale;
    output->zeroPoint = outputZeroPoint;
    return true;
}

std::shared_ptr<Buffer> NeuronNode::runBackward(protobuf_dnn::LayerConnection*, const BufferList&,
                                                const std::shared_ptr<Buffer>&,
                                                const std::shared_ptr<core::train::Optimizer<float>>&) {
    return {};
}

}  // namespace dnn
