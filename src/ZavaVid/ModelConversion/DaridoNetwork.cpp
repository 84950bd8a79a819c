/*
 * Edits one engine NetParameter in place: layers come from a definition or through AddLayer, and
 * the result is written scrambled or plain. Layers are wired by tensor name alone, so an edit that
 * renames a top must rename its readers too; UpdateLayerNames does this in layer order,
 * UpdateConnections through a rename map. m_inputs and m_outputs are working lists that
 * ConfigureInputsAndOutputsInternal copies into the message. AddNormalization reads the message's
 * copy, so it doesn't see later changes to the lists.
 */
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/ObfuscationUtils.h"

namespace ZavaVid::ModelConversion::Network {
namespace {
void setShape(protobuf_dnn::InputOutput* io, const ModelInputOutput& entry) {
    io->set_name(entry.name);
    auto* shape = io->mutable_shape();
    shape->set_channels(entry.shape.channels);
    shape->set_width(entry.shape.width);
    shape->set_height(entry.shape.height);
    shape->set_batches(entry.shape.batch);
}

// Follows a chain of renames to its end, stopping before a name seen twice.
std::string follow(std::string name, const std::unordered_map<std::string, std::string>& renames) {
    // The start name counts as seen, which ends cycles after a full turn: with a -> b and b -> a,
    // "a" becomes "b" and "b" becomes "a", so two names can be swapped.
    std::unordered_set<std::string> seen{name};
    for (auto found = renames.find(name); found != renames.end(); found = renames.find(name)) {
        if (!seen.insert(found->second).second)
            break;
        name = found->second;
    }
    return name;
}

// Empty lists pass both loops and so count as the identity. Floats next to 1 are about 6e-8 or
// more away, so the scale tolerance admits no neighbouring value.
bool isIdentity(const NormalizationParams& p) {
    for (float s : p.scale)
        if (std::fabs(s - 1.0f) > 1e-9f)
            return false;
    for (float b : p.bias)
        if (std::fabs(b) > 1e-9f)
            return false;
    return true;
}

// Writes a 1 x channels x 1 x 1 blob. For 3 channels, {0.5} gives 0.5 three times, an empty list
// gives the fallback three times, three values are copied as they are, and two values throw.
void fillBlob(protobuf_dnn::BlobProto* blob, const std::vector<float>& values, float fallback, int channels) {
    blob->set_num(1);
    blob->set_channels(channels);
    blob->set_height(1);
    blob->set_width(1);
    const auto count = static_cast<std::size_t>(channels < 0 ? 0 : channels);
    if (values.size() == count) {
        for (float v : values)
            blob->add_data(v);
    } else if (values.size() <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            blob->add_data(values.empty() ? fallback : values[0]);
    } else {
        throw UserVisibleException(
            "The normalization parameter's size must match the number of tensor channels or be equal to one");
    }
}

// Blob 0 holds the scale and blob 1 the bias. The layer is named after its top, the same
// convention UpdateConnections keeps when it renames.
protobuf_dnn::LayerConnection normalizationLayer(const std::string& bottom, const std::string& top, int channels,
                                                 const NormalizationParams& p) {
    protobuf_dnn::LayerConnection connection;
    connection.add_bottom(bottom);
    connection.add_top(top);
    auto* layer = connection.mutable_layer();
    layer->set_name(top);
    layer->set_type("batchnorm");
    fillBlob(layer->add_blobs(), p.scale, 1.0f, channels);
    fillBlob(layer->add_blobs(), p.bias, 0.0f, channels);
    return connection;
}
}  // namespace

Darido::Darido() : Network(Backend::DarIDO), m_netParameter(std::make_shared<protobuf_dnn::NetParameter>()) {}

// The message is shared with the definition, so the renaming done here and later edits also show
// through the definition.
Darido::Darido(const std::shared_ptr<NetworkDefinitions::Darido>& definition)
    : Network(Backend::DarIDO), m_netParameter(definition->GetNet()), m_definition(definition) {
    m_inputs = definition->GetInputs();
    m_outputs = definition->GetOutputs();
    UpdateLayerNames();
}

Darido::~Darido() = default;

// One pass in layer order: "produced" holds the tops written so far and "renames" the latest new
// name of each repeated top. A third conv1 becomes conv11, because conv10 is taken by then.
void Darido::UpdateLayerNames() {
    std::unordered_set<std::string> produced;
    std::unordered_map<std::string, std::string> renames;
    for (auto& connection : *m_netParameter->mutable_layers()) {
        // Bottoms go before tops, so that an in-place layer (conv1 -> conv1) still reads the
        // earlier producer and not its own new name.
        for (auto& bottom : *connection.mutable_bottom()) {
            auto found = renames.find(bottom);
            if (found != renames.end())
                bottom = found->second;
        }
        for (auto& top : *connection.mutable_top()) {
            if (produced.count(top)) {
                std::string fresh;
                for (unsigned i = 0;; ++i) {
                    fresh = top + std::to_string(i);
                    if (!produced.count(fresh))
                        break;
                }
                renames[top] = fresh;
                top = fresh;
            }
            produced.insert(top);
        }
    }
}

int Darido::GetNumLayers() const { return m_netParameter->layers_size(); }

// The index must lie in [0, GetNumLayers()). The wrapper is given the address of the connection
// inside this message.
std::shared_ptr<Layer> Darido::GetLayer(int index) const {
    const auto& connection = m_netParameter->layers(index);
    const Layer::Type type = GetLayerTypeFromDaridoName(connection.layer().type());
    return ProtoLayer::WrapProto(type, m_backendType, &connection);
}

// All checks come before add_layers, so a rejected layer leaves the network as it was. A null
// layer fails the first cast and throws too. Ownership of the memory is required because the layer
// parameter is taken out of the given message instead of being copied.
void Darido::AddLayer(std::unique_ptr<Layer> layer) {
    auto* proto = dynamic_cast<ProtoLayer*>(layer.get());
    if (!proto)
        throw RuntimeException(ClassName(this), "AddLayer", ConditionMessage("!m_proto", false));
    const auto* given = proto->GetProtoConst<protobuf_dnn::LayerConnection>();
    if (!given)
        throw RuntimeException(ClassName(this), "AddLayer", "Layer is not an engine layer");
    if (!proto->DoesOwnMemory())
        throw RuntimeException(ClassName(proto), "ReleaseMemoryOrThrow", ConditionMessage("m_doesOwnMemory", true));
    auto* owned = proto->GetProtoMutable<protobuf_dnn::LayerConnection>();
    auto* added = m_netParameter->add_layers();
    added->mutable_bottom()->CopyFrom(owned->bottom());
    added->mutable_top()->CopyFrom(owned->top());
    if (owned->has_layer())
        added->set_allocated_layer(owned->release_layer());  // moved, weights and all
    else
        added->mutable_layer();
    // The emptied connection goes with the layer.
}

// Each list is cleared before it is refilled, so this can be called again whenever m_inputs or
// m_outputs change.
void Darido::ConfigureInputsAndOutputsInternal() {
    m_netParameter->clear_inputs();
    m_netParameter->clear_input_name();
    m_netParameter->clear_input_dim();
    for (const auto& input : m_inputs) {
        setShape(m_netParameter->add_inputs(), input);
        m_netParameter->add_input_name(input.name);
        // The flat list takes four numbers per input, in the order batch, channels, height, width:
        // a 320 wide, 224 high picture with 3 channels and batch 1 adds 1, 3, 224, 320.
        for (int d : {input.shape.batch, input.shape.channels, input.shape.height, input.shape.width})
            m_netParameter->add_input_dim(d);
    }
    m_netParameter->clear_outputs();
    for (const auto& output : m_outputs)
        setShape(m_netParameter->add_outputs(), output);
}

void Darido::UpdateConnections(const std::unordered_map<std::string, std::string>& renames) {
    for (auto& connection : *m_netParameter->mutable_layers()) {
        bool changed = false;
        for (auto& top : *connection.mutable_top()) {
            std::string renamed = follow(top, renames);
            if (renamed != top) {
                top = renamed;
                changed = true;
            }
        }
        // A changed top means there is at least one, so top(0) exists. Renamed bottoms leave the
        // layer name alone.
        if (changed)
            connection.mutable_layer()->set_name(connection.top(0));
        for (auto& bottom : *connection.mutable_bottom())
            bottom = follow(bottom, renames);
    }
}

// Puts a scaling layer after each listed input and before each listed output while the outside
// names stay the same. Names that match no input or output are ignored, and identity parameters
// add no layer. Wrong list sizes throw while the new layers are built, before the network is
// touched.
void Darido::AddNormalization(const std::unordered_map<std::string, NormalizationParams>& params) {
    std::vector<protobuf_dnn::LayerConnection> inputLayers, outputLayers;
    std::unordered_map<std::string, std::string> renames;
    for (const auto& input : m_netParameter->inputs()) {
        auto found = params.find(input.name());
        if (found == params.end() || isIdentity(found->second))
            continue;
        inputLayers.push_back(normalizationLayer(input.name(), input.name() + NormalizationNames::SUFFIX,
                                                 input.shape().channels(), found->second));
        // Existing readers of "data" will read the suffixed name, which the new layer fills from
        // "data".
        renames.emplace(inputLayers.back().bottom(0), inputLayers.back().top(0));
    }
    for (const auto& output : m_netParameter->outputs()) {
        auto found = params.find(output.name());
        if (found == params.end() || isIdentity(found->second))
            continue;
        outputLayers.push_back(normalizationLayer(output.name() + NormalizationNames::SUFFIX, output.name(),
                                                  output.shape().channels(), found->second));
        // The other way round for outputs: the old producer of "out" now writes the suffixed name,
        // and the new layer turns that into "out".
        renames.emplace(outputLayers.back().top(0), outputLayers.back().bottom(0));
    }
    // Must run before the new layers join the list. Otherwise an input layer's own bottom would be
    // renamed to its top, and it would read itself.
    UpdateConnections(renames);

    // Input layers first, then the old ones, then output layers, so the new layers keep producers
    // ahead of readers. Swap moves the old layers without copying their weights.
    google::protobuf::RepeatedPtrField<protobuf_dnn::LayerConnection> layers;
    for (auto& l : inputLayers)
        *layers.Add() = std::move(l);
    for (auto& l : *m_netParameter->mutable_layers())
        layers.Add()->Swap(&l);
    for (auto& l : outputLayers)
        *layers.Add() = std::move(l);
    m_netParameter->mutable_layers()->Swap(&layers);
}

void Darido::SetSourceModelHash(std::uint64_t hash) { m_netParameter->set_source_model_hash(hash); }
std::uint64_t Darido::GetSourceModelHash() const { return m_netParameter->source_model_hash(); }

std::string Darido::GetSerializedNetParameter() const { return m_netParameter->SerializeAsString(); }
std::size_t Darido::GetNetByteSize() const { return m_netParameter->ByteSizeLong(); }

// The header goes straight to the stream, ahead of the scrambled body. The serialized network is
// held in memory in between.
void Darido::WriteToStream(std::ostream& stream) {
    ObfuscationUtils::WriteObfuscationHeader(stream);
    std::stringstream plain;
    m_netParameter->SerializeToOstream(&plain);
    ObfuscationUtils::Obfuscate(plain, stream);
}

void Darido::WriteToFileWithoutObfuscation(const std::string& path) {
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file)
        throw FileWriteException(ClassName(this), "WriteToFileWithoutObfuscation", path);
    m_netParameter->SerializeToOstream(&file);
    // Tested again because a write can fail after the file has opened.
    if (!file)
        throw FileWriteException(ClassName(this), "WriteToFileWithoutObfuscation", path);
}

}  // namespace ZavaVid::ModelConversion::Network
