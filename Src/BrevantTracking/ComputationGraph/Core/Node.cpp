/*
 * Implements node handles as thin views: each query goes to the graph storage by id, and type,
 * rank and dimensions are read from the node's value tensor. The free functions need no graph
 * argument because they add their node to the storage an input handle points to.
 */
#include "Src/BrevantTracking/ComputationGraph/Core/Node.h"

#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

#undef BV_REPORTED_SOURCE
#define BV_REPORTED_SOURCE "Src/BrevantTracking/ComputationGraph/Node"  // the name its reports are known by

namespace BV::CG {

NodeKind Node::nodeKind() const { return graph_->getNodeKind(id_); }
std::uint32_t Node::typeCode() const { return value().typeCode(); }
int Node::rank() const { return static_cast<int>(value().dimensions().size()); }
Dimensions const& Node::dimensions() const { return value().dimensions(); }
AnyTensor const& Node::value() const { return graph_->getNodeValue(id_); }

Node Node::operator[](int index) const {
    AnyTensor i({}, TypeCodes::INT32);
    i.allocateStorage();
    *i.dataAs<std::int32_t>() = index;
    return graph_->perform("subscript", {*this, makeConstant(*this, i)});
}

Node Node::operator[](Node const& index) const { return graph_->perform("subscript", {*this, index}); }

Constant::Constant(Node const& node) : Node(node) { BV_ASSERT(node.nodeKind() == NodeKind::Constant); }
Placeholder::Placeholder(Node const& node) : Node(node) { BV_ASSERT(node.nodeKind() == NodeKind::Placeholder); }

// Also accepts an assign operation, so the result of assign, assign_add or assign_sub can be used
// as a Variable again. The overload pointer is tested before it is followed.
Variable::Variable(Node const& node) : Node(node) {
    BV_ASSERT_TEXT(node.nodeKind() == NodeKind::Variable ||
                       (node.nodeKind() == NodeKind::Operation && node.graph_->getNodeData(node.id()).overloadPtr &&
                        node.graph_->getNodeData(node.id()).overloadPtr->operationPtr->kind == OperationKind::Assign),
                   "node.nodeKind() == NodeKind::Variable || "
                   "node.graph_->getNodeData(node.id()).overloadPtr->operationPtr->kind == OperationKind::Assign");
}

void Variable::setValue(AnyTensor const& tensor) const { graph_->setNodeValue(id_, tensor); }

Node perform(char const* name, std::vector<Node> const& inputs) {
    // The first input decides the graph, so an empty list or an unbound first handle is refused.
    // Composites are not looked up here; Graph::perform does that.
    BV_ASSERT(!inputs.empty() && inputs[0].graph_);
    return inputs[0].graph_->perform(name, inputs);
}

Node makeConstant(Node const& inGraphOf, AnyTensor const& tensor) {
    return inGraphOf.graph_->constructLeafNode(NodeKind::Constant, tensor);
}

Node stackBatch(Node const& source) { return source.graph_->performBatchOperation(source, NodeKind::StackBatch); }
Node unstackBatch(Node const& source) { return source.graph_->performBatchOperation(source, NodeKind::UnstackBatch); }

// The returned handle has the id of the new assign operation, not of the variable, and its
// initializer_ is left unbound.
Variable assign(Variable const& variable, Node const& value) { return Variable(perform("assign", {variable, value})); }
Variable assignAdd(Variable const& variable, Node const& value) {
    return Variable(perform("assign_add", {variable, value}));
}
Variable assignSub(Variable const& variable, Node const& value) {
    return Variable(perform("assign_sub", {variable, value}));
}

}  // namespace BV::CG
