// The stored graph record: version, seed, value records, node records (names of
// operations through one binary formatter). Reading checks every id, index and kind
// before a session can walk them, and resolves overloads without stopping the process.

#include <cstring>
#include <limits>

#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/Varint.h"

namespace BV::CG::Detail {

namespace {

constexpr std::uint64_t RECORD_VERSION = 2;
constexpr std::uint64_t MAX_COUNT = std::numeric_limits<int>::max();

bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

bool inRange(int value, int end) { return value >= 0 && value < end; }

// Inputs and value indices must fit the node's kind; ids other than loop references
// must name earlier nodes.
bool checkNodeShape(GraphImpl const& graph, int id, std::string& error) {
    NodeData const& node = graph.nodes[id];
    auto const& in = node.inputs;
    auto const& vi = node.valueIndices;
    for (int index : vi)
        if (!inRange(index, graph.getValueCount()))
            return fail(error, "Graph node " + std::to_string(id) + " names a value that does not exist.");
    bool ok = true;
    switch (node.kind) {
        // Every node has a value of its own: readers take value 0 as the node's.
        case NodeKind::Operation: ok = !vi.empty() && (vi.size() == in.size() + 1 || vi.size() == in.size()); break;
        case NodeKind::Constant:
        case NodeKind::Variable:
        case NodeKind::Placeholder: ok = in.empty() && vi.size() == 1; break;
        case NodeKind::LoopInput: ok = in.size() == 3 && vi.size() == 2; break;
        case NodeKind::LoopBegin: ok = in.size() >= 5 && (in.size() - 5) % 3 == 0 && vi.size() == 1; break;
        case NodeKind::LoopEnd: ok = in.size() == 1 && vi.size() == 1; break;
        case NodeKind::StackBatch:
        case NodeKind::UnstackBatch: ok = in.size() == 1 && vi.size() == 2; break;
    }
    if (!ok || (node.kind == NodeKind::Operation && in.size() > MAX_OPERATION_INPUT_COUNT + 0u))
        return fail(error, "Graph node " + std::to_string(id) + " has inputs or values that do not fit its kind.");
    return true;
}

// Loop references may point forward; everything else reads earlier nodes, and an
// input's value index is the value of the node it names.
bool checkNodeLinks(GraphImpl const& graph, int id, std::string& error) {
    NodeData const& node = graph.nodes[id];
    int count = graph.getNodeCount();
    auto bad = [&] { return fail(error, "Graph node " + std::to_string(id) + " reads a node it may not read."); };
    switch (node.kind) {
        case NodeKind::LoopBegin: {
            // [loop id, condition start, condition, body start, end, (initial, input, output)...];
            // a condition below 1 marks a reverse loop replaying the earlier loop `loop id`.
            // The condition builder may return any node that exists when it returns (a loop
            // input, a node from before the loop), so only the body and later are refused.
            auto const& d = node.inputs;
            bool reverse = d[2] < 1;
            bool ordered = id < d[1] && d[1] <= d[3] && d[3] <= d[4] && d[4] < count;
            if (!ordered || graph.nodes[d[4]].kind != NodeKind::LoopEnd)
                return bad();
            if (reverse) {
                if (!inRange(d[0], id) || graph.nodes[d[0]].kind != NodeKind::LoopBegin ||
                    graph.nodes[d[0]].inputs[2] < 1)
                    return bad();
            } else if (d[0] != id || d[2] >= d[3]) {
                return bad();
            }
            for (std::size_t k = 5; k < d.size(); ++k)
                if (d[k] != -1 && !inRange(d[k], count))
                    return bad();
            return true;
        }
        case NodeKind::LoopInput:
            if (!inRange(node.inputs[0], id) || !inRange(node.inputs[1], count) || !inRange(node.inputs[2], count))
                return bad();
            break;
        default:
            for (int input : node.inputs)
                if (!inRange(input, id))
                    return bad();
    }
    if (node.kind == NodeKind::LoopEnd && graph.nodes[node.inputs[0]].kind != NodeKind::LoopBegin)
        return bad();
    if (node.kind == NodeKind::LoopInput || node.kind == NodeKind::StackBatch || node.kind == NodeKind::UnstackBatch)
        if (node.valueIndices[1] != graph.getValueIndex(node.inputs[0]))
            return bad();
    return true;
}

bool resolveOperation(GraphImpl& graph, int id, std::string const& name, std::string& error) {
    NodeData& node = graph.nodes[id];
    std::vector<std::uint32_t> types;
    for (int input : node.inputs)
        types.push_back(graph.getNodeValue(input).typeCode());
    Overload const* overload = Registry::tryFindOverload(name, types, error);
    if (!overload)
        return false;
    bool assignment = overload->operationPtr->kind == OperationKind::Assign;
    std::size_t shift = assignment ? 0 : 1;
    if (node.valueIndices.size() != node.inputs.size() + shift)
        return fail(error, "Graph node " + std::to_string(id) + " has values that do not fit its operation.");
    for (std::size_t k = 0; k < node.inputs.size(); ++k)
        if (node.valueIndices[k + shift] != graph.getValueIndex(node.inputs[k]))
            return fail(error, "Graph node " + std::to_string(id) + " reads a value that is not its input's.");
    if (assignment) {
        if (node.inputs.empty())
            return fail(error, "Graph node " + std::to_string(id) + " assigns to nothing.");
        NodeData const& target = graph.nodes[node.inputs[0]];
        bool writable =
            target.kind == NodeKind::Variable || (target.kind == NodeKind::Operation && target.overloadPtr &&
                                                  target.overloadPtr->operationPtr->kind == OperationKind::Assign);
        if (!writable)
            return fail(error, "Graph node " + std::to_string(id) + " assigns to a node that is not a variable.");
    } else if (graph.getNodeValue(id).typeCode() != overload->resultTypeCode) {
        return fail(error, "Graph node " + std::to_string(id) + " has a value of another type than its operation's.");
    }
    node.overloadPtr = overload;
    return true;
}

// Reads `count` tensor records in order, stopping at the first that fails. The
// list grows as records arrive: a count is not trusted before its bytes.
bool readTensorList(IO::BinaryStream& stream, std::uint64_t count, std::vector<AnyTensor>& values) {
    values.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        AnyTensor value;
        if (!deserialize(stream, value))
            return false;
        values.push_back(std::move(value));
    }
    return true;
}

bool readName(IO::BinaryStream& stream, IO::BinaryFormatter& formatter, std::uint64_t version, std::string& name) {
    if (version == 0) {
        String text;
        if (!IO::deserialize(stream, text))
            return false;
        name = std::string(text.view());
        return true;
    }
    Object object = formatter.deserialize(stream);
    if (formatter.hasLastError())
        return false;
    name = isInstance<String>(object) ? std::string(object_cast<String>(object).view()) : std::string();
    return true;
}

}  // namespace

