/*
 * Presents a loaded ONNX model as layers and constant tensors for the layer converters.
 * Construction indexes the graph's initializers by name; GetLayer then maps a node's operator name
 * to a layer type through a fixed table and wraps the node, and converters fetch weights through
 * GetConstantTensor. The operations that build or write a network throw, since this class only
 * reads.
 */
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"

#include <onnx/onnx_pb.h>

#include "src/ZavaVid/OnnxNetworkDefinition.h"
#include "src/ZavaVid/OnnxNodeType.h"

namespace ZavaVid::ModelConversion::Network {
namespace {
// Several operators share one layer type, such as the three pooling kinds, so a converter has to
// look at the node's op_type again to tell them apart. An operator needs an entry here before
// GetLayer accepts it. The table is built on the first call and shared by all networks.
const std::unordered_map<std::string, Layer::Type>& opTypes() {
    namespace T = OnnxNodeType;
    static const std::unordered_map<std::string, Layer::Type> table = {
        {T::CONV, Layer::Conv},
        {T::CONV_TRANSPOSE, Layer::Deconv},
        {T::INSTANCE_NORMALIZATION, Layer::Mvn},
        {T::BATCH_NORMALIZATION, Layer::BatchNorm},
        {T::RELU, Layer::Relu},
        {T::CLIP, Layer::Relu6},
        {T::LEAKY_RELU, Layer::PRelu},
        {T::PRELU, Layer::PRelu},
        {T::SIGMOID, Layer::Sigmoid},
        {T::TANH, Layer::Tanh},
        {T::ELU, Layer::Elu},
        {T::SOFTSIGN, Layer::Softsign},
        {T::SOFTPLUS, Layer::Softplus},
        {T::SOFTMAX, Layer::Softmax},
        {T::CONCAT, Layer::Concat},
        {T::UPSAMPLE, Layer::Resize},
        {T::RESIZE, Layer::Resize},
        {T::ADD, Layer::Eltwise},
        {T::SUM, Layer::Eltwise},
        {T::MUL, Layer::Eltwise},
        {T::SUB, Layer::Eltwise},
        {T::DIV, Layer::Eltwise},
        {T::MAX, Layer::Eltwise},
        {T::MIN, Layer::Eltwise},
        {T::CONSTANT, Layer::Constant},
        {T::MAX_POOL, Layer::Pool},
        {T::AVERAGE_POOL, Layer::Pool},
        {T::GLOBAL_AVERAGE_POOL, Layer::Pool},
        {T::PAD, Layer::Pad},
        {T::GEMM, Layer::InnerProduct},
        {T::MATMUL, Layer::InnerProduct},
        {T::FLATTEN, Layer::Flat},
        {T::RESHAPE, Layer::Reshape},
        {T::REDUCE_SUM, Layer::Reduce},
        {T::REDUCE_MEAN, Layer::Reduce},
        {T::SLICE, Layer::SliceRange},
        {T::SPLIT, Layer::Slice},
        {T::GRIDSAMPLE, Layer::GridSample},
        {T::EXP, Layer::Exp},
        {T::LOG, Layer::Log},
        {T::POWER, Layer::Power},
        {T::SQRT, Layer::Sqrt},
        {T::RECIPROCAL, Layer::Inverse},
        {T::ABS, Layer::Abs},
        {T::SIN, Layer::Sin},
        {T::COS, Layer::Cos},
    };
    return table;
}
}  // namespace

// The definition must not be null, as it is dereferenced at once. A definition without a model
// becomes an empty graph with zero layers, which spares the other methods a null check.
Onnx::Onnx(const std::shared_ptr<NetworkDefinitions::Onnx>& definition)
    : Network(Backend::ONNX), m_model(definition->GetModel()) {
    if (!m_model)
        m_model = std::make_shared<onnx::ModelProto>();
    // The map stores pointers into the model, not copies. They hold because m_model keeps the
    // model alive and nothing here modifies it; replacing the model or editing its initializers
    // would leave them dangling.
    for (const auto& tensor : m_model->graph().initializer())
        m_constants.emplace(tensor.name(), &tensor);  // the first of a repeated name wins
}

Onnx::~Onnx() = default;

void Onnx::WriteToStream(std::ostream&) { throw MethodNotImplemented(ClassName(this), "WriteToStream"); }

int Onnx::GetNumLayers() const { return m_model->graph().node_size(); }

std::shared_ptr<Layer> Onnx::GetLayer(int index) const {
    if (index < 0 || index >= GetNumLayers())
        throw InvalidArgumentException(ClassName(this), "GetLayer", "Layer index out of range");
    // The layer is given the address of this node inside the model rather than a node of its own.
    const onnx::NodeProto& node = m_model->graph().node(index);
    const auto found = opTypes().find(node.op_type());
    if (found == opTypes().end())
        throw UserVisibleException("'" + node.op_type() + "' layer type is not supported");
    return ProtoLayer::WrapProto(found->second, Backend::ONNX, &node);
}

void Onnx::AddLayer(std::unique_ptr<Layer>) { throw MethodNotImplemented(ClassName(this), "AddLayer"); }

void Onnx::ConfigureInputsAndOutputsInternal() {
    throw MethodNotImplemented(ClassName(this), "ConfigureInputsAndOutputsInternal");
}

// Lets a caller test a name first, where GetConstantTensor would throw.
bool Onnx::IsConstantTensor(const std::string& name) const { return m_constants.count(name) != 0; }

// Only initializers are found: a tensor produced by a Constant node counts as missing here. The
// reference points into the model and must not outlive it.
const onnx::TensorProto& Onnx::GetConstantTensor(const std::string& name) const {
    const auto found = m_constants.find(name);
    if (found == m_constants.end())
        throw UserVisibleException(
            "The ONNX model's weights and biases are expected to be stored as ONNX initializers");
    return *found->second;
}

}  // namespace ZavaVid::ModelConversion::Network
