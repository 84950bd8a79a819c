#pragma once
// Node handles: (graph storage, id). A handle does not keep its graph alive.

#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/AnyTensor.h"

namespace BV::CG {

namespace Detail {
class GraphImpl;
}

enum class NodeKind : std::uint8_t {
    Operation = 0,
    Constant = 1,
    Variable = 2,
    Placeholder = 3,
    LoopInput = 4,
    LoopBegin = 5,
    LoopEnd = 6,
    StackBatch = 7,
    UnstackBatch = 8,
};
inline constexpr std::uint8_t LAST_NODE_KIND = 8;

struct Node {
    Detail::GraphImpl* graph_ = nullptr;
    int id_ = -1;

    Node() = default;
    Node(Detail::GraphImpl* graph, int id) : graph_(graph), id_(id) {}

    int id() const { return id_; }
    bool valid() const { return graph_ && id_ >= 0; }
    NodeKind nodeKind() const;
    std::uint32_t typeCode() const;
    int rank() const;
    Dimensions const& dimensions() const;
    AnyTensor const& value() const;

    // "subscript" on this node; the integer form first adds its index as a rank-0 int32
    // constant. No family provides the operation, so both stop in the registry.
    Node operator[](int index) const;
    Node operator[](Node const& index) const;
};

struct Constant : Node {
    explicit Constant(Node const& node);
    Constant(Node const& node, int unchecked) : Node(node) { (void)unchecked; }
    AnyTensor const& getValue() const { return value(); }
};

struct Placeholder : Node {
    explicit Placeholder(Node const& node);
    // For a stored model's inputs, checked before use (and -1 for an absent one).
    Placeholder(Node const& node, int unchecked) : Node(node) { (void)unchecked; }
};

struct Variable : Node {
    Node initializer_;

    explicit Variable(Node const& node);
    Variable(Node const& node, Node const& initializer) : Variable(node) { initializer_ = initializer; }
    void setValue(AnyTensor const& tensor) const;
    Node initializer() const { return initializer_; }
};

Node perform(char const* name, std::vector<Node> const& inputs);
Node makeConstant(Node const& inGraphOf, AnyTensor const& tensor);
Node stackBatch(Node const& source);
Node unstackBatch(Node const& source);
Variable assign(Variable const& variable, Node const& value);
Variable assignAdd(Variable const& variable, Node const& value);
Variable assignSub(Variable const& variable, Node const& value);

}  // namespace BV::CG
