/*
 * Feeds graph records to the reader and checks both sides of its contract: good records give back
 * equal nodes, values and results, damaged ones are refused with a reason. Records come from two
 * sources: BinaryFormatter, which writes a real Graph, and writeRecord, which writes the fields by
 * hand so that one of them can be made wrong. The hand-written cases start from sumValues and
 * sumNodes and change a single detail. Streams must be rewound between writing and reading, and a
 * stream that has been read is not used for a second read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"
#include "Src/BrevantTracking/ComputationGraph/Core/Session.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/tests/TestHelpers.h"
#include "Src/BrevantTracking/Data/String.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/Varint.h"

namespace BV::CG {
namespace {

using Testing::elements;
using Testing::floats;

// One node as the record stores it. For an operation valueIndices starts with its own value and
// goes on with the values of its inputs, in input order. The name is written for Operation nodes
// only, so it may stay null for the other kinds.
struct NodeSpec {
    NodeKind kind;
    std::vector<int> inputs;
    std::vector<int> valueIndices;
    char const* name = nullptr;
};

// A graph record of any version, written field by field.
IO::MemoryStream writeRecord(std::uint64_t version, std::vector<AnyTensor> const& values,
                             std::vector<NodeSpec> const& nodes, std::int32_t valueCount = -2) {
    // The order of the writes is the format: version, seed, value count, values, node count,
    // nodes. Moving one of them shifts everything the reader takes after it.
    IO::MemoryStream out;
    IO::BinaryFormatter formatter;
    IO::writeVarint(out, version);
    std::int64_t seed = 5;
    out.writeBuffer(&seed, 8, 1);
    // The default -2 means "as many as there are values", which leaves -1 free to be written as a
    // real negative count. From version 2 on the count is a varint of values.size() and valueCount
    // has no effect.
    std::int32_t count = valueCount == -2 ? static_cast<std::int32_t>(values.size()) : valueCount;
    if (version < 2)
        out.writeBuffer(&count, 4, 1);
    else
        IO::writeVarint(out, values.size());
    for (AnyTensor const& v : values)
        serialize(out, v);
    IO::writeVarint(out, nodes.size());
    for (NodeSpec const& n : nodes) {
        auto kind = static_cast<std::uint8_t>(n.kind);
        out.writeBuffer(&kind, 1, 1);
        IO::writeIntVectorVarint(out, n.inputs, n.valueIndices);
        // Only operations carry a name. Version 0 stores it as a bare string, later versions as an
        // object written by the formatter, so the two forms are not interchangeable.
        if (n.kind == NodeKind::Operation) {
            if (version == 0)
                IO::serialize(out, String(n.name));
            else
                formatter.serialize(out, String(n.name));
        }
    }
    out.rewind();
    return out;
}

// Two constants and their sum: values c0, c1, sum.
std::vector<AnyTensor> sumValues() {
    // The third value is the result's place: it has a shape and a type, and no elements are given
    // for it.
    return {floats({2}, {1, 2}), floats({2}, {10, 20}), AnyTensor({2}, TypeCodes::FLOAT)};
}
// In {2, 0, 1} the sum's own value 2 comes first, then value 0 of node 0 and value 1 of node 1.
std::vector<NodeSpec> sumNodes(char const* name = "add") {
    return {
        {NodeKind::Constant, {}, {0}}, {NodeKind::Constant, {}, {1}}, {NodeKind::Operation, {0, 1}, {2, 0, 1}, name}};
}

TEST(GraphRecords, WrittenAndReadBackWhole) {
    Graph graph(11);
    Variable v = graph.variable(floats({2}, {1, 2}));
    Node p = graph.placeholder({-1, 2}, TypeCodes::FLOAT);
    // This variable starts from a placeholder, so the record also has to carry a variable without
    // known contents and an open extent of -1.
    Variable w = graph.variable(p);
    (void)(relu(v + p) * w);
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    formatter.serialize(stream, graph);
    stream.rewind();
    Object read = formatter.deserialize(stream);
    ASSERT_FALSE(formatter.hasLastError()) << formatter.getLastError().view();
    ASSERT_TRUE(isInstance<Graph>(read));
    Graph back = object_cast<Graph>(read);
    Detail::GraphImpl const& a = graph.getImpl();
    Detail::GraphImpl const& b = back.getImpl();
    EXPECT_EQ(b.seed, 11);
    ASSERT_EQ(b.getNodeCount(), a.getNodeCount());
    ASSERT_EQ(b.getValueCount(), a.getValueCount());
    for (int id = 0; id < a.getNodeCount(); ++id) {
        EXPECT_EQ(b.getNodeKind(id), a.getNodeKind(id));
        EXPECT_EQ(b.getNodeData(id).inputs, a.getNodeData(id).inputs);
        EXPECT_EQ(b.getNodeData(id).valueIndices, a.getNodeData(id).valueIndices);
        // Overloads are compared by address: the reader has to find the very registry entry that
        // the builder used, not an equal one.
        EXPECT_EQ(b.getNodeData(id).overloadPtr, a.getNodeData(id).overloadPtr);
    }
    for (int i = 0; i < a.getValueCount(); ++i) {
        EXPECT_EQ(b.getValue(i).dimensions(), a.getValue(i).dimensions());
        EXPECT_EQ(elements(b.getValue(i)), elements(a.getValue(i)));
    }
    auto initializers = back.allVariablesInitializer();
    ASSERT_EQ(initializers.size(), 2u);
    // The initialiser follows its variable directly, so finding it at id + 1 shows that the ids
    // were kept as well as the kinds.
    EXPECT_EQ(initializers[0].id(), v.id() + 1);
    EXPECT_EQ(initializers[1].id(), w.id() + 1);
}

// Versions 0 and 1 are read, and later ones as version 2.
TEST(GraphRecords, EveryVersionReadAndFoldsOnExtraction) {
    for (std::uint64_t version : {0u, 1u, 2u, 3u}) {
        IO::MemoryStream record = writeRecord(version, sumValues(), sumNodes());
        Graph graph;
        std::string error;
        ASSERT_TRUE(Detail::deserialize(record, graph.getImpl(), error)) << version << ": " << error;
        // Both inputs are constants, so the builder would have folded this sum at once; the reader
        // leaves it an operation. buildSubgraph then folds it to {1 + 10, 2 + 20} = {11, 22} and
        // drops both inputs, which leaves one node.
        EXPECT_EQ(graph.getImpl().getNodeKind(2), NodeKind::Operation) << "records are not folded when read";
        std::vector<Node> outputs{graph[2]};
        Graph folded = graph.buildSubgraph(outputs, false);
        ASSERT_EQ(folded.getImpl().getNodeCount(), 1);
        EXPECT_EQ(folded.getImpl().getNodeKind(0), NodeKind::Constant);
        EXPECT_EQ(elements(folded.getImpl().getNodeValue(0)), (std::vector<float>{11, 22}));
    }
}

TEST(GraphRecords, RefusesDamagedRecords) {
    auto nodes = sumNodes();
    // A null error means that any non-empty reason will do; otherwise the text must match exactly.
    struct Case {
        char const* what;
        IO::MemoryStream record;
        char const* error;
    };
    // Applies one change to a fresh copy of the good nodes, so no case sees the damage of another.
    auto with = [&](auto change) {
        auto changed = sumNodes();
        change(changed);
        return writeRecord(2, sumValues(), changed);
    };
    // Holds two faults: the unknown name at node 2 and a kind of 9 at node 3. Getting the message
    // of the first shows that reading stopped there.
    auto unknownThenBroken = sumNodes("frobnicate");
    unknownThenBroken.push_back({static_cast<NodeKind>(9), {}, {0}});
    // The negative count is written as version 1 because writeRecord passes valueCount on only
    // below version 2. In the case without an overload value 1 has type 0x28, so the message lists
    // the input types of add as float32_t and Point<float32_t>.
    Case cases[] = {
        {"unknown operation", writeRecord(2, sumValues(), sumNodes("frobnicate")),
         "Operation frobnicate is not registered."},
        {"nothing read after an unknown operation", writeRecord(2, sumValues(), unknownThenBroken),
         "Operation frobnicate is not registered."},
        {"types without overload",
         writeRecord(2, {floats({2}, {1, 2}), AnyTensor({2}, 0x28), AnyTensor({2}, 0x18)}, sumNodes()),
         "Operation add is not registered for types float32_t Point<float32_t>"},
        {"negative count", writeRecord(1, sumValues(), sumNodes(), -1), nullptr},
        {"kind above 8", with([](auto& n) { n[1].kind = static_cast<NodeKind>(9); }), nullptr},
        {"forward input", with([](auto& n) {
             // Node 2 names itself here. An input has to be an earlier node, so its own id is
             // already too high.
             n[2].inputs = {0, 2};
         }),
         nullptr},
        {"negative input", with([](auto& n) {
             n[2].inputs = {0, -1};
         }),
         nullptr},
        {"value index outside", with([](auto& n) { n[1].valueIndices = {7}; }), nullptr},
        {"value list too short", with([](auto& n) { n[2].valueIndices = {2}; }), nullptr},
        {"value not its input's", with([](auto& n) {
             // Input 1 owns value 1, but the list gives value 0 for it. Both indices exist, so a
             // range check alone would let this through.
             n[2].valueIndices = {2, 0, 0};
         }),
         nullptr},
        {"constant with inputs", with([](auto& n) { n[1].inputs = {0}; }), nullptr},
        {"loop begin without layout", with([](auto& n) {
             n[1] = {NodeKind::LoopBegin, {1, 2}, {1}};
         }),
         nullptr},
        {"operation without values read by a batch node", with([](auto& n) {
             // Node 2 would take its input's value from node 1, whose value list is empty. The
             // error names node 1, so the bad node is caught itself and not through its reader.
             n[1] = {NodeKind::Operation, {}, {}, "add"};
             n[2] = {NodeKind::StackBatch, {1}, {2, 0}};
         }),
         "Graph node 1 has inputs or values that do not fit its kind."},
        {"assign to a constant", with([](auto& n) {
             // An assignment writes into the value of its first input, hence {0, 1} with no value
             // of its own. Node 0 is a constant and cannot be the target.
             n[2] = {NodeKind::Operation, {0, 1}, {0, 1}, "assign"};
         }),
         nullptr},
    };
    for (Case& c : cases) {
        Detail::GraphImpl impl;
        std::string error;
        EXPECT_FALSE(Detail::deserialize(c.record, impl, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
    {
        // Built again because the loop above has already read the first copy to its point of
        // failure.
        IO::MemoryStream record = writeRecord(2, sumValues(), unknownThenBroken);
        Detail::GraphImpl impl;
        EXPECT_FALSE(Detail::deserialize(record, impl));
        // The three are the two constants and the unknown operation itself, so a refused graph can
        // hold part of the record and must not be used as a whole one.
        EXPECT_EQ(impl.getNodeCount(), 3) << "the node after the unknown operation is not read";
    }
    // Every prefix of a good record is refused too.
    IO::MemoryStream good = writeRecord(2, sumValues(), sumNodes());
    // Stops one byte short of the full size, since the complete record is valid.
    for (std::size_t n = 0; n < good.size(); ++n) {
        IO::MemoryStream cut(good.data(), static_cast<int>(n));
        Detail::GraphImpl impl;
        EXPECT_FALSE(Detail::deserialize(cut, impl)) << n;
    }
}

// A loop counting from a fed start towards 3; the condition the builder returns may be
// built inside the condition part, be a loop input, or come from before the loop.
struct CountingLoop {
    // The builder returns the loop's outputs; the test reads the first, which must equal expected
    // when the placeholder is fed start.
    char const* what;
    float start;
    float expected;
    std::function<std::vector<Node>(Graph&, Node start, Node limit, Node one)> build;
};

// The search has no end check, so the graph must contain a loop.
int loopBegin(Detail::GraphImpl const& impl) {
    int id = 0;
    while (impl.getNodeKind(id) != NodeKind::LoopBegin)
        ++id;
    return id;
}

TEST(GraphRecords, LoopsReadBackAndRunAlike) {
    CountingLoop const loops[] = {
        {"condition built inside", 0, 3,
         [](Graph& g, Node start, Node limit, Node one) {
             // From 0 the condition holds for 0, 1 and 2 and fails for 3, so the output is 3.
             return g.whileLoop(
                 {start}, [&](std::vector<Node> const& in) { return in[0] < limit; },
                 [&](std::vector<Node> const& in) { return std::vector<Node>{in[0] + one}; });
         }},
        {"condition is a loop input", 0, 3,
         [](Graph& g, Node start, Node limit, Node one) {
             // The flag starts at 1 to let the first pass in; after that the body supplies it. The
             // counter goes 1, 2, 3, and 3 < 3 ends the loop at 3.
             Node go = g.constant(floats({}, {1}));
             return g.whileLoop(
                 {start, go}, [](std::vector<Node> const& in) { return in[1]; },
                 [&](std::vector<Node> const& in) {
                     Node next = in[0] + one;
                     return std::vector<Node>{next, next < limit};
                 });
         }},
        {"condition from before the loop", 5, 5,
         [](Graph& g, Node start, Node limit, Node one) {
             // Computed once, outside the loop, so the body cannot change it. The start must be 3
             // or more: 5 < 3 is false, no pass is made and 5 comes out, while a start of 0 would
             // never end.
             Node below = start < limit;
             return g.whileLoop(
                 {start}, [&](std::vector<Node> const&) { return below; },
                 [&](std::vector<Node> const& in) { return std::vector<Node>{in[0] + one}; });
         }},
    };
    // Takes ids instead of nodes so that the same call serves the built graph and the one read
    // back, whose ids must agree.
    auto run = [](Graph const& graph, int start, int output, float value) {
        Session session(graph);
        EXPECT_TRUE(session.feed(Placeholder(graph[start]), floats({}, {value})));
        session.run({graph[output]});
        return elements(session.fetch(graph[output]));
    };
    for (CountingLoop const& loop : loops) {
        Graph graph;
        Node start = graph.placeholder({}, TypeCodes::FLOAT);
        Node limit = graph.constant(floats({}, {3}));
        Node one = graph.constant(floats({}, {1}));
        int output = loop.build(graph, start, limit, one)[0].id();
        IO::MemoryStream stream;
        IO::BinaryFormatter formatter;
        formatter.serialize(stream, graph);
        stream.rewind();
        Object read = formatter.deserialize(stream);
        ASSERT_TRUE(isInstance<Graph>(read)) << loop.what << ": " << formatter.getLastError().view();
        Graph back = object_cast<Graph>(read);
        int begin = loopBegin(graph.getImpl());
        EXPECT_EQ(back.getImpl().getNodeData(begin).inputs, graph.getImpl().getNodeData(begin).inputs) << loop.what;
        std::vector<float> expected{loop.expected};
        EXPECT_EQ(run(graph, start.id(), output, loop.start), expected) << loop.what;
        EXPECT_EQ(run(back, start.id(), output, loop.start), expected) << loop.what;
    }
}

// A condition in the body (not yet computed when it is read) or past the graph is refused.
TEST(GraphRecords, RefusesALoopConditionAfterItsPart) {
    Graph graph;
    Node start = graph.placeholder({}, TypeCodes::FLOAT);
    Node limit = graph.constant(floats({}, {3}));
    Node one = graph.constant(floats({}, {1}));
    graph.whileLoop(
        {start}, [&](std::vector<Node> const& in) { return in[0] < limit; },
        [&](std::vector<Node> const& in) { return std::vector<Node>{in[0] + one}; });
    Detail::GraphImpl& impl = graph.getImpl();
    int begin = loopBegin(impl);
    // A copy, because the loop below overwrites entry 2 of the list it came from.
    std::vector<int> const layout = impl.getNodeData(begin).inputs;
    // layout[3] is a node of the body, and getNodeCount() is one past the last id.
    for (int condition : {layout[3], impl.getNodeCount()}) {
        // Written straight into the node, past the builder, so that serialize stores a layout the
        // builder would not produce.
        impl.getNodeData(begin).inputs[2] = condition;
        IO::MemoryStream stream;
        Detail::serialize(stream, impl);
        stream.rewind();
        Detail::GraphImpl back;
        std::string error;
        EXPECT_FALSE(Detail::deserialize(stream, back, error)) << condition;
        EXPECT_EQ(error, "Graph node " + std::to_string(begin) + " reads a node it may not read.") << condition;
    }
}

TEST(GraphRecords, ObjectReaderCarriesTheRegistryMessage) {
    Graph graph;
    IO::MemoryStream bytes;
    IO::BinaryFormatter formatter;
    formatter.serialize(bytes, graph);
    // Re-write the payload: the object record around an unknown operation.
    IO::MemoryStream payload = writeRecord(2, sumValues(), sumNodes("frobnicate"));
    // Calls the object hook directly with the bare payload. It returns only false, so the reason
    // has to arrive through the reader passed in.
    Graph target;
    IO::BinaryFormatter reader;
    EXPECT_FALSE(target.onDeserialized(payload, reader));
    EXPECT_EQ(std::string(reader.getLastError().view()), "Operation frobnicate is not registered.");
}

}  // namespace
}  // namespace BV::CG
