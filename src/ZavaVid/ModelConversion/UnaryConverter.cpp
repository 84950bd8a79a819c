/*
 * Converts element-wise ONNX nodes of one data input into engine layer parameters; only the power
 * operation has a value to carry over, its exponent.
 */
#include <onnx/onnx_pb.h>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"

namespace ZavaVid::ModelConversion::LayerConversion {

// Accepting a type here does not mean the ONNX path handles it: Rsqrt and Threshold pass, but
// ConvertOnnxToDarido throws for them.
bool Unary::CanConvert(Layer::Type type) const {
    switch (type) {
        case Layer::Sqrt:
        case Layer::Rsqrt:
        case Layer::Inverse:
        case Layer::Power:
        case Layer::Exp:
        case Layer::Log:
        case Layer::Abs:
        case Layer::Threshold:
        case Layer::Sin:
        case Layer::Cos: return true;
        default: return false;
    }
}

// The types that return at once need no parameters, so the layer is left as the caller passed it.
void Unary::ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                                const Network::Onnx& network) const {
    switch (type) {
        case Layer::Sqrt:
        case Layer::Inverse:
        case Layer::Exp:
        case Layer::Log:
        case Layer::Abs:
        case Layer::Sin:
        case Layer::Cos: return;
        case Layer::Power:
            // The count is tested first so that input(1) is not read when absent. An exponent
            // computed at run time is refused, because alpha is a fixed number in the layer: x to
            // the power of a constant 2 gives alpha 2.
            if (node.input_size() < 2 || !network.IsConstantTensor(node.input(1)))
                throw UserVisibleException(
                    "The ONNX model's power node's alpha value is expected to be stored in a constant node");
            layer.set_alpha(Blob::Converter::GetOnnxScalar(network.GetConstantTensor(node.input(1))));
            return;
        default: throw UserVisibleException("The ONNX model's '" + node.op_type() + "' layer type is not supported");
    }
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
