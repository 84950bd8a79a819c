#pragma once
// A model read from a stream in one source format, with the names and shapes
// of its inputs and outputs.

#include <iosfwd>
#include <memory>
#include <vector>

#include "src/ZavaVid/Backend.h"
#include "src/ZavaVid/ModelParams.h"

namespace protobuf_dnn {
class NetParameter;
}

namespace ZavaVid {

class NetworkDefinition {
public:
    explicit NetworkDefinition(Backend::Type type) : m_backendType(type) {}
    virtual ~NetworkDefinition() = default;
    NetworkDefinition(const NetworkDefinition&) = delete;
    NetworkDefinition& operator=(const NetworkDefinition&) = delete;

    virtual void LoadFromStream(std::istream& stream) = 0;
    virtual const std::vector<ModelInputOutput>& GetInputs() const = 0;
    virtual const std::vector<ModelInputOutput>& GetOutputs() const = 0;
    Backend::Type GetBackendType() const { return m_backendType; }

protected:
    Backend::Type m_backendType;
};

namespace NetworkDefinitions {

// The engine's own format, plain or scrambled.
class Darido : public NetworkDefinition {
public:
    Darido();
    ~Darido() override;

    void LoadFromStream(std::istream& stream) override;
    const std::vector<ModelInputOutput>& GetInputs() const override { return m_inputs; }
    const std::vector<ModelInputOutput>& GetOutputs() const override { return m_outputs; }
    bool IsQuantized() const;
    const std::shared_ptr<protobuf_dnn::NetParameter>& GetNet() const { return m_net; }

    void SetupInputs();
    void SetupOutputs();

private:
    std::shared_ptr<protobuf_dnn::NetParameter> m_net;
    std::vector<ModelInputOutput> m_inputs;
    std::vector<ModelInputOutput> m_outputs;
};

class Factory {
public:
    // An unloaded definition of the format: DarIDO, ONNX or TensorFlow.
    std::unique_ptr<NetworkDefinition> Get(Backend::Type type, bool flag) const;
};

}  // namespace NetworkDefinitions
}  // namespace ZavaVid
