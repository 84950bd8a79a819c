#include "dnn/QuantizationNodes.h"

#include <stdexcept>

#include "dnn/Workspace.h"
#include "dnn/dnn.pb.h"
#include "dnn/internal/NodeChecks.h"

namespace dnn {

BaseNode* new_quantizenode_from_proto(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>&) {
    auto node = std::make_unique<QuantizeNode>();
    node->outputScale = layer.output_scale();
    node->outputZeroPoint = layer.output_zero_point();
    if (!(node->outputScale > 0.0f))
        throw std::runtime_error("new_quantizenode_from_proto: output scale of layer " + layer.name() +
                                 " must be above 0");
    return node.release();
}

void QuantizeNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "QuantizeNode::run(): ", layerName, true);
    keepOneOutput(outputs);
    (*outputs)[0] =
        shareBuffer(workspace->createLayerOutputQuantizedBuffer(input, outputScale, outputZeroPoint, DataType::UINT8));
    (*outputs)[0]->format = input->format;
}

BaseNode* new_dequantizenode_from_proto(const protobuf_dnn::LayerParameter&, const std::shared_ptr<Workspace>&) {
    return new DequantizeNode();
}

void DequantizeNode::run(const BufferList& inputs, BufferList* outputs) {
    const std::shared_ptr<Buffer>& input = requireInput(inputs, 0, "DequantizeNode::run(): ", layerName, false);
    // Other types have no codes to convert: the output would be left unwritten.
    if (input->dataType != DataType::UINT8 && input->dataType != DataType::INT)
        throw std::runtime_error("DequantizeNode::run(): layer " + layerName +
                                 " needs an 8-bit or 32-bit quantised input");
    keepOneOutput(outputs);
    (*outputs)[0] = shareBuffer(workspace->createLayerOutputDequantizedBuffer(input));
    (*outputs)[0]->format = input->format;
}

}  // namespace dnn
