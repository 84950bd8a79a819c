/*
 * Builds a graph node by node, runs single operations and extracts reduced subgraphs. Each node
 * record points into the shared values list through valueIndices, whose first entry is the node's
 * own value; an assignment has no value of its own and reuses its variable's slot. perform picks
 * an overload, derives the result's dimensions and folds constant expressions at once through
 * executeOnOwnValues, which hands the graph's tensors to executeOperation. buildSubgraph uses the
 * same path to compute what it can before copying the remaining nodes under new ids.
 */
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV::CG::Detail {

// Ranks must be equal, and only a declared -1 is a wildcard: {-1, 3} accepts {8, 3} but refuses
// {8, 4} and {3}. An unknown extent in `actual` matches only a declared -1.
bool checkDimensions(DimensionView declared, DimensionView actual) {
    if (declared.size() != actual.size())
        return false;
    for (std::size_t i = 0; i < declared.size(); ++i)
        if (declared[i] != -1 && declared[i] != actual[i])
            return false;
    return true;
}

namespace {

bool isAssign(Overload const* overload) { return overload && overload->operationPtr->kind == OperationKind::Assign; }

// Puts an unknown batch extent in front: {4, 3} becomes {dynamic_size, 4, 3}.
Dimensions stackedDimensions(Dimensions const& source) {
    Dimensions dimensions{dynamic_size};
    dimensions.insert(dimensions.end(), source.begin(), source.end());
    return dimensions;
}

// The count is not checked here; perform and the record reader hold it to
// MAX_OPERATION_INPUT_COUNT.
Dimensions callRule(Overload const& overload, AnyTensor const* const* inputs, std::size_t count) {
    DimensionViews views{};
    for (std::size_t k = 0; k < count; ++k)
        views[k] = inputs[k]->dimensions();
    return overload.operationPtr->computeDimensions(views);
}

}  // namespace

Node GraphImpl::constructLeafNode(NodeKind nodeKind, AnyTensor const& tensor) {
    BV_ASSERT(nodeKind != NodeKind::Operation);
    // The value index is taken before the tensor is appended, so it names the slot filled by the
    // next statement.
    nodes.push_back(NodeData{nodeKind, nullptr, {}, {getValueCount()}});
    values.push_back(tensor);
    return Node(this, getNodeCount() - 1);
}

Node GraphImpl::performBatchOperation(Node const& source, NodeKind kind) {
    BV_ASSERT(kind == NodeKind::StackBatch || kind == NodeKind::UnstackBatch);
    int src = source.id();
    BV_ASSERT_TEXT(src != -1, "src");
    AnyTensor const& sourceValue = getNodeValue(src);
    Dimensions dimensions;
    if (kind == NodeKind::StackBatch) {
        dimensions = stackedDimensions(sourceValue.dimensions());
    } else {
        dimensions = sourceValue.dimensions();
        BV_ASSERT(!dimensions.empty());
        dimensions.erase(dimensions.begin());
    }
    // Read before emplace_back below, which may reallocate values and leave sourceValue dangling.
    std::uint32_t code = sourceValue.typeCode();
    nodes.push_back(NodeData{kind, nullptr, {src}, {getValueCount(), getValueIndex(src)}});
    values.emplace_back(std::move(dimensions), code);
    return Node(this, getNodeCount() - 1);
}

// Records only the argument's id. The record reader accepts a loop input only with three ids, so
// two more have to be added before the graph is stored.
Node GraphImpl::constructLoopInputNode(Node const& argument) {
    int arg = argument.id();
    nodes.push_back(NodeData{NodeKind::LoopInput, nullptr, {arg}, {getValueCount(), getValueIndex(arg)}});
    AnyTensor copy = getNodeValue(arg);
    values.push_back(std::move(copy));
    return Node(this, getNodeCount() - 1);
}

// Overloads are chosen by element type alone; dimensions are left to the operation's rule.
Overload const& GraphImpl::findOverload(std::string const& name, std::vector<int> const& inputIds) const {
    std::vector<std::uint32_t> types;
    types.reserve(inputIds.size());
    for (int id : inputIds)
        types.push_back(getNodeValue(id).typeCode());
    return Registry::findOverload(name, types);
}

Node GraphImpl::perform(std::string const& name, std::vector<Node> const& inputs) {
    BV_ASSERT(inputs.size() <= MAX_OPERATION_INPUT_COUNT);
    std::vector<int> ids;
    std::vector<int> valueIndices;
    // Stays true for an operation without inputs, so a regular one is folded at once.
    bool allConstant = true;
    for (Node const& input : inputs) {
        BV_ASSERT(input.graph_ == this);
        ids.push_back(input.id());
        valueIndices.push_back(getValueIndex(input.id()));
        allConstant = allConstant && getNodeKind(input.id()) == NodeKind::Constant;
    }
    Overload const& overload = findOverload(name, ids);
    OperationKind kind = overload.operationPtr->kind;

    // An assignment adds no value: its value indices are just its inputs', so index 0 is the
    // variable's slot and reading the node reads the variable. This also lets one assignment
    // target another. Dimensions are compared only when it runs.
    if (kind == OperationKind::Assign) {
        BV_ASSERT_TEXT(inputs[0].nodeKind() == NodeKind::Variable || isAssign(getNodeData(inputs[0].id()).overloadPtr),
                       "inputs[0].nodeKind() == NodeKind::Variable || "
                       "getNodeData(inputs[0].id()).overloadPtr->operationPtr->kind == OperationKind::Assign");
        nodes.push_back(NodeData{NodeKind::Operation, &overload, ids, valueIndices});
        return Node(this, getNodeCount() - 1);
    }

    // These pointers into values hold only until the result is appended, so the rule has to be
    // called first.
    std::vector<AnyTensor const*> inputValues;
    for (int index : valueIndices) {
        BV_ASSERT(0 <= index && index < getValueCount());
        inputValues.push_back(&values[index]);
    }
    // The rule refuses known extents that do not combine before anything is added.
    Dimensions const rule = callRule(overload, inputValues.data(), inputValues.size());
    std::vector<int> dimensions(rule.begin(), rule.end());

    // Puts the result slot first, matching the args layout of executeOperation: with 5 values and
    // inputs at slots 1 and 3, the list becomes {5, 1, 3}.
    valueIndices.insert(valueIndices.begin(), getValueCount());
    nodes.push_back(NodeData{NodeKind::Operation, &overload, ids, valueIndices});
    values.emplace_back(std::move(dimensions), overload.resultTypeCode);
    int id = getNodeCount() - 1;

    // Random operations are left out, as folding would fix one draw for every later run.
    if (allConstant && kind == OperationKind::Regular) {
        try {
            executeOnOwnValues(id, makeContext());
        } catch (...) {
            // Undoes both appends, so a failed fold leaves the graph as it was.
            nodes.pop_back();
            values.pop_back();
            throw;
        }
        // The node becomes a plain leaf that keeps only its computed value. Its former inputs stay
        // in the graph until buildSubgraph leaves them behind.
        NodeData& record = nodes[id];
        record.kind = NodeKind::Constant;
        record.overloadPtr = nullptr;
        record.inputs.clear();
        record.valueIndices.resize(1);
    }
    return Node(this, id);
}

Dimensions GraphImpl::computeNodeDimensions(int id, AnyTensor const* const* args) const {
    NodeData const& node = nodes[id];
    // Skips args[0], the result; this fits only operations that are not assignments, whose args
    // begin with an input.
    return callRule(*node.overloadPtr, args + 1, node.inputs.size());
}

void GraphImpl::executeOperation(int id, ExecutionContext const& context, AnyTensor* const* args) {
    NodeData const& node = nodes[id];
    Overload const& overload = *node.overloadPtr;
    bool assignment = overload.operationPtr->kind == OperationKind::Assign;
    // An assignment's args[0] is an input as well, so its type is checked too.
    std::size_t first = assignment ? 0 : 1;
    // Inputs must be the types the overload was chosen for, with known extents and data.
    for (std::size_t k = first; k < node.valueIndices.size(); ++k) {
        AnyTensor const& arg = *args[k];
        AnyTensor const& declared = values[node.valueIndices[k]];
        // Bit k-1 stands for args[k]: a mask of 2 exempts args[2], the second input, from the
        // extent and data checks, though not from the type check.
        bool shapeOnly = k > 0 && (overload.shapeOnlyInputs >> (k - 1)) & 1u;
        if (arg.typeCode() != declared.typeCode())
            throw std::invalid_argument(std::string("Operation ") + overload.operationPtr->name +
                                        " got an input of type " + typeName(arg.typeCode()) + " instead of " +
                                        typeName(declared.typeCode()));
        // An assignment's variable takes the value's dimensions, whatever extents it declared.
        if (shapeOnly || k == 0)
            continue;
        std::int64_t count = arg.elementCount();
        if (count < 0)
            throw std::invalid_argument(std::string("Operation ") + overload.operationPtr->name +
                                        " got an input of unknown extent");
        if (k > 0 && elementSize(arg.typeCode()) != 0 && count > 0 && !arg.data())
            throw std::invalid_argument(std::string("Operation ") + overload.operationPtr->name +
                                        " got an input without data");
    }

    Dimensions wanted;
    if (assignment) {
        wanted.assign(args[1]->dimensions().begin(), args[1]->dimensions().end());
        // Every assignment-kind operation not named "assign" counts as accumulating and needs the
        // variable's old contents.
        bool accumulates = std::strcmp(overload.operationPtr->name, "assign") != 0;
        // Adding into a variable of another shape would read bytes it does not hold.
        if (accumulates && (!args[0]->data() || !std::equal(wanted.begin(), wanted.end(), args[0]->dimensions().begin(),
                                                            args[0]->dimensions().end())))
            throw std::invalid_argument(std::string("Operation ") + overload.operationPtr->name +
                                        " needs an initialised variable of the value's dimensions");
    } else {
        wanted = computeNodeDimensions(id, args);
    }
    // A shape value holds integers and no elements; only a tensor's extents must be known.
    for (int d : wanted)
        if (d < 0 && overload.resultTypeCode != TypeCodes::VOID)
            throw std::invalid_argument(std::string("Operation ") + overload.operationPtr->name +
                                        " has a result of unknown extent");

    AnyTensor& out = *args[0];
    // A matching tensor keeps its storage, so repeated runs with the same dimensions do not
    // allocate again.
    bool const fits = out.data() && out.typeCode() == overload.resultTypeCode &&
                      std::equal(wanted.begin(), wanted.end(), out.dimensions().begin(), out.dimensions().end());
    if (!fits) {
        out = AnyTensor(std::vector<int>(wanted.begin(), wanted.end()), overload.resultTypeCode);
        out.allocateStorage();
        // The caller may pass a tensor other than the graph's own, so the variable's slot takes
        // over the replacement too.
        if (assignment)
            values[node.valueIndices[0]] = out;
    }
    overload.kernel(context, args);
}

void GraphImpl::executeOnOwnValues(int id, ExecutionContext const& context) {
    std::vector<AnyTensor*> args;
    // The pointers survive the call because executeOperation replaces tensors in place and never
    // resizes values.
    for (int index : nodes[id].valueIndices)
        args.push_back(&values[index]);
    executeOperation(id, context, args.data());
}

// Each call starts the generator afresh from the seed, of which only the low 32 bits count; a
// negative seed gives a default context.
ExecutionContext GraphImpl::makeContext() const {
    if (seed < 0)
        return ExecutionContext{};
    return ExecutionContext{Random<XorshiftRng>(XorshiftRng(static_cast<std::uint32_t>(seed)))};
}

void GraphImpl::setNodeValue(int id, AnyTensor const& value) {
    AnyTensor& dst = getNodeValue(id);
    BV_ASSERT(dst.typeCode() == value.typeCode());
    // With storage present the bytes are copied into it, so its address stays the same and the
    // dimensions must match exactly. The pointer test avoids a memcpy onto itself.
    if (dst.data()) {
        BV_ASSERT(dst.dimensions() == value.dimensions());
        std::int64_t bytes = dst.sizeInBytes();
        if (bytes > 0 && value.data() != dst.data())
            std::memcpy(dst.data(), value.data(), static_cast<std::size_t>(bytes));
        return;
    }
    // Without storage the declared dimensions may still hold -1, and the node takes the value
    // whole.
    BV_CHECK(checkDimensions(dst.dimensions(), value.dimensions()), 9);
    dst = value;
}

// Works in passes over ids: mark what the outputs need, find what can be computed now, drop nodes
// left without readers, evaluate, then renumber and copy. Results of folding are written into this
// graph's own values as well.
GraphImpl GraphImpl::buildSubgraph(std::vector<Node>& outputs, bool freezeVariables) {
    int n = getNodeCount();
    // Counts the reads of each node by needed nodes, plus one for an output. That extra one is
    // never taken back, so outputs are always kept.
    std::vector<int> counter(n, 0);
    for (Node const& node : outputs) {
        if (node.id() == -1)
            continue;
        BV_CHECK_MSG(getNodeKind(node.id()) != NodeKind::LoopBegin, Diagnostics::Levels::FATAL, "Not implemented.");
        counter[node.id()] = 1;
    }

    std::vector<int> needed;  // descending
    // Readers have higher ids than what they read, so a node's count is complete when the
    // descending walk reaches it.
    for (int id = n - 1; id >= 0; --id) {
        if (counter[id] <= 0)
            continue;
        // A loop's nodes refer to one another by id through its description, which
        // is not renumbered: a subgraph keeping them would run another loop.
        const NodeKind kind = nodes[id].kind;
        if (kind == NodeKind::LoopInput || kind == NodeKind::LoopBegin || kind == NodeKind::LoopEnd)
            throw std::invalid_argument("Extracting a subgraph that needs a loop is not supported.");
        for (int input : nodes[id].inputs)
            ++counter[input];
        needed.push_back(id);
    }

    std::vector<char> foldable(n, 0);
    // Ascending, so the inputs are decided before their reader. Placeholders and batch nodes are
    // never foldable, nor is anything that depends on them.
    for (auto it = needed.rbegin(); it != needed.rend(); ++it) {
        NodeData const& node = nodes[*it];
        if (node.kind == NodeKind::Variable) {
            foldable[*it] = freezeVariables;
        } else if (node.kind == NodeKind::Operation && node.overloadPtr->operationPtr->kind != OperationKind::Random) {
            bool all = true;
            for (int input : node.inputs)
                all = all && (nodes[input].kind == NodeKind::Constant || foldable[input]);
            foldable[*it] = all;
        }
    }
    // Copied before the next pass also sets foldable on nodes without readers; evaluate keeps the
    // set that can really be computed.
    std::vector<char> evaluate = foldable;

    std::vector<int> kept;  // descending
    // A folded node no longer reads its inputs, so their counts fall. With constants 0 and 1,
    // operation 2 on both, placeholder 3 and output 4 reading 2 and 3, folding 2 brings 0 and 1 to
    // zero. Nodes 4, 3 and 2 are kept, and 2, 3, 4 become 0, 1, 2.
    for (int id : needed) {
        if (counter[id] == 0)
            foldable[id] = 1;
        if (foldable[id])
            for (int input : nodes[id].inputs)
                --counter[input];
        if (counter[id] > 0)
            kept.push_back(id);
    }

    ExecutionContext context = makeContext();
    for (auto it = needed.rbegin(); it != needed.rend(); ++it)
        if (evaluate[*it] && nodes[*it].kind == NodeKind::Operation)
            executeOnOwnValues(*it, context);

    GraphImpl result;
    result.seed = seed;
    std::vector<int> newId(n, -1);
    std::vector<int> newValue(values.size(), -1);
    int nextValue = 0;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        newId[*it] = static_cast<int>(result.nodes.size());
        result.nodes.push_back({});
        int own = nodes[*it].valueIndices[0];
        // An assignment shares its variable's slot, so a slot already numbered keeps its number.
        if (own != -1 && newValue[own] == -1)
            newValue[own] = nextValue++;
    }
    result.values.resize(nextValue);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        NodeData const& source = nodes[*it];
        NodeData& record = result.nodes[newId[*it]];
        int own = source.valueIndices[0];
        result.values[newValue[own]] = values[own];
        // Covers frozen variables as well as computed operations.
        if (foldable[*it]) {
            record = NodeData{NodeKind::Constant, nullptr, {}, {newValue[own]}};
            continue;
        }
        record = source;
        // A kept node that was not folded never released its inputs, so each of them was kept and
        // has a new id.
        for (int& input : record.inputs) {
            BV_ASSERT(newId[input] != -1);
            input = newId[input];
        }
        for (int& index : record.valueIndices) {
            BV_ASSERT(newValue[index] != -1);
            index = newValue[index];
        }
    }
    // Only the id changes; graph_ still names this graph, so the caller has to redirect the
    // handles to the returned one.
    for (Node& output : outputs)
        if (output.id() != -1)
            output.id_ = newId[output.id()];
    return result;
}

}  // namespace BV::CG::Detail
