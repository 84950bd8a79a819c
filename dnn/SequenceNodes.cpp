/*
 * Builds and runs two sequence layers: a recurrence that keeps the hidden state of every step, and
 * a table lookup by id. The factories derive the sizes a layer does not state from its blob
 * element counts, refuse blobs that do not divide evenly, and return a node the caller owns. The
 * recurrence works directly in the output buffer, where the slice written for one step is read
 * back as the state of the next, so steps must run in ascending order. The lookup checks the whole
 * id tensor before it copies a row.
 */
#include "dnn/SequenceNodes.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "dnn/Gemm.h"
#include "dnn/Math.h"
#include "dnn/Workspace.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/internal/NodeChecks.h"
#include "dnn/internal/VectorSteps.h"
#include "platform/accel/Accelerate.h"

namespace dnn {

namespace {

// The upper bound of 2^20 also keeps the cast to a signed 32-bit value from overflowing. Zero is
// refused because the factories divide by this size.
std::int32_t readSize(std::uint32_t value, const std::string& factory, const std::string& layer) {
    if (value < 1 || value > (1u << 20))
        throw std::runtime_error(factory + ": num_output of layer " + layer + " must be at least 1");
    return static_cast<std::int32_t>(value);
}

}  // namespace

BaseNode* new_rnnnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                 const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<RNNNode>();
    const std::int32_t H = readSize(layer.num_output(), "new_rnnnode_from_proto", layer.name());
    node->hiddenSize = H;
    if (layer.blobs_size() < 2)
        throw std::runtime_error("new_rnnnode_from_proto: layer " + layer.name() + " needs two weight blobs");
    // The layer states only H, so D comes from the size of the first blob: 8192 weights with H =
    // 128 give D = 64. A count that is not a multiple of H has no such D and is refused.
    const std::int64_t count = blobElementCount(layer.blobs(0));
    if (count < H || count % H != 0 || count / H > (1 << 20))
        throw std::runtime_error("new_rnnnode_from_proto: input weights of layer " + layer.name() +
                                 " are not a whole number of rows of num_output");
    node->inputSize = static_cast<std::int32_t>(count / H);
    node->inputWeights = shareBuffer(halfBlobBuffer(layer.blobs(0), Dimensions{H, node->inputSize}, *workspace));
    node->recurrentWeights = shareBuffer(halfBlobBuffer(layer.blobs(1), Dimensions{H, H}, *workspace));
    node->activation = layer.activation() == protobuf_dnn::LayerParameter::RELU ? 0 : 1;
    // The third blob is optional; without it bias stays null and run() passes a null bias on.
    node->hasBias = layer.blobs_size() > 2;
    if (node->hasBias) {
        std::shared_ptr<Buffer> bias = shareBuffer(biasBlobBuffer(layer.blobs(2), H, *workspace));
        // The recurrence runs in floats: an integer bias is dequantised once here.
        if (bias->dataType == DataType::INT)
            bias = shareBuffer(workspace->createDequantizedWeightBuffer(bias));
        node->bias = bias;
    }
    return node.release();
}

// Computes y[t] = f(x[t] * W^T + bias + y[t-1] * R^T), with f either tanh or ReLU. Input 0 holds
// the steps as T x B x D, and input 1 holds the state before the first step.
void RNNNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& sequence = requireInput(inputs, 0, "RNNNode::run(): ", layerName, true);
    const std::shared_ptr<Buffer>& initial = requireInput(inputs, 1, "RNNNode::run(): ", layerName, true);
    const std::int32_t T = sequence->dims.dim(0), B = sequence->dims.dim(1), D = inputSize, H = hiddenSize;
    if (T < 1 || B < 1 || sequence->elementCount() != std::int64_t{T} * B * D ||
        initial->elementCount() != std::int64_t{B} * H)
        throw std::runtime_error("RNNNode::run(): inputs of layer " + layerName +
                                 " do not hold T x B x D steps and a B x H state");
    keepOneOutput(outputs);
    std::shared_ptr<Buffer> out =
        shareBuffer(workspace->createLayerOutputBuffer(Dimensions{T, B, H, 1}, DataType::FLOAT));
    (*outputs)[0] = out;
    // Holds the input part of one step. It is overwritten at each step, so one scratch buffer
    // serves the whole sequence.
    BufferHandle S = workspace->createScratchBuffer(Dimensions{B, H}, DataType::FLOAT);
    Buffer* biasBuffer = hasBias ? bias.get() : nullptr;
    const int n = B * H;
    for (std::int32_t t = 0; t < T; ++t) {
        // The three views alias existing storage and copy nothing. With B = 2 and D = 3, step 4
        // starts 24 floats into the sequence.
        Buffer x = floatView(sequence->as<float>() + std::int64_t{t} * B * D, Dimensions{B, D});
        Buffer y = floatView(out->as<float>() + std::int64_t{t} * B * H, Dimensions{B, H});
        // Step 0 reads the initial state; later steps read the output slice just before their own.
        // That slice already went through the activation, and it does not overlap y.
        Buffer h =
            floatView(t == 0 ? initial->as<float>() : out->as<float>() + std::int64_t{t - 1} * B * H, Dimensions{B, H});
        GEMMWithBiasAdd<float>(x, *inputWeights, BLAS_ROW_MAJOR, BlasTranspose::NO_TRANS, BlasTranspose::TRANS, S.get(),
                               -1, workspace.get(), biasBuffer, false, true);
        // With a batch of one, S is a single row of H values, the same shape as a bias, so the
        // second product can add it itself. Larger batches have a different row per sample and
        // need the separate addition below.
        if (B == 1) {
            Buffer row = floatView(S->as<float>(), Dimensions{1, H, 1, 1});
            GEMMWithBiasAdd<float>(h, *recurrentWeights, BLAS_ROW_MAJOR, BlasTranspose::NO_TRANS, BlasTranspose::TRANS,
                                   &y, -1, workspace.get(), &row, false, true);
        } else {
            GEMMWithBiasAdd<float>(h, *recurrentWeights, BLAS_ROW_MAJOR, BlasTranspose::NO_TRANS, BlasTranspose::TRANS,
                                   &y, -1, workspace.get(), nullptr, false, true);
            Math::Plus<float>(*S, -1, &y, workspace.get());
        }
        float* v = y.as<float>();
        if (activation == 1) {
            tanhInPlace(v, n);
        } else {
            for (int i = 0; i < n; ++i)
                if (v[i] < 0.0f)
                    v[i] = 0.0f;
        }
    }
}

