#pragma once
// The Core ML target of an engine-model conversion: one model message whose
// type is a neural network, its array inputs and outputs, the converted
// layers, and the shape of every tensor known while the conversion runs.

#include <memory>
#include <string>
#include <unordered_map>

#include "src/ZavaVid/CoreMLVersion.h"
#include "src/ZavaVid/ModelConversion/Network.h"

namespace CoreML::Specification {
class Model;
}

namespace ZavaVid::ModelConversion::Network {

class CoreML : public Network {
public:
    CoreML();
    ~CoreML() override;

    void SetNetworkVersion(CoreMLVersion version) { m_coreMLVersion = version; }
    CoreMLVersion GetNetworkVersion() const { return m_coreMLVersion; }

    // The shape stored for a tensor; valid until the table changes.
    const TensorShape& GetShape(const std::string& name) const;
    // The first shape stored for a name stays.
    void SetShape(const std::string& name, const TensorShape& shape);
    bool HasShape(const std::string& name) const { return m_tensorMap.count(name) != 0; }
    std::size_t GetNumShapes() const { return m_tensorMap.size(); }
    // Empties the table and stores the one known shape under `name` (the
    // first layer may call the model input differently).
    void MoveSingleShapeTo(const std::string& name);

    void WriteToStream(std::ostream& stream) override;
    int GetNumLayers() const override;
    std::shared_ptr<Layer> GetLayer(int index) const override;
    void AddLayer(std::unique_ptr<Layer> layer) override;
    void ConfigureInputsAndOutputsInternal() override;
    // Average pools behind an explicit padding layer count the padding.
    void FinalizeInternal() override;

    const ::CoreML::Specification::Model& GetModel() const { return *m_model; }

private:
    std::unique_ptr<::CoreML::Specification::Model> m_model;
    std::unordered_map<std::string, TensorShape> m_tensorMap;
    CoreMLVersion m_coreMLVersion = CoreMLVersion::CoreMLSpecNone;
};

}  // namespace ZavaVid::ModelConversion::Network
