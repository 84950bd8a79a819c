/*
 * Keeps a graph's node storage together with the list of its variables' initializers, and builds
 * nodes on that storage. Leaves go straight to it, while eye, the random operations and perform()
 * try a composite first and fall back to a registered operation. Creating a variable adds its
 * assign node right behind it; the initializer list is not serialized, and reading a graph
 * rebuilds it from that adjacency. A loop is described by one integer table kept on its begin
 * node.
 */
#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"

#include <stdexcept>

#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Casting.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

// The graph storage, then the initializer nodes of the variables in creation order.
template <>
struct ObjectFields<CG::Graph> {
    // Node handles carry the address of this member, so buildSubgraph and onDeserialized move new
    // contents into it and the address stays valid.
    CG::Detail::GraphImpl impl;
    std::vector<CG::Node> initializers;
};

}  // namespace BV

namespace BV::CG {

namespace {

using GraphFields = BV::Detail::VirtualObjectFields<Graph>;

GraphFields& fieldsOf(Graph const& graph) { return BV::Detail::ObjectDetails::fields<GraphFields>(graph); }

}  // namespace

Graph::Graph() {
    BV::Detail::ObjectDetails::emplaceFields<GraphFields>(*this);
    BV::Detail::ObjectDetails::setClass<Graph>(*this);
    // Has to run before any node is built: variable() already needs the assign operation in the
    // registry.
    ensureOperationsRegistered();
}

Graph::Graph(unsigned seed) : Graph() { setRandomSeed(seed); }

void Graph::setRandomSeed(unsigned seed) { fieldsOf(*this).impl.seed = seed; }
Detail::GraphImpl& Graph::getImpl() const { return fieldsOf(*this).impl; }
Node Graph::operator[](int id) const { return Node(&getImpl(), id); }

Constant Graph::constant(AnyTensor const& tensor) {
    return Constant(getImpl().constructLeafNode(NodeKind::Constant, tensor));
}

Placeholder Graph::placeholder(std::vector<int> const& dimensions, std::uint32_t typeCode) {
    BV_ASSERT(typeCode != TypeCodes::UNKNOWN);
    return Placeholder(getImpl().constructLeafNode(NodeKind::Placeholder, AnyTensor(dimensions, typeCode)));
}

Variable Graph::variable(AnyTensor const& tensor) { return variable(constant(tensor)); }

Variable Graph::variable(Node const& initial) {
    Detail::GraphImpl& impl = getImpl();
    BV_ASSERT_TEXT(initial.graph_ == &impl, "node.graph_ == &BV::Detail::ObjectDetails::getFields(this)->impl");
    // Type and dimensions only: this tensor has no data, and the value arrives through the assign
    // node.
    AnyTensor declared(initial.dimensions(), initial.typeCode());
    Variable created(impl.constructLeafNode(NodeKind::Variable, declared));
    // Must directly follow the variable's leaf, because onDeserialized looks for the initializer
    // at the variable's id plus one.
    Variable init = assign(created, initial);
    created.initializer_ = init;
    fieldsOf(*this).initializers.push_back(init);
    // A constant is already known, so its assignment runs here; with another initial node the
    // initializer stays pending until it is run.
    if (initial.nodeKind() == NodeKind::Constant)
        impl.executeOnOwnValues(init.id(), impl.makeContext());
    return created;
}

std::vector<Node> Graph::allVariablesInitializer() const { return fieldsOf(*this).initializers; }

std::vector<Node> Graph::uninitializedVariablesInitializer() const {
    std::vector<Node> pending;
    for (Node const& init : fieldsOf(*this).initializers)
        if (!init.value().data())
            pending.push_back(init);
    return pending;
}

// Makes a constant leaf without storage: it only carries dimensions and a type code to an
// operation, and its data() is null.
Node Graph::shapeLeaf(std::vector<int> const& dimensions, std::uint32_t typeCode) {
    return getImpl().constructLeafNode(NodeKind::Constant, AnyTensor(dimensions, typeCode));
}

Node Graph::eye(int size, std::uint32_t typeCode) {
    if (CompositeFunction composite = Registry::findCompositeOperation("eye")) {
        Node leaf = shapeLeaf({size}, typeCode);
        return composite(*this, &leaf);
    }
    return CG::perform("eye", {shapeLeaf({size}, typeCode)});
}

Node Graph::filled(std::vector<int> const& dimensions, std::uint32_t typeCode, float value) {
    Node shapeNode = shapeLeaf(dimensions, TypeCodes::VOID);
    AnyTensor scalar({}, TypeCodes::FLOAT);
    scalar.allocateStorage();
    *scalar.dataAs<float>() = value;
    Node converted = cast(constant(scalar), typeCode);
    // Asserts that the cast gave back a Constant node, so fill does not get an operation node as
    // its value.
    Constant checked(converted);
    return fill(shapeNode, checked);
}

Node Graph::zeros(std::vector<int> const& dimensions, std::uint32_t typeCode) {
    return filled(dimensions, typeCode, 0.0f);
}
Node Graph::ones(std::vector<int> const& dimensions, std::uint32_t typeCode) {
    return filled(dimensions, typeCode, 1.0f);
}

Node Graph::randomOperation(char const* name, std::vector<int> const& dimensions, Node const& a, Node const& b) {
    if (CompositeFunction composite = Registry::findCompositeOperation(name)) {
        Node inputs[3] = {shapeLeaf(dimensions, TypeCodes::VOID), a, b};
        return composite(*this, inputs);
    }
    return CG::perform(name, {shapeLeaf(dimensions, TypeCodes::VOID), a, b});
}

Node Graph::normal(std::vector<int> const& dimensions, Node const& mean, Node const& deviation) {
    return randomOperation("normal", dimensions, mean, deviation);
}
Node Graph::truncatedNormal(std::vector<int> const& dimensions, Node const& mean, Node const& deviation) {
    return randomOperation("truncated_normal", dimensions, mean, deviation);
}
Node Graph::uniform(std::vector<int> const& dimensions, Node const& lower, Node const& upper) {
    return randomOperation("uniform", dimensions, lower, upper);
}

Node Graph::perform(char const* name, std::vector<Node> const& inputs) {
    // A composite receives a bare pointer and no count, so the list must be as long as
    // Registry::getArgumentCount says.
    if (CompositeFunction composite = Registry::findCompositeOperation(name))
        return composite(*this, inputs.data());
    return getImpl().perform(name, inputs);
}

std::vector<Node> Graph::gradients(std::vector<Node> const&, std::vector<Node> const&, std::vector<Node> const&) {
    return {};
}

std::vector<Node> Graph::gradients(std::vector<Node> const&, std::vector<Variable> const&, std::vector<Node> const&) {
    return {};
}

std::vector<Node> Graph::whileLoop(std::vector<Node> const& loopArgs, ConditionBuilder const& condition,
                                   BodyBuilder const& body) {
    Detail::GraphImpl& impl = getImpl();
    std::size_t n = loopArgs.size();
    Node begin = impl.constructLeafNode(NodeKind::LoopBegin, AnyTensor(TypeCodes::UNKNOWN));
    // Layout: begin id, node count before the condition, condition id, node count after it, end
    // id, then a triple of argument, loop input and output ids per loop argument. Two arguments
    // give 3 * 2 + 5 = 11 slots, with the triples at 5-7 and 8-10.
    std::vector<int> description(3 * n + 5, 0);
    std::vector<Node> inputs;
    for (Node const& arg : loopArgs)
        inputs.push_back(impl.constructLoopInputNode(arg));
    description[0] = begin.id();
    description[1] = impl.getNodeCount();
    Node cond = condition(inputs);
    description[2] = cond.id();
    // Taken between condition() and body(), so the counts separate the nodes each callback adds;
    // the end node is made right after body() to close the second range.
    description[3] = impl.getNodeCount();
    std::vector<Node> outputNodes = body(inputs);
    Node end = impl.constructLeafNode(NodeKind::LoopEnd, AnyTensor(TypeCodes::UNKNOWN));
    description[4] = end.id();
    BV_ASSERT(outputNodes.size() == loopArgs.size());
    for (std::size_t i = 0; i < n; ++i) {
        description[5 + 3 * i] = loopArgs[i].id();
        description[6 + 3 * i] = inputs[i].id();
        description[7 + 3 * i] = outputNodes[i].id();
        // The loop input was made before the body, so its output can be linked only now; the last
        // loop appends the condition's id behind it.
        impl.getNodeData(inputs[i].id()).inputs.push_back(outputNodes[i].id());
    }
    impl.getNodeData(begin.id()).inputs = description;
    impl.getNodeData(end.id()).inputs = {begin.id()};
    for (Node const& input : inputs)
        impl.getNodeData(input.id()).inputs.push_back(cond.id());
    return outputNodes;
}

Graph Graph::buildSubgraph(std::vector<Node>& outputs, bool freezeVariables) {
    Graph result;
    result.getImpl() = getImpl().buildSubgraph(outputs, freezeVariables);
    // Points the outputs at the storage inside the result, not at the temporary it was moved from.
    for (Node& output : outputs)
        output.graph_ = &result.getImpl();
    return result;
}

void Graph::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const { Detail::serialize(stream, getImpl()); }

bool Graph::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    // Read into a local first, so a bad record leaves this graph as it was and only sets the
    // formatter's error.
    Detail::GraphImpl read;
    std::string error;
    if (!Detail::deserialize(stream, read, error)) {
        formatter.setLastError(String(error));
        return false;
    }
    getImpl() = std::move(read);
    auto& initializers = fieldsOf(*this).initializers;
    initializers.clear();
    Detail::GraphImpl& impl = getImpl();
    // With a constant at id 0, its variable at 1 and the assign at 2, id 1 matches and node 2 is
    // listed. The bound on id + 1 covers a variable that is the last node.
    for (int id = 0; id < impl.getNodeCount(); ++id)
        if (impl.getNodeKind(id) == NodeKind::Variable && id + 1 < impl.getNodeCount() &&
            impl.getNodeKind(id + 1) == NodeKind::Operation &&
            impl.getNodeData(id + 1).overloadPtr->operationPtr->kind == OperationKind::Assign)
            initializers.push_back(Node(&impl, id + 1));
    return true;
}

// The graph's type record, registered with the attached flag set; the descriptor is not
// listed, so it enters no property table either way, and its handle is kept here.
static Property const GRAPH_REGISTRATION =
    Property::registerProperty(new ::BV::Detail::PropertyImpl<Graph, char>(nullptr, 0, '\0'), typeid(Graph), true);
// Statics of one source file are initialised in order of definition, so the registration above has
// run before this lookup.
static Type const GRAPH_TYPE = Type::of(typeid(Graph));

}  // namespace BV::CG

namespace BV::StartUp {

// vistrel_bt_graph's initialiser, called by the start-up of every program that links it:
// it keeps the graph's type registration linked. The operations are registered by the
// first Graph (or the first record read), not here.
void initialiseComputationGraph() {}

}  // namespace BV::StartUp