void serialize(IO::BinaryStream& stream, GraphImpl const& graph) {
    IO::BinaryFormatter formatter;
    IO::writeVarint(stream, RECORD_VERSION);
    std::int64_t seed = graph.seed;
    stream.writeBuffer(&seed, sizeof seed, 1);
    IO::writeVarint(stream, graph.values.size());
    for (AnyTensor const& value : graph.values)
        serialize(stream, value);
    IO::writeVarint(stream, graph.nodes.size());
    for (NodeData const& node : graph.nodes) {
        auto kind = static_cast<std::uint8_t>(node.kind);
        stream.writeBuffer(&kind, 1, 1);
        IO::writeIntVectorVarint(stream, node.inputs, node.valueIndices);
        if (node.kind == NodeKind::Operation)
            formatter.serialize(stream, String(node.overloadPtr->operationPtr->name));
    }
}

bool deserialize(IO::BinaryStream& stream, GraphImpl& graph, std::string& error) {
    // Names resolve against every family, whoever reads first.
    ensureOperationsRegistered();
    IO::BinaryFormatter formatter;
    std::string const truncated = "Unexpected end of stream.";
    std::uint64_t version = 0;
    // Versions after 2 are read as version 2.
    if (!IO::readVarint(stream, version))
        return fail(error, truncated);
    if (stream.readBuffer(&graph.seed, sizeof graph.seed, 1) != 1)
        return fail(error, truncated);

    std::uint64_t valueCount = 0;
    if (version < 2) {
        std::int32_t count = 0;
        if (stream.readBuffer(&count, sizeof count, 1) != 1)
            return fail(error, truncated);
        if (count < 0)
            return fail(error, "Negative value count in a graph record.");
        valueCount = static_cast<std::uint64_t>(count);
    } else if (!IO::readVarint(stream, valueCount) || valueCount > MAX_COUNT) {
        return fail(error, truncated);
    }
    if (!readTensorList(stream, valueCount, graph.values))
        return fail(error, "Invalid tensor record in a graph record.");

    std::uint64_t nodeCount = 0;
    if (!IO::readVarint(stream, nodeCount) || nodeCount > MAX_COUNT)
        return fail(error, truncated);
    graph.nodes.clear();
    for (std::uint64_t i = 0; i < nodeCount; ++i) {
        int id = static_cast<int>(i);
        std::uint8_t kind = 0;
        if (stream.readBuffer(&kind, 1, 1) != 1)
            return fail(error, truncated);
        if (kind > LAST_NODE_KIND)
            return fail(error, "Graph node " + std::to_string(id) + " has an unknown kind.");
        NodeData node;
        node.kind = static_cast<NodeKind>(kind);
        if (!IO::readIntVectorVarint(stream, node.inputs) || !IO::readIntVectorVarint(stream, node.valueIndices))
            return fail(error, truncated);
        graph.nodes.push_back(std::move(node));
        if (!checkNodeShape(graph, id, error))
            return false;
        if (graph.nodes[id].kind != NodeKind::Operation)
            continue;
        // An operation reads only earlier nodes, so its overload is found as it is read
        // and nothing after an unresolvable node is read.
        std::string name;
        if (!readName(stream, formatter, version, name))
            return fail(error, truncated);
        if (!checkNodeLinks(graph, id, error) || !resolveOperation(graph, id, name, error))
            return false;
    }
    // Loop references point forward: the other links are checked once every node is read.
    for (int id = 0; id < graph.getNodeCount(); ++id)
        if (graph.nodes[id].kind != NodeKind::Operation && !checkNodeLinks(graph, id, error))
            return false;
    return true;
}

bool deserialize(IO::BinaryStream& stream, GraphImpl& graph) {
    std::string error;
    return deserialize(stream, graph, error);
}

}  // namespace BV::CG::Detail
