/*
 * Covers the life of a graph in memory: registering operations, building nodes, running them,
 * cutting out subgraphs and laying out loops. Building looks each operation up in a process-wide
 * registry, folds it when its inputs are constants and otherwise adds a node whose value is
 * computed later by executeOperation or a Session. Errors come in two kinds that the tests keep
 * apart: bad shapes throw std::invalid_argument and leave the graph as it was, while registry
 * misses and broken preconditions end the process and need death tests. Registrations outlast a
 * test, so the test operations use names of their own or are registered in a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"
#include "Src/BrevantTracking/ComputationGraph/Core/RegistryHelper.h"
#include "Src/BrevantTracking/ComputationGraph/Core/Session.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/ComputationGraph/tests/TestHelpers.h"

namespace BV::CG {
namespace {

using Testing::elements;
using Testing::floats;

// Dimension rules for the test operations: this one copies the first input's extents and needs at
// least one input, the next gives rank 0 for any input.
Dimensions firstDims(DimensionViews const& in) { return {in[0].begin(), in[0].end()}; }
Dimensions scalarDims(DimensionViews const&) { return {}; }
// Leaves its output untouched. That is enough because the test operations are built on
// placeholders, so nothing is folded and no kernel is called.
void noKernel(ExecutionContext const&, AnyTensor* const*) {}

TEST(Registry, RulesKindsAndArity) {
    Graph graph;  // fills the registry
    // A second rule for the same name is accepted and ignored: x is {4, 2}, and scalarDims would
    // have given {}.
    Registry::registerComputeDimensions("test.rule", &firstDims);
    Registry::registerComputeDimensions("test.rule", &scalarDims);
    // The key of a regular overload begins with the output type, so two entries describe one
    // input. Lookups for it pass the input types only.
    Registry::registerOverload("test.rule", OperationKind::Regular, {0x18, 0x18}, &noKernel);
    Node x = graph.placeholder({4, 2}, TypeCodes::FLOAT);
    EXPECT_EQ(graph.perform("test.rule", {x}).dimensions(), (Dimensions{4, 2})) << "the first rule wins";

    Registry::registerComputeDimensions("assignment_like", &firstDims);
    Registry::registerComputeDimensions("assign_test", &firstDims);
    // Registered as Regular, yet the operation found below has kind Assign: for this name the kind
    // passed here does not decide.
    Registry::registerOverload("assign_test", OperationKind::Regular, {0x18, 0x18}, &noKernel);
    std::string error;
    Overload const* assign = Registry::tryFindOverload("assign_test", {0x18, 0x18}, error);
    ASSERT_NE(assign, nullptr) << "an assign key holds the variable's type too";
    EXPECT_EQ(assign->operationPtr->kind, OperationKind::Assign);

    // Two is the number of inputs; the output type in the key is not counted.
    EXPECT_EQ(Registry::getArgumentCount("add"), 2u);
    EXPECT_EQ(Registry::findCompositeOperation("add"), nullptr);
    // tryFindOverload reports a miss by returning null and filling error, so a caller can go on.
    // The message tells a known name with wrong types from an unknown name.
    EXPECT_EQ(Registry::tryFindOverload("add", {0x18, 0x28}, error), nullptr);
    EXPECT_EQ(error, "Operation add is not registered for types float32_t Point<float32_t>");
    EXPECT_EQ(Registry::tryFindOverload("no_such_op", {}, error), nullptr);
    EXPECT_EQ(error, "Operation no_such_op is not registered.");
}

TEST(RegistryDeathTest, FatalMisuse) {
    Graph graph;
    // The dimension rule has to be registered before an overload; without it the name does not
    // exist yet.
    EXPECT_DEATH(Registry::registerOverload("test.unregistered", OperationKind::Regular, {0x18}, &noKernel),
                 "Operation test.unregistered is not registered.");
    Registry::registerComputeDimensions("test.arity", &firstDims);
    // The first overload fixes the arity: three types are one output and two inputs. The next one
    // brings only two types, so the check 2 + 1 == 2 fails.
    Registry::registerOverload("test.arity", OperationKind::Regular, {0x18, 0x18, 0x18}, &noKernel);
    EXPECT_DEATH(Registry::registerOverload("test.arity", OperationKind::Regular, {0x28, 0x28}, &noKernel),
                 "gradientNames.size\\(\\) \\+ 1 == argumentTypes.size\\(\\)");
    // The same miss that tryFindOverload returns as null ends the process here.
    EXPECT_DEATH(Registry::findOverload("add", {0x18, 0x28}),
                 "Operation add is not registered for types float32_t Point<float32_t>");
}

TEST(GraphBuilding, ConstantsFoldAndPlaceholdersDefer) {
    Graph graph;
    Node a = graph.constant(floats({2}, {1, 2}));
    Node b = graph.constant(floats({2}, {10, 20}));
    // Both inputs are constants, so the sum is computed while building and the node is a constant
    // holding {1 + 10, 2 + 20}.
    Node folded = a + b;
    EXPECT_EQ(folded.nodeKind(), NodeKind::Constant);
    EXPECT_EQ(elements(folded.value()), (std::vector<float>{11, 22}));

    Node p = graph.placeholder({-1, 2}, TypeCodes::FLOAT);
    // One open input is enough to defer the sum. Shapes are still worked out now: {2} is broadcast
    // against {-1, 2} and the open extent stays open. Its value has no storage until something
    // runs it.
    Node deferred = a + p;
    EXPECT_EQ(deferred.nodeKind(), NodeKind::Operation);
    EXPECT_EQ(deferred.dimensions(), (Dimensions{-1, 2}));
    EXPECT_EQ(deferred.value().data(), nullptr);

    Detail::GraphImpl& impl = graph.getImpl();
    // Stacking puts an open batch extent in front, {3} to {dynamic, 3}; unstacking takes the first
    // extent away, {5, 3} to {3}.
    EXPECT_EQ(impl.performBatchOperation(graph.constant(floats({3}, {1, 2, 3})), NodeKind::StackBatch).dimensions(),
              (Dimensions{BV::dynamic_size, 3}));
    EXPECT_EQ(
        impl.performBatchOperation(graph.placeholder({5, 3}, TypeCodes::FLOAT), NodeKind::UnstackBatch).dimensions(),
        (Dimensions{3}));
}

TEST(GraphBuilding, RefusalsThrowAndAddNoNode) {
    Graph graph;
    // The shapes {2, 3} and {3, 4} cannot be broadcast: aligned from the right, 3 meets 4 and 2
    // meets 3.
    Node f = graph.placeholder({2, 3}, TypeCodes::FLOAT);
    Node g = graph.placeholder({3, 4}, TypeCodes::FLOAT);
    int before = graph.getImpl().getNodeCount();
    // Counts the nodes again after the throw: a refusal must come before the node is added, or a
    // caller that catches it would keep a half-built graph.
    auto refused = [&](auto build, char const* what) {
        int count = graph.getImpl().getNodeCount();
        EXPECT_THROW(build(), std::invalid_argument) << what;
        EXPECT_EQ(graph.getImpl().getNodeCount(), count) << what;
    };
    refused([&] { return f + g; }, "2 and 3 extents");
    refused([&] { return dot(f, g, true, true); }, "dot with both adjoints");
    EXPECT_EQ(graph.getImpl().getNodeCount(), before);

    // The two tensor-math refusals also leave the package's assertion report.
    AnyTensor flags({2}, TypeCodes::UINT8);
    // The report below quotes reverse.empty(), so what matters is that two flags are given, not
    // what they hold.
    flags.allocateStorage();
    Node twoFlags = graph.constant(flags);
    // Capture starts only now, after the dot refusal above has written its own report, so the text
    // holds one report for dot and one for the product.
    testing::internal::CaptureStderr();
    refused([&] { return dot(f, g, true, true); }, "dot with both adjoints");
    refused([&] { return graph.perform("cartesian_product", {f, f, twoFlags}); }, "reverse flags");
    std::string report = testing::internal::GetCapturedStderr();
    // Compared as a whole, so the order of the reports, their line breaks and the quoted places
    // all count.
    EXPECT_EQ(report,
              "\nAssertion failed!\n\nFile: Src/BrevantTracking/ComputationGraph/Operations/TensorMath, Line 43\n"
              "Expression: false\nMessage: not implemented\n"
              "\nAssertion failed!\n\nFile: Src/BrevantTracking/Math/Algorithm/Tensor/TensorMath, Line 79\n"
              "Expression: reverse.empty()\n");
}

// A registry miss while building stops in the registry's search, with its text.
TEST(GraphBuildingDeathTest, RegistryMissesStop) {
    Graph graph;
    Node f = graph.placeholder({2, 3}, TypeCodes::FLOAT);
    Node c = graph.placeholder({2, 3}, TypeCodes::COMPLEX);
    // Each death statement runs in a child process, so the graph here stays as it is and can serve
    // the next check.
    EXPECT_DEATH(f + c,
                 "Expression: false\nMessage: Operation add is not registered for types float32_t "
                 "Point<float32_t>");
    // The miss names cast from float32_t to int32_t: zeros and ones go through a float tensor and
    // convert it. eye asks for its type directly, so its message lists int32_t alone.
    EXPECT_DEATH(graph.zeros({2}, TypeCodes::INT32), "Operation cast is not registered for types float32_t int32_t");
    EXPECT_DEATH(graph.ones({2}, TypeCodes::INT32), "Operation cast is not registered for types float32_t int32_t");
    EXPECT_DEATH(graph.eye(3, TypeCodes::INT32), "Operation eye is not registered for types int32_t");
    EXPECT_DEATH(graph.perform("no_such_op", {f}),
                 "Expression: operationIterator != maps.nameToOperation.end\\(\\)\nMessage: Operation no_such_op is "
                 "not registered.");
    // No family provides "subscript", so both subscript forms stop in the same search.
    Node index = graph.constant(floats({}, {1}));
    // Wrapping both forms in std::function gives them one type, so an integer index and a node
    // index can share the loop.
    for (auto subscript :
         {std::function<Node()>([&] { return f[1]; }), std::function<Node()>([&] { return f[index]; })})
        EXPECT_DEATH(subscript(),
                     "Expression: operationIterator != maps.nameToOperation.end\\(\\)\nMessage: Operation subscript is "
                     "not registered.");
}

// An integer subscript adds its index as a rank-0 int32 constant, then "subscript" on the
// node and that constant. The operation is provided only in the child, which no other
// test sees.
TEST(GraphBuildingDeathTest, IntegerSubscriptAddsItsIndexConstantFirst) {
    Graph graph;
    Node f = graph.placeholder({4}, TypeCodes::FLOAT);
    // Must run in the child only: it registers "subscript", which the test above needs to be
    // missing, and ends by exiting.
    auto subscriptAsProvided = [&] {
        Registry::registerComputeDimensions("subscript", &scalarDims);
        // The key reads output, node, index: two floats and 0x12 for the int32 index.
        Registry::registerOverload("subscript", OperationKind::Regular, {0x18, 0x18, 0x12}, &noKernel);
        // The count is also the next free id, so the index constant must become node count and the
        // element node count + 1.
        int count = graph.getImpl().getNodeCount();
        // The index is stored as given: the constant holds -3, not the 1 it would stand for in an
        // extent of 4.
        Node element = f[-3];
        Detail::GraphImpl& impl = graph.getImpl();
        std::vector<int> const& inputs = impl.getNodeData(element.id()).inputs;
        Node index = graph[count];
        bool asBuilt = impl.getNodeCount() == count + 2 && element.id() == count + 1 &&
                       inputs == std::vector<int>{f.id(), count} && index.nodeKind() == NodeKind::Constant &&
                       index.typeCode() == TypeCodes::INT32 && index.rank() == 0 &&
                       *index.value().dataAs<std::int32_t>() == -3;
        // The exit code carries the verdict, since a failed expectation inside the child would not
        // reach the parent.
        std::exit(asBuilt ? 0 : 1);
    };
    EXPECT_EXIT(subscriptAsProvided(), testing::ExitedWithCode(0), "");
}

TEST(GraphBuildingDeathTest, ContractChecks) {
    Graph graph;
    Node c = graph.constant(floats({}, {1}));
    // Thirteen inputs are more than the limit allows. That check comes before the arity of add
    // matters, as the expected text shows.
    std::vector<Node> thirteen(13, c);
    EXPECT_DEATH(graph.perform("add", thirteen), "inputs.size\\(\\) <= MAX_OPERATION_INPUT_COUNT");
    EXPECT_DEATH(graph.placeholder({-1, 3}, TypeCodes::UNKNOWN), "typeCode != TypeCodes::UNKNOWN");
    // A scalar has no first extent to take away, so it cannot be unstacked.
    EXPECT_DEATH(graph.getImpl().performBatchOperation(c, NodeKind::UnstackBatch), "!dimensions.empty\\(\\)");
    // A default Node belongs to no graph and converts to false.
    EXPECT_DEATH(graph.getImpl().performBatchOperation(Node(), NodeKind::StackBatch), "Expression: src\n");
    // The loop carries two values and its body returns one. Each pass feeds the body's results
    // back as the next inputs, so the counts must be equal.
    EXPECT_DEATH(graph.whileLoop(
                     {c, c}, [](std::vector<Node> const& in) { return in[0]; },
                     [](std::vector<Node> const& in) { return std::vector<Node>{in[0]}; }),
                 "outputNodes.size\\(\\) == loopArgs.size\\(\\)");
}

// The variable checks report in the words they are known by, whatever guards the
// conditions carry: a node of another graph, a constant taken as a variable, and an
// assignment to a constant.
TEST(GraphVariablesDeathTest, ChecksReportTheirKnownText) {
    Graph graph;
    Graph other;
    Node c = graph.constant(floats({}, {1}));
    Node elsewhere = other.constant(floats({}, {1}));
    // The patterns are regular expressions: the dots stand in for brackets and bars, which would
    // otherwise need escaping.
    EXPECT_DEATH(graph.variable(elsewhere), "Expression: node.graph_ == &BV::Detail::ObjectDetails::getFields");
    // The condition has two sides: a Variable node passes, and so does an assignment, which is why
    // assignAdd can return a Variable. A constant meets neither.
    EXPECT_DEATH(Variable{c},
                 "Expression: node.nodeKind.. == NodeKind::Variable .. "
                 "node.graph_->getNodeData.node.id....overloadPtr->operationPtr->kind");
    // perform repeats the check on the first input, so an assignment requested by name cannot get
    // round the Variable type.
    EXPECT_DEATH(graph.perform("assign", {c, c}),
                 "Expression: inputs.0..nodeKind.. == NodeKind::Variable .. "
                 "getNodeData.inputs.0..id....overloadPtr->operationPtr->kind");
}

TEST(GraphExecution, OutputStorageIsReusedUntilDimensionsChange) {
    Graph graph;
    Node p = graph.placeholder({-1}, TypeCodes::FLOAT);
    Node q = graph.placeholder({-1}, TypeCodes::FLOAT);
    Node sum = p + q;
    Detail::GraphImpl& impl = graph.getImpl();
    AnyTensor out;
    AnyTensor a = floats({2}, {1, 2});
    AnyTensor b = floats({2}, {3, 4});
    // The kernel's argument order: the output first, then the inputs in node order.
    AnyTensor* args[] = {&out, &a, &b};
    ExecutionContext context = impl.makeContext();
    // out starts empty, so this first run has to give it storage; the second run finds the same
    // dimensions and must write to the same address.
    impl.executeOperation(sum.id(), context, args);
    void* first = out.data();
    // Holds the first result over the change of size. It must still read {1 + 3, 2 + 4} = {4, 6}
    // after out has moved on to three elements.
    AnyTensor keeper = out;
    impl.executeOperation(sum.id(), context, args);
    EXPECT_EQ(out.data(), first);
    // Three elements no longer fit the old dimensions, so the next run must give out new storage.
    a = floats({3}, {1, 1, 1});
    b = floats({3}, {2, 2, 2});
    impl.executeOperation(sum.id(), context, args);
    EXPECT_NE(out.data(), first);
    EXPECT_EQ(elements(keeper), (std::vector<float>{4, 6}));
    EXPECT_EQ(elements(out), (std::vector<float>{3, 3, 3}));

    // With extents of -1 the builder could not compare lengths, so 3 against 4 is found only when
    // the sum runs.
    AnyTensor wrong = floats({4}, {1, 2, 3, 4});
    AnyTensor* bad[] = {&out, &a, &wrong};
    EXPECT_THROW(impl.executeOperation(sum.id(), context, bad), std::invalid_argument);
    // Types are checked again at each execution: the node was built for floats, and a complex
    // tensor of the right length is still refused.
    AnyTensor complexArg(std::vector<int>{3}, TypeCodes::COMPLEX);
    complexArg.allocateStorage();
    AnyTensor* mistyped[] = {&out, &a, &complexArg};
    EXPECT_THROW(impl.executeOperation(sum.id(), context, mistyped), std::invalid_argument);
}

TEST(GraphVariables, InitialisersAssignAndSetValue) {
    Graph graph;
    // Made from a tensor, this variable has its contents at once. The one made from a placeholder
    // below has none until its initialiser runs, so it alone is listed as uninitialised.
    Variable held = graph.variable(floats({2}, {5, 6}));
    EXPECT_EQ(elements(held.value()), (std::vector<float>{5, 6}));
    Node p = graph.placeholder({2}, TypeCodes::FLOAT);
    Variable later = graph.variable(p);
    EXPECT_EQ(later.initializer().id(), later.id() + 1);
    auto pending = graph.uninitializedVariablesInitializer();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id(), later.initializer().id());
    EXPECT_EQ(graph.allVariablesInitializer().size(), 2u);

    // Taken before the constant is made. That constant adds one value and the assignment none,
    // because its node shares the value index of held; updating a variable writes in place.
    int values = graph.getImpl().getValueCount();
    Variable updated = assignAdd(held, graph.constant(floats({2}, {1, 1})));
    EXPECT_EQ(graph.getImpl().getValueCount(), values + 1) << "only the added constant's value";
    EXPECT_EQ(graph.getImpl().getValueIndex(updated.id()), graph.getImpl().getValueIndex(held.id()));

    Placeholder open(graph.placeholder({-1, 2}, TypeCodes::FLOAT));
    AnyTensor fed = floats({4, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    graph.getImpl().setNodeValue(open.id(), fed);
    // Equal addresses show that the node takes the tensor's storage and does not copy the
    // elements.
    EXPECT_EQ(open.value().data(), fed.data());

    // A variable declared with an open extent takes the dimensions its initialiser assigns.
    Placeholder rows(graph.placeholder({-1, 2}, TypeCodes::FLOAT));
    Variable sized = graph.variable(rows);
    Session session(graph);
    ASSERT_TRUE(session.feed(rows, floats({3, 2}, {1, 2, 3, 4, 5, 6})));
    // The feed has to come first, since the initialiser reads the placeholder. The {3, 2} it
    // assigns replaces the declared {-1, 2}.
    session.run({sized.initializer()});
    EXPECT_EQ(session.fetch(sized).dimensions(), (Dimensions{3, 2}));
    EXPECT_EQ(elements(session.fetch(sized)), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(GraphSeeds, SeededGraphsMakeEqualContexts) {
    Graph seeded(7);
    Graph later;
    // A seed of -1 marks an unseeded graph.
    EXPECT_EQ(later.getImpl().seed, -1);
    later.setRandomSeed(7);
    // Compares generator states, not drawn numbers: equal x and w for the same seed, whether it
    // was given to the constructor or set later.
    XorshiftRng a = seeded.getImpl().makeContext().random.engine();
    XorshiftRng b = later.getImpl().makeContext().random.engine();
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.w, b.w);
    // An unseeded graph draws each context's seed from the process counter. Neighbouring
    // seeds can map to equal states, so compare against the seed the counter hands out.
    Graph unseeded;
    // Peeking does not advance the counter. The two contexts then take first and first + 1, and
    // the final count of first + 2 shows that nothing else drew from it, the generators built from
    // explicit seeds included.
    std::uint32_t first = XorshiftRng::peekCounter();
    XorshiftRng c = unseeded.getImpl().makeContext().random.engine();
    XorshiftRng d = unseeded.getImpl().makeContext().random.engine();
    XorshiftRng expectedC(first);
    XorshiftRng expectedD(first + 1);
    EXPECT_EQ(c.x, expectedC.x);
    EXPECT_EQ(c.w, expectedC.w);
    EXPECT_EQ(d.x, expectedD.x);
    EXPECT_EQ(d.w, expectedD.w);
    EXPECT_EQ(XorshiftRng::peekCounter(), first + 2);
}

TEST(GraphExtraction, KeepsOnlyNeededNodesDenselyAndFreezesVariables) {
    Graph graph;
    // Used only by a sum that the output does not need, so both must be missing from the extracted
    // graph.
    Node unused = graph.placeholder({2}, TypeCodes::FLOAT);
    Variable v = graph.variable(floats({2}, {1, 2}));
    Node p = graph.placeholder({2}, TypeCodes::FLOAT);
    Node doubled = v + v;
    Node out = doubled * p;
    (void)(unused + p);
    std::vector<Node> outputs{out};
    Graph plain = graph.buildSubgraph(outputs, false);
    // buildSubgraph rewrites the nodes in the vector, so outputs[0] now belongs to the new graph
    // and carries its new id.
    EXPECT_EQ(outputs[0].graph_, &plain.getImpl());
    Detail::GraphImpl const& a = plain.getImpl();
    // variable, its initialiser's constant is not needed; v, p, doubled, out
    ASSERT_EQ(a.getNodeCount(), 4);
    EXPECT_EQ(a.getNodeKind(0), NodeKind::Variable);
    EXPECT_EQ(a.getNodeKind(2), NodeKind::Operation);
    EXPECT_EQ(outputs[0].id(), 3);
    EXPECT_EQ(a.getValueCount(), 4);
    // Ids are dense and keep the old order: v 0, p 1, v + v 2, out 3. So out reads nodes 2 and 1,
    // and its value list is its own value 3 followed by theirs.
    EXPECT_EQ(a.getNodeData(3).inputs, (std::vector<int>{2, 1}));
    EXPECT_EQ(a.getNodeData(3).valueIndices, (std::vector<int>{3, 2, 1}));
    // v is kept but its initialiser is not, because no output depends on it.
    EXPECT_TRUE(plain.allVariablesInitializer().empty());

    // Made again from the source graph, since the first extraction moved outputs[0] to another
    // graph. The local out still has the old id.
    std::vector<Node> frozenOutputs{Node(&graph.getImpl(), out.id())};
    Graph frozen = graph.buildSubgraph(frozenOutputs, true);
    Detail::GraphImpl const& b = frozen.getImpl();
    // Freezing turns v into a constant, so v + v folds to {2, 4} and v itself is no longer needed.
    // What remains is p, that constant and the product.
    ASSERT_EQ(b.getNodeCount(), 3);
    EXPECT_EQ(b.getNodeKind(0), NodeKind::Placeholder);
    EXPECT_EQ(b.getNodeKind(1), NodeKind::Constant);
    EXPECT_EQ(elements(b.getNodeValue(1)), (std::vector<float>{2, 4}));
    EXPECT_EQ(b.getNodeKind(2), NodeKind::Operation);

    Graph looped;
    Node start = looped.constant(floats({}, {0}));
    looped.whileLoop(
        {start}, [](std::vector<Node> const& in) { return in[0]; },
        [](std::vector<Node> const& in) { return std::vector<Node>{in[0]}; });
    // The output lies before the loop, so extraction succeeds although the graph contains one.
    // Only what the output depends on counts.
    std::vector<Node> beforeLoop{start};
    Graph kept = looped.buildSubgraph(beforeLoop, false);  // needs none of the loop
    ASSERT_EQ(kept.getImpl().getNodeCount(), 1);
    EXPECT_EQ(kept.getImpl().getNodeKind(0), NodeKind::Constant);
}

TEST(GraphExtraction, AnOutputThatNeedsALoopIsRefusedAndALoopBeginStops) {
    Graph looped;
    Node start = looped.constant(floats({}, {0}));
    Node limit = looped.constant(floats({}, {3}));
    Node one = looped.constant(floats({}, {1}));
    auto outs = looped.whileLoop(
        {start}, [&](std::vector<Node> const& in) { return in[0] < limit; },
        [&](std::vector<Node> const& in) { return std::vector<Node>{in[0] + one}; });
    std::vector<Node> afterLoop{outs[0]};
    // Reaching a loop through an output is a refusal that can be caught; asking for the LoopBegin
    // node itself, as below, ends the process.
    EXPECT_THROW(looped.buildSubgraph(afterLoop, false), std::invalid_argument);

    int begin = 0;
    while (looped.getImpl().getNodeKind(begin) != NodeKind::LoopBegin)
        ++begin;
    std::vector<Node> loopBegin{Node(&looped.getImpl(), begin)};
    EXPECT_DEATH(looped.buildSubgraph(loopBegin, false), "Not implemented.");
}

TEST(GraphLoops, DescriptionLayout) {
    Graph graph;
    Node a = graph.constant(floats({}, {0}));
    Node b = graph.constant(floats({}, {3}));
    Node limit = graph.constant(floats({}, {3}));
    Node one = graph.constant(floats({}, {1}));
    auto outs = graph.whileLoop(
        {a, b}, [&](std::vector<Node> const& in) { return in[0] < limit; },
        [&](std::vector<Node> const& in) {
            return std::vector<Node>{in[0] + one, in[1] * in[1]};
        });
    Detail::GraphImpl const& impl = graph.getImpl();
    // The four constants take ids 0 to 3, so the loop begins at 4.
    int begin = 4;
    ASSERT_EQ(impl.getNodeKind(begin), NodeKind::LoopBegin);
    std::vector<int> const& desc = impl.getNodeData(begin).inputs;
    // Five entries describe the loop as a whole and three follow for each carried value: 5 + 3 * 2
    // = 11. Entries 5 to 7 belong to a: its start value, a node of the loop, and its output.
    ASSERT_EQ(desc.size(), 11u);
    EXPECT_EQ(desc[0], begin);
    EXPECT_EQ(desc[1], begin + 3);
    EXPECT_EQ(desc[5], a.id());
    EXPECT_EQ(desc[7], outs[0].id());
    EXPECT_EQ(impl.getNodeKind(desc[4]), NodeKind::LoopEnd);
    // That loop node reads the start value, the loop's output and the condition, in this order;
    // desc[2] is the id of the condition.
    EXPECT_EQ(impl.getNodeData(desc[6]).inputs, (std::vector<int>{a.id(), outs[0].id(), desc[2]}));
}

TEST(GraphMisc, GradientsAreEmptyAndFilledConstants) {
    Graph graph;
    Node x = graph.placeholder({2}, TypeCodes::FLOAT);
    // An empty list is the expected answer, even for x with respect to itself, so callers must not
    // index the result.
    EXPECT_TRUE(graph.gradients({x}, {x}).empty());
    std::vector<Variable> variables{graph.variable(graph.zeros({2}, TypeCodes::FLOAT))};
    EXPECT_TRUE(graph.gradients({x}, variables).empty());
    Node z = graph.zeros({2, 2}, TypeCodes::FLOAT);
    // zeros has no open inputs, so it is folded while building and its elements can be read
    // without a session.
    EXPECT_EQ(z.nodeKind(), NodeKind::Constant);
    EXPECT_EQ(elements(z.value()), (std::vector<float>{0, 0, 0, 0}));
    Node e = graph.eye(2, TypeCodes::FLOAT);
    EXPECT_EQ(elements(e.value()), (std::vector<float>{1, 0, 0, 1}));
}

}  // namespace
}  // namespace BV::CG
