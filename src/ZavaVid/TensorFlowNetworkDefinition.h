#pragma once
// A TensorFlow graph read as a network definition: Placeholders are the
// inputs, nodes no other node consumes are the outputs (a BiasAdd belongs to
// the node it adds to).

#include <memory>
#include <string>
#include <unordered_set>

#include "src/ZavaVid/NetworkDefinition.h"

namespace tensorflow {
class GraphDef;
class NodeDef;
}  // namespace tensorflow

namespace ZavaVid {

// Rewrites a graph for the readers: identity-like nodes, one-way splits and bias
// additions are bypassed (a redirect cycle is refused), reshapes to a measured
// shape and resizes to a sliced shape constant are folded, input queues become
// placeholders, and per-channel constant arithmetic and (when asked) batch
// normalisation after a linear layer are folded into it.
class TensorFlowModelOptimizer {
public:
    explicit TensorFlowModelOptimizer(bool fuseBatchNorm) : m_fuseBatchNorm(fuseBatchNorm) {}
    void Optimize(tensorflow::GraphDef& graph);
    bool FusesBatchNorm() const { return m_fuseBatchNorm; }

private:
    void FoldIntoLinearLayers(tensorflow::GraphDef& graph);

    bool m_fuseBatchNorm;
};

namespace NetworkDefinitions {

class TensorFlow : public NetworkDefinition {
public:
    explicit TensorFlow(bool flag);
    ~TensorFlow() override;

    void LoadFromStream(std::istream& stream) override;
    const std::vector<ModelInputOutput>& GetInputs() const override { return m_inputs; }
    const std::vector<ModelInputOutput>& GetOutputs() const override { return m_outputs; }
    const tensorflow::GraphDef& GetGraph() const { return *m_graph; }

    void SetupInputsOutputs();
    bool IsInputNode(const tensorflow::NodeDef& node) const;
    bool IsOutputNode(const tensorflow::NodeDef& node) const;

private:
    std::unique_ptr<tensorflow::GraphDef> m_graph;
    std::unique_ptr<TensorFlowModelOptimizer> m_optimizer;
    std::unordered_set<std::string> m_consumedNames;
    std::vector<ModelInputOutput> m_inputs;
    std::vector<ModelInputOutput> m_outputs;
};

}  // namespace NetworkDefinitions
}  // namespace ZavaVid
