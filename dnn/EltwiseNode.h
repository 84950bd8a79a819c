#pragma once
// Element-wise sum, product, difference, quotient, maximum and minimum of two
// or more inputs, broadcasting a smaller input into the largest; sum and
// product also on 8-bit quantised NHWC pairs.

#include "dnn/BaseNode.h"
#include "dnn/FusedPRelu.h"

namespace dnn {

class EltwiseNode : public BaseNode {
public:
    // NONE: the layer named an operation this node does not know; running it fails.
    enum class Operation { SUM, PRODUCT, SUBTRACTION, DIVISION, MAXIMUM, MINIMUM, NONE };

    EltwiseNode() { kindName = "Eltwise"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    bool QNNPACKSum(const std::shared_ptr<Buffer>& a, const std::shared_ptr<Buffer>& b, std::shared_ptr<Buffer>& out);
    void QuantizedMul(const std::shared_ptr<Buffer>& a, const std::shared_ptr<Buffer>& b, std::shared_ptr<Buffer>& out);
    std::shared_ptr<Buffer> BroadcastChannelAxis(const Dimensions& dims, const std::shared_ptr<Buffer>& source);

    Operation operation = Operation::PRODUCT;
    // The PReLU a float sum of two NHWC inputs of one shape applies (set by the network).
    std::shared_ptr<FusedPRelu> fusedPRelu;

private:
    // a + b of two float inputs of one shape and layout, in one pass into a new output.
    bool sumOfTwoSameShaped(const BufferList& inputs, std::shared_ptr<Buffer>& out);

    struct SumQuantization {
        float aScale = 0, bScale = 0;
        std::int32_t aZeroPoint = -1, bZeroPoint = -1;
    } sumCreatedWith_;
};

BaseNode* new_eltwisenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                     const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
