/*
 * Turns one layer's protobuf message into that of another format, in three directions: TensorFlow
 * or ONNX to the engine, and engine to Core ML. Factory::Get hands out the converter of the
 * layer's family, Convert picks the direction from the layer's back end, and the matching Base
 * method builds names and connections around a call to the family's own virtual method. In the
 * TensorFlow and Core ML directions, output shapes are recorded by name in the network object and
 * looked up for later layers. Layers must therefore be converted with producers before consumers.
 */
#include "src/ZavaVid/ModelConversion/LayerConverter.h"

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <string>

#include "coreml/Model.pb.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/ModelConversion/Converters.h"
#include "src/ZavaVid/ModelConversion/CoreMLNetwork.h"
#include "src/ZavaVid/ModelConversion/ShapeInference.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"
#include "src/ZavaVid/ModelConversion/TensorFlowNetwork.h"
#include "src/ZavaVid/TensorFlowUtils.h"
#include "tensorflow/graph.pb.h"

namespace ZavaVid::ModelConversion::LayerConversion {

// The layer's back end selects the direction, and each direction accepts a single target.
// TensorFlow and ONNX layers need the source network, to look up constants and shapes; Core ML
// output needs the network being written, which holds its shapes.
std::unique_ptr<Layer> Converter::Convert(const Layer& input, Backend::Type target,
                                          const std::unique_ptr<Network::Network>& written,
                                          const std::unique_ptr<Network::Network>& source) const {
    if (!CanConvert(input.m_layerType))
        throw RuntimeException(ClassName(this), "Convert", ConditionMessage("CanConvert(input.m_layerType)", true));
    const auto* proto = dynamic_cast<const ProtoLayer*>(&input);
    switch (static_cast<std::uint32_t>(input.m_backendType)) {
        case Backend::TensorFlow: {
            if (target != Backend::DarIDO)
                throw RuntimeException(ClassName(this), "Convert", "Unsupported target backend");
            // A null network and one of another class both give a null cast, so the test below
            // refuses either. The pointer is not const because the base step records output shapes
            // in it.
            auto* tensorflow = dynamic_cast<Network::TensorFlow*>(source.get());
            if (!proto || !tensorflow)
                throw RuntimeException(ClassName(this), "Convert", "Unsupported source backend");
            return ConvertTensorFlowToDaridoBase(*proto, *tensorflow);
        }
        case Backend::ONNX: {
            if (target != Backend::DarIDO)
                throw RuntimeException(ClassName(this), "Convert", "Unsupported target backend");
            const auto* onnx = dynamic_cast<const Network::Onnx*>(source.get());
            if (!proto || !onnx)
                throw RuntimeException(ClassName(this), "Convert", "Unsupported source backend");
            return ConvertOnnxToDaridoBase(*proto, *onnx);
        }
        case Backend::DarIDO: {
            if (target != Backend::CoreML)
                throw RuntimeException(ClassName(this), "Convert", "Unsupported target backend");
            auto* coreML = dynamic_cast<Network::CoreML*>(written.get());
            if (!proto || !coreML)
                throw RuntimeException(ClassName(this), "Convert", "Unsupported target backend");
            return ConvertDaridoToCoreMLBase(*proto, *coreML);
        }
        default: throw RuntimeException(ClassName(this), "Convert", "Unsupported source backend");
    }
}

void Converter::ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const {
    throw MethodNotImplemented(ClassName(this), "ConvertDaridoToMACE");
}

void Converter::ConvertDaridoToHexagon(HexagonLayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const {
    throw MethodNotImplemented(ClassName(this), "ConvertDaridoToHexagon");
}

std::unique_ptr<ProtoLayer> Converter::ConvertDaridoToMACEBase(const ProtoLayer&) const {
    throw MethodNotImplemented(ClassName(this), "ConvertDaridoToMACEBase");
}

std::unique_ptr<ProtoLayer> Converter::ConvertDaridoToHexagonBase(const ProtoLayer&) const {
    throw MethodNotImplemented(ClassName(this), "ConvertDaridoToHexagonBase");
}

// Not pure virtual, so a family without an ONNX conversion can still serve the other directions; a
// layer that gets here ends with MethodNotImplemented.
void Converter::ConvertOnnxToDarido(protobuf_dnn::LayerParameter&, const onnx::NodeProto&, Layer::Type,
                                    const Network::Onnx&) const {
    throw MethodNotImplemented(ClassName(this), "ConvertOnnxToDarido");
}

std::vector<TensorShape> Converter::ConvertTensorFlowToDarido(const tensorflow::NodeDef&, ProtoLayer&,
                                                              Network::TensorFlow&) const {
    throw MethodNotImplemented(ClassName(this), "ConvertTensorFlowToDarido");
}

std::unique_ptr<ProtoLayer> Converter::ConvertDaridoToCoreMLBase(const ProtoLayer& input,
                                                                 Network::CoreML& network) const {
    const auto* connection = input.GetProtoConst<protobuf_dnn::LayerConnection>();
    if (!connection)
        throw RuntimeException(ClassName(this), "ConvertDaridoToCoreMLBase", ConditionMessage("connection", true));
    const protobuf_dnn::LayerParameter& layer = connection->layer();
    auto coreMLLayer = std::make_unique<::CoreML::Specification::NeuralNetworkLayer>();
    coreMLLayer->set_name(layer.name());
    for (const std::string& name : connection->bottom())
        coreMLLayer->add_input(name);
    for (const std::string& name : connection->top())
        coreMLLayer->add_output(name);
    // The lookups below go by input name. While just one shape is known and the first input has
    // none, that shape is taken to be this input's under another name. Once two are known there is
    // no telling which, and nothing moves.
    if (coreMLLayer->input_size() > 0 && !network.HasShape(coreMLLayer->input(0)) && network.GetNumShapes() == 1)
        network.MoveSingleShapeTo(coreMLLayer->input(0));
    std::vector<TensorShape> inputShapes;
    for (const std::string& name : coreMLLayer->input())
        inputShapes.push_back(network.GetShape(name));
    const std::vector<TensorShape> outputShapes = ShapeInference::InferShapes(input, inputShapes, NCHW);
    // The counts may differ: with one inferred shape and two outputs, only output 0 gets a shape.
    // Recording comes before the family's method, so that it can look up output shapes as well as
    // input shapes.
    for (std::size_t i = 0; i < outputShapes.size() && i < static_cast<std::size_t>(coreMLLayer->output_size()); ++i)
        network.SetShape(coreMLLayer->output(static_cast<int>(i)), outputShapes[i]);
    ConvertDaridoToCoreML(*coreMLLayer, layer, input.m_layerType, network);
    return ProtoLayer::TransferProto(input.m_layerType, input.m_backendType, std::move(coreMLLayer));
}

std::unique_ptr<ProtoLayer> Converter::ConvertOnnxToDaridoBase(const ProtoLayer& input,
                                                               const Network::Onnx& network) const {
    const auto* node = input.GetProtoConst<onnx::NodeProto>();
    if (!node)
        throw RuntimeException(ClassName(this), "ConvertOnnxToDaridoBase", ConditionMessage("node", true));
    // The first output also names the engine layer below, so a node without one cannot be
    // converted. The model itself is at fault here, hence an exception meant for the user.
    if (node->output_size() == 0)
        throw UserVisibleException("The ONNX model's '" + node->op_type() + "' node has no outputs");
    auto connection = std::make_unique<protobuf_dnn::LayerConnection>();
    // An empty name is how ONNX marks an omitted optional input. Constant tensors are not
    // connections either; the family's method can reach them through the node and the network. A
    // Conv with inputs x, w and b, where w and b are constants, gets the single bottom x.
    for (const std::string& name : node->input())
        if (!name.empty() && !network.IsConstantTensor(name))
            connection->add_bottom(name);
    for (const std::string& name : node->output())
        connection->add_top(name);
    auto* layer = connection->mutable_layer();
    layer->set_name(connection->top(0));
    layer->set_type(GetDaridoNameFromLayerType(input.m_layerType));
    ConvertOnnxToDarido(*layer, *node, input.m_layerType, network);
    return ProtoLayer::TransferProto(input.m_layerType, input.m_backendType, std::move(connection));
}

std::unique_ptr<ProtoLayer> Converter::ConvertTensorFlowToDaridoBase(const ProtoLayer& input,
                                                                     Network::TensorFlow& network) const {
    const auto* node = input.GetProtoConst<tensorflow::NodeDef>();
    if (!node)
        throw RuntimeException(ClassName(this), "ConvertTensorFlowToDaridoBase", ConditionMessage("node", true));
    auto connection = std::make_unique<protobuf_dnn::LayerConnection>();
    for (const std::string& name : node->input()) {
        // Element-wise layers keep a constant operand as a bottom unless it holds a single value:
        // 1x1x1x1 multiplies to 1 and is skipped, while 64 channels multiply to 64 and stay. Other
        // kinds drop their constant inputs whatever the size.
        if (input.m_layerType == Layer::Eltwise) {
            const tensorflow::NodeDef* in = network.GetNode(name);
            if (in && in->op() == "Const") {
                const TensorShape& s = network.GetShape(name);
                if (s.width * s.height * s.channels * s.batch == 1)
                    continue;  // a scalar operand, read by the element-wise converter
            }
            connection->add_bottom(name);
        } else if (!network.IsConstantNode(name)) {
            connection->add_bottom(name);
        }
    }
    auto* layer = connection->mutable_layer();
    layer->set_name(node->name());
    layer->set_type(GetDaridoNameFromLayerType(input.m_layerType));
    // Wrapped before the family's method runs, because that method receives the message through
    // the ProtoLayer. The connection pointer is empty from here on, so later edits go through
    // GetProtoMutable.
    auto output = ProtoLayer::TransferProto(input.m_layerType, input.m_backendType, std::move(connection));
    const std::vector<TensorShape> shapes = ConvertTensorFlowToDarido(*node, *output, network);
    // Refused here, before a network is written that the engine could not load
    // (an oversized resize or padding): the message names the node.
    for (const TensorShape& s : shapes) {
        std::int64_t bytes = ConversionLimits::BYTES_PER_VALUE;
        for (const std::int64_t extent : {s.width, s.height, s.channels, s.batch}) {
            // Dividing the limit instead of multiplying first keeps the product from overflowing.
            // With a limit of 2^30, 16384 x 16384 x 1 x 1 floats come to exactly 2^30 bytes and
            // pass; with 2 channels, 2^30 exceeds 2^30 / 2, so the total is set just over the
            // limit and the loop ends.
            if (extent > 0 && bytes > ConversionLimits::MAX_TENSOR_BYTES / extent) {
                bytes = ConversionLimits::MAX_TENSOR_BYTES + 1;
                break;
            }
            // An extent of zero or less counts as 1, so it neither clears the total nor turns it
            // negative.
            bytes *= std::max<std::int64_t>(extent, 1);
        }
        if (bytes > ConversionLimits::MAX_TENSOR_BYTES)
            throw UserVisibleException(
                "TensorFlow model node '" + node->name() + "' (" + node->op() + ") gives a " + std::to_string(s.batch) +
                "x" + std::to_string(s.height) + "x" + std::to_string(s.width) + "x" + std::to_string(s.channels) +
                " tensor, more than the engine's " + std::to_string(ConversionLimits::MAX_TENSOR_BYTES) + " bytes");
    }
    auto* built = output->GetProtoMutable<protobuf_dnn::LayerConnection>();
    // The tops are added only now because the family's method decides the number of outputs by the
    // shapes it returns. Names follow TensorFlow's tensor naming: three outputs of split become
    // split, split:1 and split:2. The same names key the shapes, so a later node's input finds
    // them.
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::string name = i == 0 ? node->name() : node->name() + ":" + std::to_string(i);
        built->add_top(name);
        network.SetShape(name, shapes[i]);
    }
    return output;
}

const std::string& Converter::GetDaridoNameFromLayerType(Layer::Type type) {
    // The qualified name reaches the free function in the outer namespace; unqualified, this
    // member would call itself.
    return ModelConversion::GetDaridoNameFromLayerType(type);
}

namespace {
// Keyed by converter class rather than layer kind, so Conv, Deconv and DepthDeconv share one
// object. The map lookup inserts an empty slot on first use, which the test then fills.
template <class T>
std::shared_ptr<Converter> cached(std::unordered_map<std::type_index, std::shared_ptr<Converter>>& map) {
    auto& slot = map[std::type_index(typeid(T))];
    if (!slot)
        slot = std::make_shared<T>();
    return slot;
}
}  // namespace

// Of the named kinds only Lrn has no family and throws. A kind added to the enum throws too until
// it is listed here, and its family's CanConvert must accept it as well, since Convert checks that
// first.
std::shared_ptr<Converter> Factory::Get(Layer::Type type, Backend::Type, Backend::Type) {
    switch (type) {
        case Layer::Pool: return cached<Pool>(m_converters);
        case Layer::PRelu:
        case Layer::Relu:
        case Layer::Relu6:
        case Layer::Tanh:
        case Layer::Sigmoid:
        case Layer::Linear:
        case Layer::Elu:
        case Layer::ThresholdedRelu:
        case Layer::Softsign:
        case Layer::Softplus: return cached<Activation>(m_converters);
        case Layer::Conv:
        case Layer::Deconv:
        case Layer::DepthDeconv: return cached<Conv>(m_converters);
        case Layer::Sqrt:
        case Layer::Rsqrt:
        case Layer::Inverse:
        case Layer::Power:
        case Layer::Exp:
        case Layer::Log:
        case Layer::Abs:
        case Layer::Threshold:
        case Layer::Sin:
        case Layer::Cos: return cached<Unary>(m_converters);
        case Layer::Eltwise: return cached<Eltwise>(m_converters);
        case Layer::Concat:
        case Layer::Flat:
        case Layer::Reshape:
        case Layer::Permute:
        case Layer::SliceRange:
        case Layer::Slice: return cached<ShapeManipulation>(m_converters);
        case Layer::Reduce:
        case Layer::ArgMax:
        case Layer::ArgMin: return cached<Reduce>(m_converters);
        case Layer::Resize: return cached<Resize>(m_converters);
        case Layer::GridSample: return cached<GridSample>(m_converters);
        case Layer::Pad: return cached<Pad>(m_converters);
        case Layer::Constant: return cached<Const>(m_converters);
        case Layer::InnerProduct: return cached<InnerProduct>(m_converters);
        case Layer::Quantize:
        case Layer::Dequantize: return cached<Quantization>(m_converters);
        case Layer::Softmax:
        case Layer::BatchNorm:
        case Layer::Mvn: return cached<Normalization>(m_converters);
        default: throw RuntimeException(ClassName(this), "Get", "Layer converter not implemented");
    }
}

}  // namespace ZavaVid::ModelConversion::LayerConversion
