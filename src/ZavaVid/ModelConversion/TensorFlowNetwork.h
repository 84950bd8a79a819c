#pragma once
// A TensorFlow graph as a read-only source network: nodes sorted into a
// topological order, constants and bias additions indexed, the remaining
// nodes as layers, and a shape table the converters fill as they go.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/ZavaVid/ModelConversion/Network.h"

namespace tensorflow {
class NodeDef;
}
namespace ZavaVid::NetworkDefinitions {
class TensorFlow;
}

namespace ZavaVid::ModelConversion::Network {

class TensorFlow : public Network {
public:
    // UserVisibleException for graphs that cannot be sorted or inputs without shapes.
    explicit TensorFlow(std::shared_ptr<NetworkDefinitions::TensorFlow> definition);
    ~TensorFlow() override;

    // Whether the conversion reads nodes of the operation (as layers, or as
    // identities, biases and shape helpers the definition's optimiser folds).
    static bool IsSupportedOperation(const std::string& op);

    void WriteToStream(std::ostream& stream) override;
    int GetNumLayers() const override;
    std::shared_ptr<Layer> GetLayer(int index) const override;
    void AddLayer(std::unique_ptr<Layer> layer) override;
    void ConfigureInputsAndOutputsInternal() override;

    void SetShape(const std::string& name, const TensorShape& shape);
    const TensorShape& GetShape(const std::string& name) const;
    const tensorflow::NodeDef* GetNode(const std::string& name) const;
    bool IsConstantNode(const std::string& name) const;
    const tensorflow::NodeDef& GetConstantNode(const std::string& name) const;
    bool HasBias(const std::string& name) const;
    const tensorflow::NodeDef& GetBiasNode(const std::string& name) const;

private:
    struct Entry {
        const tensorflow::NodeDef* node;
        TensorShape shape;
    };
    std::shared_ptr<NetworkDefinitions::TensorFlow> m_definition;
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
    std::vector<std::size_t> m_layers;
    // Keyed on the graph's own strings (node names, BiasAdd inputs), which the shared
    // definition keeps as they are.
    std::unordered_map<std::string_view, const tensorflow::NodeDef*> m_constants;
    std::unordered_map<std::string_view, const tensorflow::NodeDef*> m_biases;
};

}  // namespace ZavaVid::ModelConversion::Network
