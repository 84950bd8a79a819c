#pragma once
// The edges of quantised networks: "quantize" turns floats into 8-bit codes
// with the layer's output scale and zero point, "dequantize" turns 8-bit or
// 32-bit codes back into floats with the tensor's own.

#include "dnn/BaseNode.h"

namespace dnn {

class QuantizeNode : public BaseNode {
public:
    QuantizeNode() { kindName = "Quantize"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
};

class DequantizeNode : public BaseNode {
public:
    DequantizeNode() { kindName = "Dequantize"; }
    void run(const BufferList& inputs, BufferList* outputs) override;
};

BaseNode* new_quantizenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                      const std::shared_ptr<Workspace>& workspace);
BaseNode* new_dequantizenode_from_proto(const protobuf_dnn::LayerParameter& layer,
                                        const std::shared_ptr<Workspace>& workspace);

}  // namespace dnn
