#pragma once
// The computation graph as the package sees it: a package object owning one graph
// storage, with builders for leaves, variables and their initialisers, filled and
// random tensors, loops and subgraph extraction. Constructing the first Graph fills
// the operation registry.

#include <functional>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Node.h"
#include "Src/BrevantTracking/Data/Object.h"

namespace BV::CG {

namespace Detail {
class GraphImpl;
}

class Graph : public Object {
    BV_OBJECT_HANDLE(Graph, Object)

public:
    Graph();
    explicit Graph(unsigned seed);

    void setRandomSeed(unsigned seed);
    Detail::GraphImpl& getImpl() const;
    Node operator[](int id) const;

    Constant constant(AnyTensor const& tensor);
    Placeholder placeholder(std::vector<int> const& dimensions, std::uint32_t typeCode);
    Variable variable(AnyTensor const& tensor);
    Variable variable(Node const& initial);
    std::vector<Node> allVariablesInitializer() const;
    std::vector<Node> uninitializedVariablesInitializer() const;

    Node eye(int size, std::uint32_t typeCode);
    Node zeros(std::vector<int> const& dimensions, std::uint32_t typeCode);
    Node ones(std::vector<int> const& dimensions, std::uint32_t typeCode);
    Node normal(std::vector<int> const& dimensions, Node const& mean, Node const& deviation);
    Node truncatedNormal(std::vector<int> const& dimensions, Node const& mean, Node const& deviation);
    Node uniform(std::vector<int> const& dimensions, Node const& lower, Node const& upper);

    Node perform(char const* name, std::vector<Node> const& inputs);
    // Gradients are not built: always empty.
    std::vector<Node> gradients(std::vector<Node> const& outputs, std::vector<Node> const& inputs,
                                std::vector<Node> const& outputGradients = {});
    std::vector<Node> gradients(std::vector<Node> const& outputs, std::vector<Variable> const& variables,
                                std::vector<Node> const& outputGradients = {});

    using ConditionBuilder = std::function<Node(std::vector<Node> const&)>;
    using BodyBuilder = std::function<std::vector<Node>(std::vector<Node> const&)>;
    std::vector<Node> whileLoop(std::vector<Node> const& loopArgs, ConditionBuilder const& condition,
                                BodyBuilder const& body);

    // Throws std::invalid_argument for graphs with loops.
    Graph buildSubgraph(std::vector<Node>& outputs, bool freezeVariables);

    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;

private:
    Node shapeLeaf(std::vector<int> const& dimensions, std::uint32_t typeCode);
    Node filled(std::vector<int> const& dimensions, std::uint32_t typeCode, float value);
    Node randomOperation(char const* name, std::vector<int> const& dimensions, Node const& a, Node const& b);
};

}  // namespace BV::CG
