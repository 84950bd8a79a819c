/*
 * Saves a network to a file, runs the steps that formats fill in through virtual hooks, and builds
 * the networks a conversion works on. A request by back end yields an empty target network; a
 * request with a loaded definition yields a source network that reads from it. A back end that
 * cannot be served ends in an exception, never in a null network.
 */
#include "src/ZavaVid/ModelConversion/Network.h"

#include <fstream>

#include "src/ZavaVid/ModelConversion/CoreMLNetwork.h"
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/OnnxNetwork.h"
#include "src/ZavaVid/ModelConversion/TensorFlowNetwork.h"
#include "src/ZavaVid/TensorFlowNetworkDefinition.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/OnnxNetworkDefinition.h"

namespace ZavaVid::ModelConversion::Network {

// Default for formats that keep no hash: unless a subclass overrides this, storing one throws
// instead of dropping it silently.
void Network::SetSourceModelHash(std::uint64_t) { throw MethodNotImplemented(ClassName(this), "SetSourceModelHash"); }

std::uint64_t Network::GetSourceModelHash() const { throw MethodNotImplemented(ClassName(this), "GetSourceModelHash"); }

void Network::WriteToFile(const std::string& path) {
    // Opening truncates, so an existing file loses its content even when the write that follows
    // throws.
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!file)
        throw FileWriteException(ClassName(this), "WriteToFile", path);
    WriteToStream(file);
    if (!file)
        throw FileWriteException(ClassName(this), "WriteToFile", path);
}

void Network::ConfigureInputsAndOutputs(const ModelParams& params) {
    if (&params.m_modelInputs != &m_inputs)
        m_inputs = params.m_modelInputs;
    if (&params.m_modelOutputs != &m_outputs)
        m_outputs = params.m_modelOutputs;
    // Both lists are stored before the hook runs, so an override can read them from the members.
    ConfigureInputsAndOutputsInternal();
}

void Network::Finalize() {
    if (m_isFinalized)
        return;
    FinalizeInternal();
    // Set only after success: if FinalizeInternal throws, the next call runs it again.
    m_isFinalized = true;
}

std::unique_ptr<Network> Factory::Get(Backend::Type type) const {
    switch (static_cast<std::uint32_t>(type)) {
        case Backend::DarIDO: return std::make_unique<Darido>();
        case Backend::CoreML: return std::make_unique<CoreML>();
        case Backend::MACE: throw RuntimeException(ClassName(this), "Get", "Mace not enabled at compile time");
        case Backend::HEXAGON: throw RuntimeException(ClassName(this), "Get", "Hexagon not enabled at compile time");
        default: throw RuntimeException(ClassName(this), "Get", "Unsupported backend in factory");
    }
}

std::unique_ptr<Network> Factory::Get(Backend::Type source, Backend::Type target, CoreMLVersion version) const {
    std::unique_ptr<Network> network = Get(target);
    network->m_sourceBackendType = source;
    // Core ML alone receives the version; for other targets the argument has no effect.
    if (auto* coreML = dynamic_cast<CoreML*>(network.get()))
        coreML->SetNetworkVersion(version);
    return network;
}

std::unique_ptr<Network> Factory::Get(const std::shared_ptr<NetworkDefinition>& definition) const {
    // The downcast is unchecked, so GetBackendType must agree with the definition's real class. A
    // null definition fails all three tests and reaches the throw.
    if (definition && definition->GetBackendType() == Backend::DarIDO)
        return std::make_unique<Darido>(std::static_pointer_cast<NetworkDefinitions::Darido>(definition));
    if (definition && definition->GetBackendType() == Backend::ONNX)
        return std::make_unique<Onnx>(std::static_pointer_cast<NetworkDefinitions::Onnx>(definition));
    if (definition && definition->GetBackendType() == Backend::TensorFlow)
        return std::make_unique<TensorFlow>(std::static_pointer_cast<NetworkDefinitions::TensorFlow>(definition));
    throw RuntimeException(ClassName(this), "Get", "Unsupported backend in network definition");
}

}  // namespace ZavaVid::ModelConversion::Network
