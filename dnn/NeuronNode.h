#pragma once
// The fully connected layer: out[n][o] = sum_k in[n][k] W[o][k] + b[o], in
// float through the matrix product with bias or through QNNPACK for 8-bit
// input and weights.

#include <cstdint>

#include "dnn/BaseNode.h"

namespace dnn {

class NeuronNode : public BaseNode {
public:
    NeuronNode() { kindName = "Neuron"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    std::shared_ptr<Buffer> runBackward(protobuf_dnn::LayerConnection* connection, const BufferList& inputs,
                                        const std::shared_ptr<Buffer>& buffer,
                                        const std::shared_ptr<core::train::Optimizer<float>>& optimizer) override;
    bool QNNPACKFC(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>& output);

    std::int32_t numOutput = 0;
    std::shared_ptr<Buffer> weights;
    bool hasBias = false;
    std::shared_ptr<Buffer> bias;

private:
    // Reorders the stored (channel, row, column) weights for an NHWC sample of
    // the given sizes; the stored order is kept and each order made once.
    const Buffer& weightsFor(const Dimensions& inputDims, Buffer::BufferFormat format);

    struct Setup {
        std::int32_t batch = 0;
        const void* input = nullptr;
        void* output = nullptr;
    } setup_;
    struct Creation {
        float inputScale = 0.0f;
        std::int32_t inputZeroPoint = -1;
        const void* weights = nullptr;
    } created_;
    const Buffer* runWeights_ = nullptr;
    std::shared_ptr<Buffer> reordered_;
    Dimensions reorderedFor_;
};

BaseNode* new_neuronnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                    const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
