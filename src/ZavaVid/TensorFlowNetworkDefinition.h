#pragma once
// A TensorFlow graph read as a network definition: Placeholders are the
// inputs, nodes no other node consumes are the outputs (a BiasAdd belongs to
// the node it adds to).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
//
// The passes look at one node each and only record their edits: the nodes that
// go and what their readers read instead. UpdateGraph applies them in bulk and
// rebuilds the name index and the consumer map.
// The output channels of a linear layer from its weights' dimensions (the
// innermost one, the two innermost for a depthwise filter): std::out_of_range
// for too few dimensions, std::runtime_error for another op.
int GetOutputChannels(const std::string& op, const std::vector<int>& dims);

class TensorFlowModelOptimizer {
public:
    explicit TensorFlowModelOptimizer(bool fuseBatchNorm) : m_fuseBatchNorm(fuseBatchNorm) {}
    // Binds the graph and indexes its nodes by name (the first of equal names stays).
    void Setup(tensorflow::GraphDef& graph);
    void Optimize(tensorflow::GraphDef& graph);

private:
    void PruneIdentitySplit(const tensorflow::NodeDef& node);
    void PruneNodes(const tensorflow::NodeDef& node);
    void FoldReshape(const tensorflow::NodeDef& node);
    void FoldResize(tensorflow::NodeDef& node);
    void ReformatQueueOp(tensorflow::NodeDef& node);
    void FuseBatchNorm(const tensorflow::NodeDef& node);
    void FuseConstArithmetic(const tensorflow::NodeDef& node);
    void UpdateGraph();
    void CleanUp();
    // A linear layer read by exactly one node (bias holders aside).
    bool CanFuse(const tensorflow::NodeDef& node) const;
    // The constant holding the bias of the named layer; a zero bias of this size
    // with its holder is appended when the layer has none.
    tensorflow::NodeDef& GetOrCreateBias(const std::string& name, int size);

    tensorflow::NodeDef& NodeNamed(const std::string& name) const;
    tensorflow::NodeDef* FindNode(const std::string& name) const;
    // The layer a fusion candidate reads, named by its input 0 as of the last graph update:
    // a node folded in this pass is no layer, so a chain folds one node per pass. Null when
    // it is no layer to fold into.
    tensorflow::NodeDef* FusableProducer(const tensorflow::NodeDef& node);
    void Remove(const std::string& name) { m_removed.insert(name); }
    // The first recorded replacement stays.
    void Redirect(const std::string& name, const std::string& to) { m_redirects.emplace(name, to); }
    std::string Resolve(const std::string& name);
    // The folded node goes; its readers read its input 0 from the next graph update on.
    void Folded(const tensorflow::NodeDef& node);

    bool m_fuseBatchNorm;
    tensorflow::GraphDef* m_graph = nullptr;
    // Both refer to the graph's own strings; UpdateGraph rebuilds them.
    std::unordered_map<std::string_view, tensorflow::NodeDef*> m_nodeByName;
    std::unordered_map<std::string_view, std::unordered_set<std::string_view>> m_consumers;
    // A layer -> the name of the BiasAdd holding its bias.
    std::unordered_map<std::string, std::string> m_biasByProducer;
    std::unordered_map<std::string, std::string> m_redirects;
    std::unordered_set<std::string> m_removed;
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
