#pragma once
// The engine-format network: one NetParameter edited in place. A source over
// an engine definition (its message shared), or a target that converted
// layers are appended to and that is written scrambled or plain.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/ZavaVid/ModelConversion/BackendCompatibility.h"
#include "src/ZavaVid/ModelConversion/Network.h"

namespace protobuf_dnn {
class NetParameter;
}

namespace ZavaVid {
namespace NetworkDefinitions {
class Darido;
}

// Per-channel normalisation x * scale + bias; each list holds one value per
// channel, one for all, or nothing (the identity).
struct NormalizationParams {
    std::vector<float> scale;
    std::vector<float> bias;
};

namespace NormalizationNames {
inline constexpr const char* SUFFIX = "_normalization_fHn5j3o0";
}
}  // namespace ZavaVid

namespace ZavaVid::ModelConversion::Network {

struct LayerCompatibilityReport {
    std::string layerName;
    std::string readableTypeName;
    std::vector<LayerBackendCompatibility> backends;  // DarIDO, CoreML, MACE
};

class Darido : public Network {
public:
    Darido();
    explicit Darido(const std::shared_ptr<NetworkDefinitions::Darido>& definition);
    ~Darido() override;

    void WriteToStream(std::ostream& stream) override;
    int GetNumLayers() const override;
    std::shared_ptr<Layer> GetLayer(int index) const override;
    void AddLayer(std::unique_ptr<Layer> layer) override;
    void SetSourceModelHash(std::uint64_t hash) override;
    std::uint64_t GetSourceModelHash() const override;
    void ConfigureInputsAndOutputsInternal() override;

    // Makes every output name produced by one layer (conv1, conv1 -> conv1, conv10).
    void UpdateLayerNames();
    // Renames tops and bottoms along the map's chains, stopping at a cycle.
    void UpdateConnections(const std::unordered_map<std::string, std::string>& renames);
    void AddNormalization(const std::unordered_map<std::string, NormalizationParams>& params);
    std::string GetSerializedNetParameter() const;
    std::size_t GetNetByteSize() const;
    void WriteToFileWithoutObfuscation(const std::string& path);

    // Shapes of every input and layer output, inferred from the inputs.
    std::unordered_map<std::string, TensorShape> InferAllShapes(const std::vector<ModelInputOutput>& inputs) const;
    void UpdateOutputShapes(const std::vector<ModelInputOutput>& inputs);
    void UpdateOutputShapes(const std::unordered_map<std::string, TensorShape>& shapes);
    // Sets the model type and output shapes, fixes resize and slice-range
    // layers, and drops reshapes, flattens, slices and one-input concats that
    // change nothing.
    void FinalizeInternal() override;
    std::vector<LayerCompatibilityReport> CompatibleBackends() const;

    const std::shared_ptr<protobuf_dnn::NetParameter>& GetNetParameter() const { return m_netParameter; }

private:
    std::shared_ptr<protobuf_dnn::NetParameter> m_netParameter;
    std::shared_ptr<NetworkDefinitions::Darido> m_definition;  // keeps a source's definition alive
};

}  // namespace ZavaVid::ModelConversion::Network
