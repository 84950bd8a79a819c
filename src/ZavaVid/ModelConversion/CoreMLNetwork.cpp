/*
 * Builds a Core ML neural network model in memory and writes it out as serialized protobuf bytes.
 * ConfigureInputsAndOutputsInternal resets the shape table, seeds it with the model inputs and
 * fills the model description, so the network version has to be set before it runs. AddLayer then
 * appends finished layers and checks the first one against that description. The shape table is
 * shared with layer converters that look tensors up by name; FinalizeInternal adjusts pooling
 * layers and empties the table, so lookups have to come before it.
 */
#include "src/ZavaVid/ModelConversion/CoreMLNetwork.h"

#include <ostream>
#include <unordered_set>
#include <vector>

#include "coreml/Model.pb.h"

namespace ZavaVid::ModelConversion::Network {

namespace Spec = ::CoreML::Specification;

CoreML::CoreML() : Network(Backend::CoreML), m_model(std::make_unique<Spec::Model>()) {}

CoreML::~CoreML() = default;

const TensorShape& CoreML::GetShape(const std::string& name) const {
    const auto tensorMapIterator = m_tensorMap.find(name);
    if (tensorMapIterator == m_tensorMap.end())
        throw RuntimeException(ClassName(this), "GetShape",
                               ConditionMessage("tensorMapIterator == m_tensorMap.end()", false));
    return tensorMapIterator->second;
}

void CoreML::SetShape(const std::string& name, const TensorShape& shape) {
    if (shape.IsUnspecified())
        throw RuntimeException(ClassName(this), "SetShape", ConditionMessage("tensorShape.empty()", false));
    m_tensorMap.emplace(name, shape);
}

void CoreML::MoveSingleShapeTo(const std::string& name) {
    // The shape is copied because clear() destroys the stored element. The table must hold an
    // entry when this is called, since begin() is dereferenced.
    const TensorShape shape = m_tensorMap.begin()->second;
    m_tensorMap.clear();
    m_tensorMap.emplace(name, shape);
}

void CoreML::WriteToStream(std::ostream& stream) {
    std::string bytes(m_model->ByteSizeLong(), '\0');
    m_model->SerializeToArray(bytes.data(), static_cast<int>(bytes.size()));
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int CoreML::GetNumLayers() const { return m_model->has_neuralnetwork() ? m_model->neuralnetwork().layers_size() : 0; }

std::shared_ptr<Layer> CoreML::GetLayer(int) const { throw MethodNotImplemented(ClassName(this), "GetLayer"); }

void CoreML::AddLayer(std::unique_ptr<Layer> layer) {
    auto* proto = dynamic_cast<ProtoLayer*>(layer.get());
    if (!proto)
        throw RuntimeException(ClassName(this), "AddLayer", ConditionMessage("!m_proto", false));
    const auto* coreMLLayer = proto->GetProtoConst<Spec::NeuralNetworkLayer>();
    if (!coreMLLayer)
        throw RuntimeException(ClassName(this), "AddLayer", ConditionMessage("coreMLLayer", true));
    // Ownership is tested before the model is touched, so a rejected layer leaves the network as
    // it was.
    if (!proto->DoesOwnMemory())
        throw RuntimeException(ClassName(proto), "ReleaseMemoryOrThrow", ConditionMessage("m_doesOwnMemory", true));
    auto* owned = proto->GetProtoMutable<Spec::NeuralNetworkLayer>();
    Spec::NeuralNetwork* network = m_model->mutable_neuralnetwork();
    const auto& inputs = m_model->description().input();
    // This applies to the first layer of a single-input model only. If the model input is "image"
    // and the layer reads "data", the layer is changed to read "image"; otherwise its input would
    // name a tensor that nothing produces.
    if (network->layers_size() == 0 && inputs.size() == 1 && owned->input_size() > 0 &&
        owned->input(0) != inputs[0].name())
        owned->set_input(0, inputs[0].name());
    // The wrapper has to give up the message before AddAllocated makes the network its owner, or
    // both would delete it.
    proto->ReleaseMemoryOrThrow();
    network->mutable_layers()->AddAllocated(owned);
}

void CoreML::ConfigureInputsAndOutputsInternal() {
    m_model->set_specificationversion(1);
    const bool rank5 = m_coreMLVersion >= CoreMLVersion::CoreMLSpecV4;
    if (rank5)
        m_model->mutable_neuralnetwork()->set_arrayinputshapemapping(Spec::EXACT_ARRAY_MAPPING);
    m_tensorMap.clear();
    Spec::ModelDescription* description = m_model->mutable_description();
    for (const ModelInputOutput& in : m_inputs) {
        Spec::FeatureDescription* feature = description->add_input();
        feature->set_name(in.name);
        Spec::ArrayFeatureType* array = feature->mutable_type()->mutable_multiarraytype();
        array->set_datatype(Spec::ArrayFeatureType::FLOAT32);
        const TensorShape& s = in.shape;
        // A batch of 1 with 3 channels at 224 x 224 becomes {1, 1, 3, 224, 224} in the rank 5 form
        // and {3, 224, 224} otherwise. Rank 5 keeps the batch at index 0, which is axis -5 counted
        // from the end.
        const std::vector<std::int64_t> shape =
            rank5 ? std::vector<std::int64_t>{s.batch, 1, s.channels, s.height, s.width}
                  : std::vector<std::int64_t>{s.channels, s.height, s.width};
        for (std::int64_t extent : shape)
            array->add_shape(extent);
        m_tensorMap.emplace(in.name, in.shape);
    }
    for (const ModelInputOutput& out : m_outputs) {
        Spec::FeatureDescription* feature = description->add_output();
        feature->set_name(out.name);
        feature->mutable_type()->mutable_multiarraytype()->set_datatype(Spec::ArrayFeatureType::FLOAT32);
    }
}

void CoreML::FinalizeInternal() {
    // A single forward pass is enough only when a padding layer stands before the pool that reads
    // its output.
    std::unordered_set<std::string> paddedOutputs;
    for (Spec::NeuralNetworkLayer& layer : *m_model->mutable_neuralnetwork()->mutable_layers()) {
        if (layer.has_padding() && layer.output_size() > 0)
            paddedOutputs.insert(layer.output(0));
        else if (layer.has_pooling() && layer.input_size() > 0 && paddedOutputs.count(layer.input(0)))
            layer.mutable_pooling()->set_avgpoolexcludepadding(false);
    }
    m_tensorMap.clear();
}

}  // namespace ZavaVid::ModelConversion::Network
