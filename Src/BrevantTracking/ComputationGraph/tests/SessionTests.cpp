/*
 * Builds small graphs and runs them through Session, checking values, batches, loops and refusals.
 * The usual path is to add nodes to a Graph, construct a Session over it, feed placeholders with
 * one tensor or a batch, run the wanted nodes, then read them with fetch or fetchBatch. Feeding
 * comes before running because run throws when an input has no value. A refused feed returns
 * false, while refused runs and fetches throw std::invalid_argument. Results from sessions with a
 * thread pool are compared with those of a plain session for exact equality, so scheduling must
 * not change any value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"
#include "Src/BrevantTracking/ComputationGraph/Core/Session.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/ComputationGraph/tests/TestHelpers.h"
#include "Src/BrevantTracking/Data/Type.h"

namespace BV::CG {
namespace {

using Testing::elements;
using Testing::floats;

// relu(x · W1 + b1) · W2 + b2 with seeded weights.
struct Mlp {
    Graph graph{4};
    // The extent -1 leaves the row count open, so {2, 3} tensors are accepted.
    Placeholder x{graph.placeholder({-1, 3}, TypeCodes::FLOAT)};
    Node out;
    Mlp() {
        Node w1 =
            graph.constant(floats({3, 4}, {0.1f, -0.2f, 0.3f, 0.4f, 0.5f, -0.6f, 0.7f, 0.8f, -0.9f, 1.0f, 0.2f, 0.1f}));
        Node b1 = graph.constant(floats({4}, {0.01f, 0.02f, -0.03f, 0.04f}));
        Node w2 = graph.constant(floats({4, 2}, {1, -1, 0.5f, 0.25f, -0.5f, 2, 0.3f, 0.3f}));
        Node b2 = graph.constant(floats({2}, {0.1f, -0.1f}));
        // For two rows the shapes go {2, 3} · {3, 4} = {2, 4}, then {2, 4} · {4, 2} = {2, 2}. Each
        // bias is added to every row.
        out = dot(relu(dot(x, w1) + b1), w2) + b2;
    }
};

TEST(GraphSession, IsARegisteredClassNotMadeByName) {
    Graph graph;
    Session session(graph);
    EXPECT_EQ(std::string(session.getType().getClassName().view()), "BV::CG::Session");
    Type byName = Type::fromName("BV::CG::Session");
    EXPECT_EQ(byName, session.getType());
    // Looking up the name finds the registered type, but creating an instance from it yields none;
    // the tests construct a session from a graph instead.
    EXPECT_TRUE(byName.createInstance().isNone());
}

TEST(GraphSession, BatchOfThreeRunsEachElementAndPoolGivesEqualValues) {
    Mlp mlp;
    std::vector<AnyTensor> batch = {floats({2, 3}, {1, 2, 3, 4, 5, 6}), floats({2, 3}, {-1, 0, 1, 2, 0, -2}),
                                    floats({2, 3}, {0, 0, 0, 1, 1, 1})};
    Session plain(mlp.graph);
    ASSERT_TRUE(plain.feed(mlp.x, batch));
    // The default-constructed Node among the targets must be tolerated: the run still computes the
    // other target.
    plain.run({mlp.out, Node()});
    ASSERT_EQ(plain.fetchBatch(mlp.out).size(), 3u);
    // After a batch run, fetch gives a tensor with the shape of one element, not one with an extra
    // batch extent.
    EXPECT_EQ(plain.fetch(mlp.out).dimensions(), (Dimensions{2, 2}));

    Session pooled(mlp.graph, ThreadPool(4));
    ASSERT_TRUE(pooled.feed(mlp.x, batch));
    pooled.run({mlp.out});
    for (std::size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(elements(pooled.fetchBatch(mlp.out)[b]), elements(plain.fetchBatch(mlp.out)[b])) << b;
        // Feeding an element alone must give the same values as its place in the batch, so nothing
        // may leak from one element to another.
        Session single(mlp.graph);
        ASSERT_TRUE(single.feed(mlp.x, batch[b]));
        single.run({mlp.out});
        EXPECT_EQ(elements(single.fetch(mlp.out)), elements(plain.fetchBatch(mlp.out)[b])) << b;
    }
}

// Both sessions run the same graph, so they can agree only if batch elements take their random
// values in batch order. If pool workers drew as they happened to be scheduled, an element could
// receive numbers meant for another.
TEST(GraphSession, RandomOperationsOverABatchDrawInOrderWithAPool) {
    Graph graph(21);
    Placeholder low(graph.placeholder({}, TypeCodes::FLOAT));
    // Long enough per element that pool workers overlap.
    Node r = graph.uniform({1 << 16}, low, graph.constant(floats({}, {100})));
    Node shifted = r + low;
    std::vector<AnyTensor> lows;
    // The lower bounds are 0, 10, up to 70, all below the upper bound of 100, so every element has
    // its own range.
    for (int i = 0; i < 8; ++i)
        lows.push_back(floats({}, {10.0f * i}));
    Session plain(graph);
    Session pooled(graph, ThreadPool(4));
    ASSERT_TRUE(plain.feed(low, lows));
    ASSERT_TRUE(pooled.feed(low, lows));
    plain.run({shifted});
    pooled.run({shifted});
    ASSERT_EQ(pooled.fetchBatch(shifted).size(), 8u);
    for (std::size_t b = 0; b < 8; ++b)
        EXPECT_EQ(elements(pooled.fetchBatch(shifted)[b]), elements(plain.fetchBatch(shifted)[b])) << b;
}

TEST(GraphSession, LoopElementsFinishOnTheirOwn) {
    Graph graph;
    Placeholder start(graph.placeholder({}, TypeCodes::FLOAT));
    Node limit = graph.constant(floats({}, {3}));
    Node one = graph.constant(floats({}, {1}));
    Node y0 = start + one;
    Node two = graph.constant(floats({}, {2}));
    // The two loop values are a counter starting at start and a product starting at start + 1. The
    // body returns their next values in the same order.
    auto outs = graph.whileLoop(
        {start, y0}, [&](std::vector<Node> const& in) { return in[0] < limit; },
        [&](std::vector<Node> const& in) {
            return std::vector<Node>{in[0] + one, in[1] * two};
        });
    Session session(graph);
    // Start 2 gives the product 3 and one pass: 3 * 2 = 6. Start 0 gives the product 1 and three
    // passes: 1, 2, 4, 8. An element that finishes early must keep its result while the others go
    // on.
    ASSERT_TRUE(session.feed(start, {floats({}, {2}), floats({}, {0}), floats({}, {0})}));
    session.run({outs[1]});
    auto const& y = session.fetchBatch(outs[1]);
    ASSERT_EQ(y.size(), 3u);
    EXPECT_EQ(elements(y[0]), (std::vector<float>{6})) << "one iteration";
    EXPECT_EQ(elements(y[1]), (std::vector<float>{8})) << "three iterations";
    EXPECT_EQ(elements(y[2]), (std::vector<float>{8}));
    // The counter was not a run target, but the loop computes it together with the product, so it
    // can be fetched too.
    EXPECT_EQ(elements(session.fetchBatch(outs[0])[0]), (std::vector<float>{3}));

    // A reverse loop, as stored graphs hold them, replays the recorded iterations
    // backwards: its body sees the loop's inputs 2, 1, 0.
    Detail::GraphImpl& impl = graph.getImpl();
    int loop = 0;
    // The search ends because whileLoop above has put a LoopBegin node into the graph.
    while (impl.getNodeKind(loop) != NodeKind::LoopBegin)
        ++loop;
    Node x = Node(&impl, impl.getNodeData(loop).inputs[6]);
    // Creation order matters: the body nodes must get ids between those of begin and end. The
    // inputs are filled in last because begin names the id of end, which exists only once end is
    // constructed.
    auto addReverse = [&] {
        Node begin = impl.constructLeafNode(NodeKind::LoopBegin, AnyTensor(TypeCodes::UNKNOWN));
        Node scaled = x * graph.constant(floats({}, {10}));
        Node end = impl.constructLeafNode(NodeKind::LoopEnd, AnyTensor(TypeCodes::UNKNOWN));
        impl.getNodeData(begin.id()).inputs = {loop, scaled.id() - 1, 0, scaled.id() - 1, end.id()};
        impl.getNodeData(end.id()).inputs = {begin.id()};
        return scaled;
    };
    Node replayed = addReverse();
    Session replay(graph);
    ASSERT_TRUE(replay.feed(start, floats({}, {0})));
    replay.run({replayed});
    // The replay computes 2 * 10, 1 * 10 and 0 * 10, and the last pass is what remains. Replaying
    // forwards would leave 20 instead.
    EXPECT_EQ(elements(replay.fetch(replayed)), (std::vector<float>{0}));
    Node again = addReverse();
    Session twice(graph);
    ASSERT_TRUE(twice.feed(start, floats({}, {0})));
    EXPECT_THROW(twice.run({replayed, again}), std::invalid_argument) << "the count was used by the first replay";
}

// A condition with no element to read is false: the loop ends before its body runs.
TEST(GraphSession, ALoopWhoseConditionHasNoElementEndsAtOnce) {
    Graph graph;
    Placeholder flags(graph.placeholder({-1}, TypeCodes::FLOAT));
    Node one = graph.constant(floats({}, {1}));
    auto outs = graph.whileLoop(
        {flags}, [&](std::vector<Node> const& in) { return in[0]; },
        [&](std::vector<Node> const& in) { return std::vector<Node>{in[0] + one}; });
    Session session(graph);
    // The condition returns the fed tensor itself, so an extent of 0 gives it no element to test.
    ASSERT_TRUE(session.feed(flags, floats({0}, {})));
    session.run({outs[0]});
    EXPECT_TRUE(elements(session.fetch(outs[0])).empty());
}

TEST(GraphSession, StackAndUnstack) {
    Graph graph;
    Placeholder p(graph.placeholder({4, 2}, TypeCodes::FLOAT));
    Node parts = unstackBatch(p);
    Node whole = stackBatch(parts);
    Session session(graph);
    AnyTensor input = floats({4, 2}, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(session.feed(p, input));
    // Running the stacked node also computes the unstacked one it depends on, which is why both
    // can be read below.
    session.run({whole});
    auto const& batch = session.fetchBatch(parts);
    ASSERT_EQ(batch.size(), 4u);
    EXPECT_EQ(batch[3].dimensions(), (Dimensions{2}));
    EXPECT_EQ(elements(batch[3]), (std::vector<float>{7, 8}));
    EXPECT_EQ(session.fetch(whole).dimensions(), (Dimensions{4, 2}));
    EXPECT_EQ(elements(session.fetch(whole)), elements(input));

    // Unstacking a batch adds its elements first, leaving the fed tensors alone.
    ASSERT_TRUE(session.feed(p, {input, floats({4, 2}, {1, 1, 1, 1, 1, 1, 1, 1})}));
    session.run({parts});
    // The first rows {1, 2} and {1, 1} add up to {2, 3}.
    EXPECT_EQ(elements(session.fetchBatch(parts)[0]), (std::vector<float>{2, 3}));
    // Copies of a tensor share storage, so summing in place into the first fed tensor would turn
    // this 1 into 2.
    EXPECT_EQ(elements(input)[0], 1);
}

TEST(GraphSession, RefusedFeedsRunsAndFetches) {
    Graph graph;
    Placeholder p(graph.placeholder({-1, 2}, TypeCodes::FLOAT));
    Placeholder q(graph.placeholder({-1, -1}, TypeCodes::FLOAT));
    Node sum = p + q;
    Session session(graph);
    struct Feed {
        char const* what;
        std::vector<AnyTensor> values;
    };
    // Type and shape fit the placeholder; only the storage is absent, since allocateStorage is not
    // called.
    AnyTensor noData(std::vector<int>{2, 2}, TypeCodes::FLOAT);
    Feed const feeds[] = {
        {"empty list", {}},
        {"wrong type", {AnyTensor(std::vector<int>{1, 2}, TypeCodes::COMPLEX)}},
        {"wrong rank", {floats({2}, {1, 2})}},
        {"wrong extent", {floats({1, 3}, {1, 2, 3})}},
        {"no data", {noData}},
    };
    // Capturing spans all the refused feeds, because the reports are searched together after the
    // loop.
    testing::internal::CaptureStderr();
    for (Feed const& f : feeds) {
        EXPECT_FALSE(session.feed(p, f.values)) << f.what;
        EXPECT_THROW(session.fetch(p), std::invalid_argument) << f.what << ": nothing stored";
    }
    std::string const reports = testing::internal::GetCapturedStderr();
    // The whole report text is matched, including its file and line, so changing either in the
    // report breaks this check.
    for (char const* report : {"\nAssertion failed!\n\nFile: Src/BrevantTracking/ComputationGraph/Session, Line 74\n"
                               "Expression: node.typeCode() == value.typeCode()\n\n",
                               "\nAssertion failed!\n\nFile: Src/BrevantTracking/ComputationGraph/Session, Line 77\n"
                               "Expression: Detail::checkDimensions(nodeDimensions, valueDimensions)\n\n"})
        EXPECT_NE(reports.find(report), std::string::npos) << reports;
    EXPECT_THROW(session.run({sum}), std::invalid_argument) << "inputs never fed";
    ASSERT_TRUE(session.feed(p, {floats({1, 2}, {1, 2}), floats({1, 2}, {3, 4})}));
    ASSERT_TRUE(session.feed(q, {floats({1, 2}, {1, 2}), floats({1, 2}, {3, 4}), floats({1, 2}, {5, 6})}));
    EXPECT_THROW(session.run({sum}), std::invalid_argument) << "batches of 2 and 3";
    // This feed replaces the batch of three, and q accepts it because both of its extents are
    // open. The clash appears only when {1, 2} is added to {2, 3}.
    ASSERT_TRUE(session.feed(q, floats({2, 3}, {1, 2, 3, 4, 5, 6})));
    EXPECT_THROW(session.run({sum}), std::invalid_argument) << "extents 2 and 3 meet at run time";

    Placeholder points(graph.placeholder({2}, TypeCodes::COMPLEX));
    Node parts = unstackBatch(points);
    AnyTensor point(std::vector<int>{2}, TypeCodes::COMPLEX);
    // Storage is needed here because a tensor without data would already be refused by feed.
    point.allocateStorage();
    std::memset(point.data(), 0, 16);
    // Two elements force the summing step that precedes unstacking, and that step is what refuses
    // this type.
    ASSERT_TRUE(session.feed(points, {point, point}));
    EXPECT_THROW(session.run({parts}), std::invalid_argument) << "accumulating a batch that is not float";
    EXPECT_THROW(session.fetch(parts), std::invalid_argument) << "never computed";
    EXPECT_TRUE(session.fetchBatch(parts).empty()) << "a batch never computed is empty";
    Node stacked = stackBatch(graph.placeholder({2}, TypeCodes::FLOAT));
    EXPECT_THROW(session.run({stacked}), std::invalid_argument) << "stacking a batch never fed";
    Node later = graph.placeholder({1}, TypeCodes::FLOAT);
    // Unlike parts, which the session's runs already covered and which gives an empty batch, a
    // node newer than the last run is unknown to the session and throws.
    EXPECT_THROW((void)session.fetchBatch(later), std::invalid_argument) << "added after the last run";
}

}  // namespace
}  // namespace BV::CG
