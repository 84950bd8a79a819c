/*
 * Declares one converter class per family of layers, all behind the Converter interface, so a
 * caller can ask CanConvert about a layer type and then call the direction it needs. A direction
 * reads one format and fills an output object supplied by the caller: engine layer to Core ML,
 * MACE or Hexagon, or ONNX and TensorFlow nodes to engine layers. The MACE and Hexagon overrides
 * given here have empty bodies, so they leave the output as it was and report no error. None of
 * the classes declares a data member; what a conversion needs arrives through its arguments. Conv
 * and Pool also expose static geometry helpers, usable without a converter object.
 */
#pragma once
// The converter classes the factory hands out, and the convolution and
// pooling geometry that shape inference shares with them.

#include <cstdint>

#include "src/ZavaVid/ModelConversion/LayerConverter.h"

namespace ZavaVid::ModelConversion::LayerConversion {

// Geometry of one convolution with separate values per axis, X being width and Y height.
// Conv::GetDaridoConvParams fills it from a layer and Conv::ComputeOutputShape consumes it. The
// defaults describe a neutral step, with stride, dilation and group at 1, but kernel and output
// count start at 0 and have to be filled in.
struct DaridoConvParams {
    // Taken from the weight blob's channels for a convolution and from its num for a transposed
    // one. ComputeOutputShape reads neither this nor group.
    std::uint32_t kernelChannels = 0;
    // Becomes the channel count of the output shape.
    std::uint32_t numOutput = 0;
    std::uint32_t kernelX = 0, kernelY = 0;
    // GetDaridoConvParams gives both axes the same stride and the same dilation, since the layer
    // stores one of each; kernel and padding may differ per axis.
    std::uint32_t strideX = 1, strideY = 1;
    std::uint32_t dilationX = 1, dilationY = 1;
    // Cells added on one side of an axis; the size formulas that use padding count it twice, so 1
    // widens the input by 2.
    std::uint32_t padX = 0, padY = 0;
    std::uint32_t group = 1;
    // Selects the transposed size formula, which takes no account of dilation.
    bool isDeconvolution = false;
    // A LayerParameter pad mode held as a plain int, so this header does not need the protobuf
    // enum. An unknown value is refused when the output size is computed.
    int padMode = 0;
};

// Geometry of one pooling layer, the counterpart of DaridoConvParams but with signed fields.
// Strides start at 0 here rather than 1, so a default-constructed value is not a usable geometry
// until Pool::GetDaridoPoolParams has filled it.
struct DaridoPoolParams {
    std::int32_t kernelWidth = 0, kernelHeight = 0;
    std::int32_t padWidth = 0, padHeight = 0;
    std::int32_t strideWidth = 0, strideHeight = 0;
    bool isGlobal = false;
    bool includeLastPixel = false;
    std::int32_t padMode = 0;
};

// The TensorFlow "SAME" padding of one axis; 0 for VALID.
std::uint32_t ConvPaddingSize(std::uint32_t input, std::uint32_t kernel, std::uint32_t dilation, std::uint32_t stride,
                              int padMode);

// For Core ML, clamping to 0..6 depends on the target version: a clip layer from specification 4,
// a custom layer from 2, and an exception below that. The other activations do not look at the
// version.
class Activation : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertDaridoToHexagon(HexagonLayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;
};

// Serves plain, transposed and depthwise transposed convolutions. The ONNX direction may itself
// change a layer's type to the depthwise transposed one, so code that calls it should read the
// type from the layer afterwards rather than rely on the one it passed in.
class Conv : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertDaridoToHexagon(HexagonLayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    // Needs the kernel, and the bias if there is one, to be constant tensors of the network,
    // because their values are copied into the layer's blobs.
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;

    // Refuses layers without weights and zero strides.
    static DaridoConvParams GetDaridoConvParams(const protobuf_dnn::LayerParameter& layer, Layer::Type type);
    // Refuses an input smaller than the effective kernel.
    static TensorShape ComputeOutputShape(const TensorShape& input, const DaridoConvParams& params);
};

// In the Core ML direction global pooling becomes an average with the global flag set, and a pool
// type without a Core ML counterpart raises std::out_of_range.
class Pool : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertDaridoToHexagon(HexagonLayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;

    // Refuses a zero stride.
    static DaridoPoolParams GetDaridoPoolParams(const protobuf_dnn::LayerParameter& layer, const TensorShape& input);
    // Expects parameters from GetDaridoPoolParams. That function is given an input shape as well
    // as the layer, so build them with the same shape that is passed here.
    static TensorShape ComputeOutputShape(const TensorShape& input, const DaridoPoolParams& params);
};

// Overrides the Core ML, MACE, ONNX and TensorFlow directions; for Hexagon it relies on what
// Converter provides.
class Unary : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;
};

// The Core ML direction looks up the shapes of the layer's inputs and output in the network, so
// these must be registered, and the names set on the Core ML layer, before it is called.
class Eltwise : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertDaridoToHexagon(HexagonLayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;
};

// The Core ML direction expects a weight blob with one row per output and refuses a row count that
// differs from the layer's num_output. Hexagon is left to the base class.
class InnerProduct : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;
};

// Overrides all five directions, with the MACE and Hexagon ones empty.
class Normalization : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertDaridoToHexagon(HexagonLayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;
};

// Handles the same set of directions as Normalization; its real work lies in Core ML, ONNX and
// TensorFlow.
class ShapeManipulation : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertDaridoToHexagon(HexagonLayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;
};

// Has no Hexagon override, so a call in that direction reaches the base class rather than an empty
// body.
class Reduce : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;
};

// Unlike Reduce and Pad, it does override the Hexagon direction, with an empty body.
class Resize : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertDaridoToHexagon(HexagonLayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;
};

// Declares no TensorFlow or Hexagon direction. Its Core ML form is a custom layer that accepts
// bilinear sampling with constant padding and needs at least specification 2.
class GridSample : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
};

// Covers Core ML, ONNX and TensorFlow; MACE is an empty override and Hexagon stays with the base
// class.
class Pad : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;
};

// Embeds a tensor in the Core ML model. Before specification 4 the target layer has no batch axis,
// so a tensor whose num is not 1 is refused there.
class Const : public Converter {
public:
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertOnnxToDarido(protobuf_dnn::LayerParameter& layer, const onnx::NodeProto& node, Layer::Type type,
                             const Network::Onnx& network) const override;
    std::vector<TensorShape> ConvertTensorFlowToDarido(const tensorflow::NodeDef& node, ProtoLayer& output,
                                                       Network::TensorFlow& network) const override;
};

// Quantize and dequantize layers: Core ML computes in floating point, so both
// become an identity. No ONNX or TensorFlow direction.
class Quantization : public Converter {
public:
    // Quantize and Dequantize share this class because both directions of the pair map to the same
    // pass-through layer.
    bool CanConvert(Layer::Type type) const override;
    void ConvertDaridoToCoreML(::CoreML::Specification::NeuralNetworkLayer& coreMLLayer,
                               const protobuf_dnn::LayerParameter& layer, Layer::Type type,
                               Network::CoreML& network) const override;
    void ConvertDaridoToMACE(MACELayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
    void ConvertDaridoToHexagon(HexagonLayer&, const protobuf_dnn::LayerParameter&, Layer::Type) const override {}
};

}  // namespace ZavaVid::ModelConversion::LayerConversion
