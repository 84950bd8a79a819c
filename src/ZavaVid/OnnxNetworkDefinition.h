#pragma once
// An ONNX model read as a network definition: float inputs and outputs of
// rank 4 (ranks 1 and 2 widened), weights listed as inputs left out.

#include <memory>
#include <string>
#include <unordered_set>

#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/OnnxModelOptimizer.h"

namespace ZavaVid::NetworkDefinitions {

class Onnx : public NetworkDefinition {
public:
    explicit Onnx(bool flag);
    ~Onnx() override;

    void LoadFromStream(std::istream& stream) override;
    const std::vector<ModelInputOutput>& GetInputs() const override { return m_inputs; }
    const std::vector<ModelInputOutput>& GetOutputs() const override { return m_outputs; }
    const std::shared_ptr<onnx::ModelProto>& GetModel() const { return m_model; }

    void SetupInputs();
    void SetupOutputs();

private:
    std::unique_ptr<OnnxModelOptimizer> m_optimizer;
    std::shared_ptr<onnx::ModelProto> m_model;
    std::unordered_set<std::string> m_initializerNames;
    std::vector<ModelInputOutput> m_inputs;
    std::vector<ModelInputOutput> m_outputs;
};

}  // namespace ZavaVid::NetworkDefinitions
