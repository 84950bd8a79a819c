#pragma once
// A model during conversion, in one format: read layer by layer (a source),
// or written layer by layer, finished once and saved (a target).

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "src/ZavaVid/CoreMLVersion.h"
#include "src/ZavaVid/ModelConversion/Layer.h"
#include "src/ZavaVid/ModelParams.h"

namespace ZavaVid {
class NetworkDefinition;
}

namespace ZavaVid::ModelConversion::Network {

class Network {
public:
    explicit Network(Backend::Type type) : m_backendType(type) {}
    virtual ~Network() = default;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    virtual void WriteToStream(std::ostream& stream) = 0;
    virtual int GetNumLayers() const = 0;
    virtual std::shared_ptr<Layer> GetLayer(int index) const = 0;
    virtual void AddLayer(std::unique_ptr<Layer> layer) = 0;
    virtual void SetSourceModelHash(std::uint64_t hash);
    virtual std::uint64_t GetSourceModelHash() const;
    virtual void FinalizeInternal() {}
    virtual void ConfigureInputsAndOutputsInternal() = 0;

    void WriteToFile(const std::string& path);
    void ConfigureInputsAndOutputs(const ModelParams& params);
    // Runs FinalizeInternal once.
    void Finalize();

    Backend::Type m_backendType;
    Backend::Type m_sourceBackendType = static_cast<Backend::Type>(0);
    std::vector<ModelInputOutput> m_inputs;
    std::vector<ModelInputOutput> m_outputs;
    bool m_isFinalized = false;
};

class Factory {
public:
    // An empty target network of the back end.
    std::unique_ptr<Network> Get(Backend::Type type) const;
    // A target network for a conversion from `source`; a Core ML target is
    // built for `version`.
    std::unique_ptr<Network> Get(Backend::Type source, Backend::Type target,
                                 CoreMLVersion version = CoreMLVersion::CoreMLSpecNone) const;
    // A source network over a loaded definition.
    std::unique_ptr<Network> Get(const std::shared_ptr<NetworkDefinition>& definition) const;
};

}  // namespace ZavaVid::ModelConversion::Network
