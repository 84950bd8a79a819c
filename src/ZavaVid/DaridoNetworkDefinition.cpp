#include <sstream>

#include "dnn/dnn.pb.h"
#include "src/ZavaVid/Exception.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/ObfuscationUtils.h"
#include "src/ZavaVid/OnnxNetworkDefinition.h"
#include "src/ZavaVid/TensorFlowNetworkDefinition.h"

namespace ZavaVid::NetworkDefinitions {
namespace {
ModelInputOutput fromInputOutput(const protobuf_dnn::InputOutput& io) {
    const auto& s = io.shape();
    return {io.name(), TensorShape{static_cast<std::int32_t>(s.width()), static_cast<std::int32_t>(s.height()),
                                   static_cast<std::int32_t>(s.channels()), static_cast<std::int32_t>(s.batches())}};
}
}  // namespace

Darido::Darido() : NetworkDefinition(Backend::DarIDO), m_net(std::make_shared<protobuf_dnn::NetParameter>()) {}
Darido::~Darido() = default;

void Darido::LoadFromStream(std::istream& stream) {
    m_net = std::make_shared<protobuf_dnn::NetParameter>();
    bool parsed = false;
    if (ObfuscationUtils::CheckObfuscationHeader(stream)) {
        std::stringstream plain;
        ObfuscationUtils::Deobfuscate(stream, plain);
        parsed = m_net->ParseFromIstream(&plain);
    } else {
        parsed = m_net->ParseFromIstream(&stream);
    }
    if (!parsed)
        throw RuntimeException(ClassName(this), "LoadFromStream", "Unable to parse darido proto");
    SetupInputs();
    SetupOutputs();
}

void Darido::SetupInputs() {
    m_inputs.clear();
    if (m_net->inputs_size() > 0) {
        for (const auto& input : m_net->inputs())
            m_inputs.push_back(fromInputOutput(input));
        return;
    }
    std::vector<std::string> names(m_net->input_name().begin(), m_net->input_name().end());
    if (names.empty()) {
        if (m_net->layers_size() == 0 || m_net->layers(0).bottom_size() == 0)
            throw RuntimeException(
                ClassName(this), "SetupInputs",
                ConditionMessage("m_net->layers_size() == 0 || m_net->layers(0).bottom_size() == 0", false));
        names.push_back(m_net->layers(0).bottom(0));
    }
    // Four input_dim values (batch, channels, height, width) per input.
    if (static_cast<std::size_t>(m_net->input_dim_size()) < 4 * names.size())
        throw RuntimeException(ClassName(this), "SetupInputs",
                               ConditionMessage("m_net->input_dim_size() < 4 * inputNames.size()", false));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int b = static_cast<int>(4 * i);
        m_inputs.push_back({names[i], TensorShape{m_net->input_dim(b + 3), m_net->input_dim(b + 2),
                                                  m_net->input_dim(b + 1), m_net->input_dim(b)}});
    }
}

void Darido::SetupOutputs() {
    m_outputs.clear();
    if (m_net->outputs_size() > 0) {
        for (const auto& output : m_net->outputs())
            m_outputs.push_back(fromInputOutput(output));
        return;
    }
    if (m_net->layers_size() == 0 || m_net->layers(m_net->layers_size() - 1).top_size() == 0)
        throw RuntimeException(ClassName(this), "SetupOutputs",
                               ConditionMessage("m_net->layers_size() == 0 || lastLayer.top_size() == 0", false));
    m_outputs.push_back({m_net->layers(m_net->layers_size() - 1).top(0), TensorShape{}});
}

bool Darido::IsQuantized() const {
    for (const auto& connection : m_net->layers()) {
        const auto& layer = connection.layer();
        if (layer.type() == "quantize" || layer.type() == "dequantize")
            continue;
        if (!layer.is_compressed() ||
            layer.compression_method() != protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION)
            return false;
    }
    return true;
}

std::unique_ptr<NetworkDefinition> Factory::Get(Backend::Type type, bool flag) const {
    if (type == Backend::DarIDO)
        return std::make_unique<Darido>();
    if (type == Backend::ONNX)
        return std::make_unique<Onnx>(flag);
    if (type == Backend::TensorFlow)
        return std::make_unique<TensorFlow>(flag);
    throw RuntimeException(ClassName(this), "Get", "Unsupported backend in network definition factory");
}

}  // namespace ZavaVid::NetworkDefinitions
