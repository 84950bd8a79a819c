#include <onnx/onnx_pb.h>

#include <cmath>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"
#include "src/ZavaVid/OnnxNodeType.h"

namespace ZavaVid::ModelConversion::LayerConversion {
namespace T = OnnxNodeType;

bool Activation::CanConvert(Layer::Type type) const {
    switch (type) {
        case Layer::PRelu:
        case Layer::Relu:
        case Layer::Relu6:
        case Layer::Tanh:
        case Layer::Sigmoid:
        case Layer::Linear:
        case Layer::Elu:
        case Layer::ThresholdedRelu:
        case Layer::Softsign:
        case Layer::Softplus: return true;
        default: return false;
    }
}

namespace {
void onnxPRelu(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, const Network::Onnx& network) {
    if (node.op_type() == T::LEAKY_RELU) {
        if (node.attribute_size() != 1)
            throw UserVisibleException("The ONNX model's leaky relu layer must have exactly one attribute");
        const auto& a = node.attribute(0);
        if (a.name() != "alpha")
            throw UserVisibleException("The ONNX model's leaky relu attribute name must be 'alpha'");
        if (a.type() != onnx::AttributeProto::FLOAT)
            throw UserVisibleException("The ONNX model's leaky relu attribute type must be float");
        auto* blob = layer.add_blobs();
        blob->set_num(1);
        blob->set_channels(1);
        blob->set_height(1);
        blob->set_width(1);
        blob->add_data(a.f());
        return;
    }
    if (node.op_type() != T::PRELU)
        throw UserVisibleException("The ONNX model has unsupported relu activation type: '" + node.op_type() + "'");
    if (node.input_size() < 2)
        throw UserVisibleException(
            "The ONNX model's weights and biases are expected to be stored as ONNX initializers");
    const onnx::TensorProto& slope = network.GetConstantTensor(node.input(1));
    if (slope.data_type() != onnx::TensorProto::FLOAT)
        throw UserVisibleException("The ONNX model's prelu slope tensor data type must be float");
    if (slope.dims_size() < 1)
        throw UserVisibleException("The ONNX model's prelu slope tensor dimension must be equal or larger than 1");
    if (slope.dims_size() == 1) {
        // One axis broadcasts along the input's last (width) axis, which the
        // engine's per-channel slope cannot follow; only a single value fits.
        if (slope.dims(0) != 1)
            throw UserVisibleException("The ONNX model converter only supports prelu with slope along channel axis");
        Blob::Converter::ConvertOnnxToDarido(slope, *layer.add_blobs(), 1, Float32, false);
        return;
    }
    for (int i = 1; i < slope.dims_size(); ++i)
        if (slope.dims(i) != 1)
            throw UserVisibleException("The ONNX model converter only supports prelu with slope along channel axis");
    if (slope.raw_data().empty())
        throw UserVisibleException("Slope data is missing in tensor '" + slope.name() + "'");
    const std::vector<float> values = Blob::Converter::GetOnnxData(slope);
    auto* blob = layer.add_blobs();
    blob->set_num(1);
    blob->set_channels(static_cast<std::int32_t>(slope.dims(0)));
    blob->set_height(1);
    blob->set_width(1);
    Blob::Converter::ConvertRawToDarido(values.data(), *blob, Float32, false);
}

void onnxRelu6(const onnx::NodeProto& node) {
    if (node.attribute_size() != 2)
        throw UserVisibleException("The ONNX model's relu6 node must have exactly two attributes");
    for (const auto& a : node.attribute()) {
        if (a.name() == "max") {
            if (a.type() != onnx::AttributeProto::FLOAT || std::fabs(a.f() - 6.0f) > 1e-6f)
                throw UserVisibleException("The ONNX model's relu6 node max value must be 6.0");
        } else if (a.name() == "min") {
            if (a.type() != onnx::AttributeProto::FLOAT || std::fabs(a.f()) > 1e-6f)
                throw UserVisibleException("The ONNX model's relu6 node min value must be 0.0");
        } else {
            throw UserVisibleException("The ONNX model's relu6 node has unsupported attribute '" + a.name() + "'");
        }
    }
}
}  // namespace

void Activation::ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                                     const Network::Onnx& network) const {
    switch (type) {
        case Layer::PRelu: onnxPRelu(layer, node, network); return;
        case Layer::Relu6: onnxRelu6(node); return;
        case Layer::Elu: {
            bool found = false;
            for (const auto& a : node.attribute()) {
                if (a.name() != "alpha")
                    continue;
                if (a.type() != onnx::AttributeProto::FLOAT)
                    throw UserVisibleException("The ONNX model's elu alpha attribute type must be float");
                layer.set_alpha(a.f());
                found = true;
            }
            if (!found)
                throw UserVisibleException("The ONNX model's elu layer must specify alpha");
            return;
        }
        case Layer::Relu:
        case Layer::Tanh:
        case Layer::Sigmoid:
        case Layer::Softsign:
        case Layer::Softplus: return;
        default: throw UserVisibleException("The ONNX model has unsupported activation: '" + node.op_type() + "'");
    }
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
