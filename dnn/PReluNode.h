#pragma once
// Parametric ReLU: x for x > 0, slope x otherwise, with one slope per channel
// or one for all; 8-bit codes with one slope go through QNNPACK's leaky ReLU.
// Folded into its producer (`fused`, set by the network), it hands on the
// producer's output whenever that run applied it.

#include <cstdint>
#include <memory>

#include "dnn/BaseNode.h"
#include "dnn/FusedPRelu.h"

namespace dnn {

class PReluNode : public BaseNode {
public:
    PReluNode() { kindName = "PReluNode"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    void setInPlace(bool allowed) override { inPlace = allowed; }
    bool QNNPACKLeakyRelu(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>& output);

    std::shared_ptr<Buffer> slopes;
    std::int32_t slopeCount = 0;
    bool inPlace = true;
    std::shared_ptr<FusedPRelu> fused;

private:
    float createdScale_ = 0.0f;
    std::int32_t createdZeroPoint_ = -1;
};

BaseNode* new_prelunode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                   const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
