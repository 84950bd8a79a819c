#pragma once
// An ONNX model as a read-only source network: one layer per graph node, in
// stored order, and the graph's initializers as constant tensors.

#include <memory>
#include <string>
#include <unordered_map>

#include "src/ZavaVid/ModelConversion/Network.h"

namespace onnx {
class ModelProto;
class TensorProto;
}  // namespace onnx
namespace ZavaVid::NetworkDefinitions {
class Onnx;
}

namespace ZavaVid::ModelConversion::Network {

class Onnx : public Network {
public:
    explicit Onnx(const std::shared_ptr<NetworkDefinitions::Onnx>& definition);
    ~Onnx() override;

    void WriteToStream(std::ostream& stream) override;
    int GetNumLayers() const override;
    // Refuses a node kind without a converter ("'Dropout' layer type is not supported").
    std::shared_ptr<Layer> GetLayer(int index) const override;
    void AddLayer(std::unique_ptr<Layer> layer) override;
    void ConfigureInputsAndOutputsInternal() override;

    bool IsConstantTensor(const std::string& name) const;
    const onnx::TensorProto& GetConstantTensor(const std::string& name) const;

private:
    std::shared_ptr<onnx::ModelProto> m_model;
    std::unordered_map<std::string, const onnx::TensorProto*> m_constants;
};

}  // namespace ZavaVid::ModelConversion::Network
