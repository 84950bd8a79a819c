#pragma once
// The storage of one graph: node records in creation order, their values and the seed.
// Nodes only read earlier nodes (loop descriptions aside), so id order is an
// evaluation order.

#include <cstdint>
#include <string>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Node.h"
#include "Src/BrevantTracking/ComputationGraph/Core/Registry.h"

namespace BV::IO {
class BinaryStream;
}

namespace BV::CG::Detail {

struct NodeData {
    NodeKind kind = NodeKind::Operation;
    Overload const* overloadPtr = nullptr;
    std::vector<int> inputs;
    std::vector<int> valueIndices;
};

bool checkDimensions(DimensionView declared, DimensionView actual);

class GraphImpl {
public:
    std::int64_t seed = -1;
    std::vector<NodeData> nodes;
    std::vector<AnyTensor> values;

    int getNodeCount() const { return static_cast<int>(nodes.size()); }
    NodeData const& getNodeData(int id) const { return nodes[id]; }
    NodeData& getNodeData(int id) { return nodes[id]; }
    NodeKind getNodeKind(int id) const { return nodes[id].kind; }
    int getValueCount() const { return static_cast<int>(values.size()); }
    AnyTensor const& getValue(int index) const { return values[index]; }
    AnyTensor& getValue(int index) { return values[index]; }
    int getValueIndex(int id) const { return nodes[id].valueIndices[0]; }
    AnyTensor const& getNodeValue(int id) const { return values[getValueIndex(id)]; }
    AnyTensor& getNodeValue(int id) { return values[getValueIndex(id)]; }

    Node constructLeafNode(NodeKind nodeKind, AnyTensor const& tensor);
    Node performBatchOperation(Node const& source, NodeKind kind);
    Node constructLoopInputNode(Node const& argument);
    // Adds an operation node (folded into a constant when every input is one and the
    // operation is regular). An unknown name or type list stops the process in the
    // registry; inputs whose known dimensions do not combine throw std::invalid_argument
    // and add nothing.
    Node perform(std::string const& name, std::vector<Node> const& inputs);
    Overload const& findOverload(std::string const& name, std::vector<int> const& inputIds) const;

    Dimensions computeNodeDimensions(int id, AnyTensor const* const* args) const;
    // Runs one operation node: args[0] receives the result, args[1..] are the inputs.
    // Throws std::invalid_argument when the inputs' dimensions or types do not fit.
    void executeOperation(int id, ExecutionContext const& context, AnyTensor* const* args);
    // Runs a node on the graph's own values.
    void executeOnOwnValues(int id, ExecutionContext const& context);
    ExecutionContext makeContext() const;
    void setNodeValue(int id, AnyTensor const& value);

    // The nodes `outputs` need, with everything computable now folded into constants,
    // renumbered densely; the handles get the new ids. Graphs with loops are refused
    // (std::invalid_argument).
    GraphImpl buildSubgraph(std::vector<Node>& outputs, bool freezeVariables);
};

void serialize(IO::BinaryStream& stream, GraphImpl const& graph);
// Reads a graph record; false on a short, malformed or unresolvable record, with the
// reason in `error`.
bool deserialize(IO::BinaryStream& stream, GraphImpl& graph, std::string& error);
bool deserialize(IO::BinaryStream& stream, GraphImpl& graph);

}  // namespace BV::CG::Detail
