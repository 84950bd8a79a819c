#pragma once
// One converter per family of layer kinds, and the factory that picks and
// caches them. The base steps of each direction make the output layer's
// name, type and connections; a converter adds its parameters and blobs.

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "src/ZavaVid/ModelConversion/Layer.h"
#include "src/ZavaVid/ModelConversion/UnbuiltBackends.h"
#include "src/ZavaVid/Tensor.h"

namespace onnx {
class NodeProto;
}
namespace tensorflow {
class NodeDef;
}
namespace protobuf_dnn {
class LayerParameter;
}
namespace CoreML::Specification {
class NeuralNetworkLayer;
}

namespace ZavaVid::ModelConversion {
namespace Network {
class Network;
class CoreML;
class Onnx;
class TensorFlow;
}  // namespace Network

namespace LayerConversion {

namespace ConversionLimits {
// The largest tensor a converted layer may give: half the engine's buffer
// limit (just under 2 GiB), so a network that converts also loads.
constexpr std::int64_t MAX_TENSOR_BYTES = std::int64_t{1} << 30;
constexpr std::int64_t BYTES_PER_VALUE = 4;  // float32
}  // namespace ConversionLimits

class Converter {
public:
    virtual ~Converter() = default;

    virtual bool CanConvert(Layer::Type type) const = 0;
    // ONNX and TensorFlow layers to the engine format, engine layers to Core ML.
    virtual std::unique_ptr<Layer> Convert(const Layer& input, Backend::Type target,
                                           const std::unique_ptr<Network::Network>& written,
                                           const std::unique_ptr<Network::Network>& source) const;

    virtual void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                                       const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                                       Network::CoreML& network) const = 0;
    // The unbuilt back ends' slots: the base refuses, a converter may do nothing.
    virtual void ConvertDaridoToMACE(MACELayer& record, const protobuf_dnn::LayerParameter& layer,
                                     Layer::Type type) const;
    virtual void ConvertDaridoToHexagon(HexagonLayer& record, const protobuf_dnn::LayerParameter& layer,
                                        Layer::Type type) const;
    virtual void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                                     const Network::Onnx& network) const;
    virtual std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                               Network::TensorFlow& network) const;

    // Name and connections, the input shapes (the single known shape moves to
    // the first input's name) and the inferred output shapes, then the class's
    // own fields.
    std::unique_ptr<ProtoLayer> ConvertDaridoToCoreMLBase(const ProtoLayer& input, Network::CoreML& network) const;
    std::unique_ptr<ProtoLayer> ConvertOnnxToDaridoBase(const ProtoLayer& input, const Network::Onnx& network) const;
    std::unique_ptr<ProtoLayer> ConvertTensorFlowToDaridoBase(const ProtoLayer& input,
                                                              Network::TensorFlow& network) const;
    // Always refuse: no conversion reaches MACE or Hexagon here.
    std::unique_ptr<ProtoLayer> ConvertDaridoToMACEBase(const ProtoLayer& input) const;
    std::unique_ptr<ProtoLayer> ConvertDaridoToHexagonBase(const ProtoLayer& input) const;

    static const std::string& GetDaridoNameFromLayerType(Layer::Type type);
};

class Factory {
public:
    virtual ~Factory() = default;
    // The shared converter of the type's family; the back ends do not matter.
    std::shared_ptr<Converter> Get(Layer::Type type, Backend::Type source, Backend::Type target);

private:
    std::unordered_map<std::type_index, std::shared_ptr<Converter>> m_converters;
};

}  // namespace LayerConversion
}  // namespace ZavaVid::ModelConversion
