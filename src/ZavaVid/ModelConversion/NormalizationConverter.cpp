/*
 * Translates ONNX instance normalization, batch normalization and softmax nodes into the engine's
 * layer parameters. The layer type picks the branch; weights are looked up by input name among the
 * network's initializers and appended to the layer as blobs. Batch normalization is folded into
 * one multiply and one add per channel, while softmax is only checked and writes nothing. Settings
 * outside the supported forms throw an exception whose text is meant for the user.
 */
#include <onnx/onnx_pb.h>

#include <cmath>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"

namespace ZavaVid::ModelConversion::LayerConversion {

bool Normalization::CanConvert(Layer::Type type) const {
    return type == Layer::Softmax || type == Layer::BatchNorm || type == Layer::Mvn;
}

namespace {
// Appends one value per channel as a 1 x C x 1 x 1 blob, so 64 values give 1 x 64 x 1 x 1.
void channelBlob(protobuf_dnn::LayerParameter& layer, const std::vector<float>& values) {
    auto* blob = layer.add_blobs();
    blob->set_num(1);
    blob->set_channels(static_cast<std::int32_t>(values.size()));
    blob->set_height(1);
    blob->set_width(1);
    Blob::Converter::ConvertRawToDarido(values.data(), *blob, Float32, false);
}

// Rewrites scale * (x - mean) / sqrt(variance + epsilon) + bias as x * scale' + shift'. With scale
// 2, bias 1, mean 3, variance 4 and a negligible epsilon, scale' is 2 / 2 = 1 and shift' is 1 - 3
// * 1 = -2; x = 5 then gives 3 in both forms. Attributes other than epsilon are skipped without an
// error.
void batchNorm(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, const Network::Onnx& network) {
    float epsilon = 1e-5f;
    for (const auto& a : node.attribute()) {
        if (a.name() != "epsilon")
            continue;
        if (a.type() != onnx::AttributeProto::FLOAT)
            throw UserVisibleException("The ONNX model's Batch Normalization layer epsilon type must be float");
        epsilon = a.f();
    }
    if (node.input_size() < 5)
        throw UserVisibleException(
            "The ONNX model's batch normalization layer must have scale, bias, mean and variance");
    std::vector<float> v[4];
    for (int i = 0; i < 4; ++i) {
        // Input 0 is the data, so v[0] to v[3] hold scale, bias, mean and variance in ONNX's input
        // order.
        const onnx::TensorProto& t = network.GetConstantTensor(node.input(i + 1));
        if (t.dims_size() != 1)
            throw UserVisibleException(
                "The ONNX model's batch normalization layer scale, bias, mean, and variance tensors' dimensions must be "
                "equal to 1");
        v[i] = Blob::Converter::GetOnnxData(t);
    }
    const std::size_t c = v[0].size();
    // The loop below indexes all four lists by the length of the first, so a shorter one would be
    // read past its end.
    for (const auto& list : v)
        if (list.size() != c)
            throw UserVisibleException(
                "The ONNX model's batch normalization layer scale, bias, mean, and variance tensors must be the same "
                "length");
    std::vector<float> scale(c), shift(c);
    for (std::size_t i = 0; i < c; ++i) {
        scale[i] = v[0][i] / std::sqrt(v[3][i] + epsilon);
        shift[i] = v[1][i] - v[2][i] * scale[i];
    }
    channelBlob(layer, scale);
    channelBlob(layer, shift);
}
}  // namespace

void Normalization::ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node,
                                        Layer::Type type, const Network::Onnx& network) const {
    switch (type) {
        case Layer::Mvn: {
            // The attribute must be present: a node that relies on ONNX's default epsilon is
            // refused.
            if (node.attribute_size() != 1 || node.attribute(0).name() != "epsilon")
                throw UserVisibleException(
                    "The ONNX model's Instance Normalization node must have only 'epsilon' attribute");
            if (node.attribute(0).type() != onnx::AttributeProto::FLOAT)
                throw UserVisibleException("The ONNX model's Instance Normalization node epsilon type must be float");
            layer.set_mvn_eps(node.attribute(0).f());
            // Starts at 1 because input 0 is the data. The scale and bias after it must be
            // initializers, or GetConstantTensor throws.
            for (int i = 1; i < node.input_size(); ++i)
                Blob::Converter::ConvertOnnxToDarido(network.GetConstantTensor(node.input(i)), *layer.add_blobs(), 1,
                                                     Float32, false);
            return;
        }
        case Layer::BatchNorm: batchNorm(layer, node, network); return;
        case Layer::Softmax:
            for (const auto& a : node.attribute()) {
                if (a.name() != "axis")
                    continue;
                if (a.type() != onnx::AttributeProto::INT)
                    throw UserVisibleException("The ONNX model's softmax layer attribute axis type must be integer");
                // Only the literal 1 passes; -3, the same axis of a four-dimensional tensor, is
                // refused.
                if (a.i() != 1)
                    throw UserVisibleException("ONNX model softmax layer converter only supports channel axis");
            }
            return;
        default: throw UserVisibleException("The ONNX model's '" + node.op_type() + "' layer type is not supported");
    }
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
