#pragma once
// One node template for the element-wise activations; four of them (ReLU,
// ReLU6, sigmoid, softmax) also run on 8-bit codes through QNNPACK.

#include <type_traits>

#include "dnn/BaseNode.h"
#include "dnn/UnaryOps.h"

namespace dnn {

template <class Op>
constexpr bool HAS_QUANTIZED_PATH = std::is_same_v<Op, BufferMaxOp> || std::is_same_v<Op, BufferClipOp> ||
                                    std::is_same_v<Op, BufferSigmoidOp> || std::is_same_v<Op, BufferSoftmaxOp>;

template <class Op>
class UnaryNode : public BaseNode {
public:
    explicit UnaryNode(Op functor) : op(functor) { kindName = "Unary::" + Op::kOpName; }
    void run(const BufferList& inputs, BufferList* outputs) override;
    void setInPlace(bool allowed) override { inPlace = allowed; }
    // The gradient of input 0 from the gradient of the output: the output
    // gradient times the op's derivative at input 0's present values.
    // Softmax, linear, ELU, thresholded ReLU, softsign and softplus refuse.
    std::shared_ptr<Buffer> runBackward(protobuf_dnn::LayerConnection* connection, const BufferList& inputs,
                                        const std::shared_ptr<Buffer>& outputGradient,
                                        const std::shared_ptr<core::train::Optimizer<float>>& optimizer) override;
    // The quantised kernel, declared only for the four ops that have one.
    bool QNNPACKUnary(const std::shared_ptr<Buffer>& input, std::shared_ptr<Buffer>& output)
        requires HAS_QUANTIZED_PATH<Op>;

    Op op;
    bool inPlace = true;

private:
    struct Creation {
        float inputScale = 0.0f;
        std::int32_t inputZeroPoint = -1;
        std::int64_t channels = -1;
    } created_;
};

template <class Op>
BaseNode* new_unarynode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                   const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
