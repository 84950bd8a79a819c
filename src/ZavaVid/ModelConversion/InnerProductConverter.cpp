/*
 * Turns an ONNX fully connected node into the weight blob, optional bias blob and output count of
 * an engine layer. The attributes are checked first, so a node with unsupported settings is
 * refused before the layer is changed. The weights are converted next and fix the output count,
 * which the bias is then checked against, so that order has to stay.
 */
#include <onnx/onnx_pb.h>

#include <cmath>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/ModelConversion/BlobConverter.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"

namespace ZavaVid::ModelConversion::LayerConversion {

bool InnerProduct::CanConvert(Layer::Type type) const { return type == Layer::InnerProduct; }

void InnerProduct::ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type,
                                       const Network::Onnx& network) const {
    const std::string its = "The ONNX model's fully connected layer ";
    std::int64_t transB = 0;
    for (const auto& a : node.attribute()) {
        const std::string& name = a.name();
        if (name == "transB") {
            // The type is tested before the value because protobuf returns 0 for an integer field
            // that was not set, so an attribute stored as a float would otherwise read as 0.
            if (a.type() != onnx::AttributeProto::INT)
                throw UserVisibleException(its + "transB type must be integer");
            transB = a.i();
        } else if (name == "alpha" || name == "beta") {
            if (a.type() != onnx::AttributeProto::FLOAT)
                throw UserVisibleException(its + "alpha and beta types must be float");
            // The scales are not carried into the layer, so only values within 0.001 of 1 pass:
            // 1.0005 is accepted, 1.01 is refused.
            if (std::fabs(a.f() - 1.0f) > 0.001f)
                throw UserVisibleException(its + name + " value must be 1");
        } else if (name == "transA") {
            if (a.type() != onnx::AttributeProto::INT)
                throw UserVisibleException(its + "transA type must be integer");
            if (a.i() != 0)
                throw UserVisibleException(
                    "ONNX model fully connected layer converter only supports transA equal to 0");
        } else if (name == "broadcast") {
            if (a.type() != onnx::AttributeProto::INT)
                throw UserVisibleException(its + "broadcast must be type of integer");
            // Only the broadcast bias is read; the message keeps its established wording.
            if (a.i() != 1)
                throw UserVisibleException(
                    "ONNX model fully connected layer converter is supported for broadcast as 0");
        } else {
            throw UserVisibleException("ONNX model fully connected layer converter does not support attribute called " +
                                       name);
        }
    }
    if (node.input_size() < 2)
        throw UserVisibleException(
            "The ONNX model's weights and biases are expected to be stored as ONNX initializers");
    // With transB 0 the weights are laid out inputs by outputs, so a 512x10 tensor is transposed
    // and gives 10 outputs from dims(1). With transB 1 a 10x512 tensor is kept as it is and gives
    // 10 from dims(0).
    const bool transposed = transB == 0;
    const onnx::TensorProto& weights = network.GetConstantTensor(node.input(1));
    Blob::Converter::ConvertOnnxToDarido(weights, *layer.add_blobs(), 2, Float16, transposed);
    layer.set_num_output(static_cast<std::uint32_t>(transposed ? weights.dims(1) : weights.dims(0)));
    // ONNX marks an omitted optional input with an empty name, so the count alone does not prove
    // that a bias exists.
    if (node.input_size() > 2 && !node.input(2).empty()) {
        const onnx::TensorProto& bias = network.GetConstantTensor(node.input(2));
        Blob::Converter::ConvertOnnxToDarido(bias, *layer.add_blobs(), 1, Float16, false);
        // The engine reads one bias value per output.
        if (Blob::Converter::GetOnnxElementCount(bias) != layer.num_output())
            throw UserVisibleException("The ONNX model's fully connected layer bias must hold one value per output");
    }
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
