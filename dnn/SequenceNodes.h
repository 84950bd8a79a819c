#pragma once
// Sequence layers: "rnn", a single-layer Elman network whose output holds the
// hidden state of every step, and "embedding", a row of a table per id.

#include <cstdint>
#include <memory>

#include "dnn/BaseNode.h"

namespace dnn {

class RNNNode : public BaseNode {
public:
    RNNNode() { kindName = "RNN"; }
    void run(const BufferList& inputs, BufferList* outputs) override;

    std::int32_t inputSize = 0;                // D
    std::int32_t hiddenSize = 0;               // H
    std::shared_ptr<Buffer> inputWeights;      // (H, D)
    std::shared_ptr<Buffer> recurrentWeights;  // (H, H)
    bool hasBias = false;
    std::shared_ptr<Buffer> bias;  // (1, H, 1, 1), float
    std::int32_t activation = 1;   // 1 tanh, 0 ReLU
};

class EmbeddingNode : public BaseNode {
public:
    EmbeddingNode() { kindName = "EmbeddingNode"; }
    void run(const BufferList& inputs, BufferList* outputs) override;

    std::shared_ptr<Buffer> table;  // (V, E)
    std::int32_t vocabularySize = 0;
    std::int32_t embeddingSize = 0;
};

BaseNode* new_rnnnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                 const std::shared_ptr<Workspace>& workspace);
BaseNode* new_embeddingnode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                       const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
