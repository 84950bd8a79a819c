/*
 * Turns an ONNX element-wise node into an engine layer. If one of the first two inputs is a
 * constant, the node becomes a linear layer, alpha * x + beta, with the constant folded into the
 * two numbers. Otherwise it becomes an operation among tensors, and the layer type is left as the
 * caller set it. Combinations that neither form can express throw.
 */
#include <onnx/onnx_pb.h>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"
#include "src/ZavaVid/OnnxNodeType.h"

namespace ZavaVid::ModelConversion::LayerConversion {
namespace T = OnnxNodeType;
using P = protobuf_dnn::LayerParameter;

bool Eltwise::CanConvert(Layer::Type type) const { return type == Layer::Eltwise; }

void Eltwise::ConvertOnnxToDarido(P& layer, const onnx::NodeProto& node, Layer::Type,
                                  const Network::Onnx& network) const {
    const std::string& op = node.op_type();
    const bool xConstant = node.input_size() > 0 && network.IsConstantTensor(node.input(0));
    const bool yConstant = node.input_size() > 1 && network.IsConstantTensor(node.input(1));
    if (xConstant || yConstant) {
        // If both inputs are constant this looks at the first, and the check further down then
        // rejects the pair.
        const onnx::TensorProto& constant = network.GetConstantTensor(node.input(xConstant ? 0 : 1));
        // Only a single value becomes a linear layer; a larger constant is a
        // per-channel or per-position operand that one scale and offset cannot express.
        if (Blob::Converter::GetOnnxElementCount(constant) != 1)
            throw UserVisibleException("Unsupported element-wise operation: the constant operand '" + constant.name() +
                                       "' must hold a single value");
        if (xConstant && yConstant)
            throw UserVisibleException("Unsupported element-wise operation between two constants at layer " +
                                       node.output(0));
        const float s = Blob::Converter::GetOnnxScalar(constant);
        layer.set_type(GetDaridoNameFromLayerType(Layer::Linear));
        float alpha = 0.0f;
        float beta = 0.0f;
        // Addition doesn't depend on the side the constant is on, so x + 5 and 5 + x both give
        // alpha 1 and beta 5.
        if (op == T::SUM || op == T::ADD) {
            alpha = 1.0f;
            beta = s;
        } else if (op == T::SUB) {
            // The side matters here: 5 - x gives alpha -1 and beta 5, x - 5 gives alpha 1 and beta
            // -5.
            alpha = xConstant ? -1.0f : 1.0f;
            beta = xConstant ? s : -s;
        } else if (op == T::MUL) {
            alpha = s;
        } else if (op == T::DIV) {
            // A constant divided by x is not linear in x, so no alpha and beta can express it.
            if (xConstant)
                throw UserVisibleException("Unsupported element-wise operation: a scalar divide a tensor at layer " +
                                           node.output(0));
            // Division becomes multiplication: x / 4 gives alpha 0.25, and beta stays 0.
            alpha = 1.0f / s;
        } else {
            // Maximum and minimum against a constant end here too, though both are accepted among
            // tensors below.
            throw UserVisibleException("Unsupported element-wise operation between one scalar and one tensor '" + op +
                                       "'");
        }
        layer.set_alpha(alpha);
        layer.set_beta(beta);
        return;
    }
    if (op == T::SUM || op == T::ADD)
        layer.set_operation(P::SUM);
    else if (op == T::SUB)
        layer.set_operation(P::SUB);
    else if (op == T::MUL)
        layer.set_operation(P::PROD);
    else if (op == T::DIV)
        layer.set_operation(P::DIV);
    else if (op == T::MAX)
        layer.set_operation(P::MAXLAYER);
    else if (op == T::MIN)
        layer.set_operation(P::MINLAYER);
    else
        throw UserVisibleException("Unsupported element-wise operation among tensors: '" + op + "'");
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