// Builds the lookup node. The vocabulary size is not stated by the layer but follows from the
// blob: 12000 values with E = 12 make 1000 rows.
BaseNode* new_embeddingnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                       const std::shared_ptr<Workspace>& workspace) {
    auto node = std::make_unique<EmbeddingNode>();
    const std::int32_t E = readSize(layer.num_output(), "new_embeddingnode_from_proto", layer.name());
    node->embeddingSize = E;
    if (layer.blobs_size() < 1)
        throw std::runtime_error("new_embeddingnode_from_proto: layer " + layer.name() + " has no table blob");
    const std::int64_t count = blobElementCount(layer.blobs(0));
    // Ids arrive as floats, which represent integers exactly up to 2^24, so within this limit each
    // row number has an exact float form.
    if (count < E || count % E != 0 || count / E > (1 << 24))
        throw std::runtime_error("new_embeddingnode_from_proto: table of layer " + layer.name() +
                                 " is not a whole number of embeddings");
    const auto V = static_cast<std::int32_t>(count / E);
    node->vocabularySize = V;
    BufferHandle stored = floatBlobVector(layer.blobs(0), static_cast<std::int32_t>(count), *workspace);
    // The transpose moves stored[e * V + v] to table[v * E + e]. With E = 2 and V = 3, stored
    // values 1 and 4 become the adjacent table values 2 and 3, which are row 1.
    node->table = std::make_shared<Buffer>(Dimensions{V, E}, DataType::FLOAT);
    // Stored embedding-major (E, V); a lookup then copies one contiguous row.
    vDSP_mtrans(stored->as<const float>(), 1, node->table->as<float>(), 1, static_cast<vDSP_Length>(V),
                static_cast<vDSP_Length>(E));
    return node.release();
}

void EmbeddingNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& ids = requireInput(inputs, 0, "EmbeddingNode::run(): ", layerName, true);
    // The output places the embedding at index 2, so the ids may occupy just the first two axes.
    if (ids->dims.dim(2) != 1 || ids->dims.dim(3) != 1)
        throw std::runtime_error("EmbeddingNode:: size of input dimension must be 1 at index 2 and 3!");
    const std::int64_t n = ids->elementCount();
    // The range test is written in negated form so that a NaN id is refused as well. The copy
    // below truncates toward zero: -0.5 passes and reads row 0, and 3.9 reads row 3.
    const float* id = ids->as<const float>();
    // Ids come from the input: one outside the table would read past it.
    for (std::int64_t k = 0; k < n; ++k)
        if (!(id[k] > -1.0f && id[k] < static_cast<float>(vocabularySize)))
            throw std::runtime_error("EmbeddingNode::run(): id of layer " + layerName + " lies outside the table");
    keepOneOutput(outputs);
    std::shared_ptr<Buffer> out = shareBuffer(workspace->createLayerOutputBuffer(
        Dimensions{ids->dims.sizes[0], ids->dims.sizes[1], embeddingSize, 1}, DataType::FLOAT));
    const std::size_t rowBytes = static_cast<std::size_t>(embeddingSize) * sizeof(float);
    for (std::int64_t k = 0; k < n; ++k)
        std::memcpy(out->as<float>() + k * embeddingSize,
                    table->as<const float>() + std::int64_t{static_cast<std::int32_t>(id[k])} * embeddingSize,
                    rowBytes);
    out->format = ids->format;
    (*outputs)[0] = out;
}

}  // namespace dnn
