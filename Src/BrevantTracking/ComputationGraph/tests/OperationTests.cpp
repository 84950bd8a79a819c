/*
 * Builds small computation graphs and checks the shapes, numbers, node order and errors that the
 * operations give. Most value checks go through tables of cases: a lambda builds a node from
 * constants, the graph folds it to a constant while building, and the result is compared without
 * running a session. Placeholders stand in where an extent or value must stay unknown until a
 * session is fed and run, so the same rule can be tested once while building and once at run time.
 * Refused input shows up as std::invalid_argument, and a missing kernel or failed size check as a
 * death test. Random draws, heap use and work on several threads have tests of their own.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Core/Graph.h"
#include "Src/BrevantTracking/ComputationGraph/Core/Session.h"
#include "Src/BrevantTracking/ComputationGraph/Detail/GraphImpl.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Casting.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/ElementWise.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Reduction.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/Shaping.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/SlicingJoining.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/TensorMath.h"
#include "Src/BrevantTracking/ComputationGraph/tests/TestHelpers.h"
#include "Src/BrevantTracking/ComputationGraph/Operations/internal/ShapeConstant.h"
#include "testing/allocation/AllocationCounter.h"

namespace BV::CG {

using Detail::shapeConstant;
namespace {

using Testing::complexes;
using Testing::elements;
using Testing::floats;
using Testing::ints;

// Serves both as input and as expected output; a NaN never equals itself, so results holding one
// are compared through sameFloat.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Stricter than == in one way and looser in another: two NaNs match, while 0.0 and -0.0 do not.
// The rows on signed zeros depend on this, for example conj of {1, -0.0}, which must give {1,
// +0.0}.
bool sameFloat(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// One row of a table test. The expected numbers are a flat list in row-major order. A complex
// result takes two entries per element, real part then imaginary part, so a complex scalar has
// dims {} but two expected values.
struct Case {
    char const* what;
    std::function<Node(Graph&)> build;
    Dimensions dims;
    std::vector<float> expected;
};

// Gives the row a graph of its own, so node ids start afresh and rows cannot affect one another.
// The ASSERT macros return from this function only; after a failed row the calling loop goes on to
// the next one.
void check(Case const& c) {
    Graph graph;
    Node out = c.build(graph);
    // Reading out.value() below relies on the node having been folded, so a row whose inputs are
    // not all constant stops here.
    ASSERT_EQ(out.nodeKind(), NodeKind::Constant) << c.what;
    EXPECT_EQ(out.dimensions(), c.dims) << c.what;
    std::vector<float> got;
    // Flattens the result to floats according to its type: complex elements become x, y pairs and
    // floats are copied as they are.
    if (out.typeCode() == TypeCodes::COMPLEX) {
        auto const* p = out.value().dataAs<Point<float>>();
        for (std::int64_t i = 0; i < out.value().elementCount(); ++i) {
            got.push_back(p[i].x);
            got.push_back(p[i].y);
        }
    } else if (out.typeCode() == TypeCodes::FLOAT) {
        got = elements(out.value());
    } else {
        // For the remaining types the extents themselves are the value compared. Rows that yield a
        // shape or an axis list therefore write the same numbers twice, as in the wrap axes row
        // with {2, 0, 1} for both dims and expected.
        got.assign(out.dimensions().begin(), out.dimensions().end());
    }
    // The loop below indexes both lists by one counter, so unequal lengths have to end the check
    // first.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(sameFloat(got[i], c.expected[i]))
            << c.what << " [" << i << "] " << got[i] << " vs " << c.expected[i];
}

// Shorthand for a float constant with the values in row-major order. An extent of 0 goes with an
// empty value list.
Node k(Graph& g, std::vector<int> dims, std::vector<float> values) {
    return g.constant(floats(std::move(dims), values));
}
// Empty dims make a scalar, which holds one element, unlike dims {0}, which hold none.
Node s(Graph& g, float v) { return g.constant(floats({}, {v})); }
Node z(Graph& g, std::vector<int> dims, std::vector<Point<float>> values) {
    return g.constant(complexes(std::move(dims), values));
}

// Operands are aligned at their last axes, and an axis that is missing or has length 1 is
// repeated. The NaN rows fix the comparisons: < gives 0 and >= gives 1, so >= answers as the
// negation of <, unlike >= on C++ floats. With a NaN on either side max returns its first operand,
// hence 1 for max(1, NaN) and NaN for max(NaN, 1).
TEST(ElementWiseOperations, BroadcastingArithmetic) {
    Case const cases[] = {
        {"[2,3]+[3]",
         [](Graph& g) {
             // The three-element operand is added to both rows, so the second row starts at 4 + 10
             // = 14.
             return k(g, {2, 3}, {1, 2, 3, 4, 5, 6}) + k(g, {3}, {10, 20, 30});
         },
         {2, 3},
         {11, 22, 33, 14, 25, 36}},
        {"[4,1]+[1,5]",
         [](Graph& g) {
             // Both operands are stretched: row i holds 10 * i plus the column values 1 to 5, for
             // example 30 + 5 = 35 in the last place.
             return k(g, {4, 1}, {0, 10, 20, 30}) + k(g, {1, 5}, {1, 2, 3, 4, 5});
         },
         {4, 5},
         {1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25, 31, 32, 33, 34, 35}},
        {"[2,1]*[1,3]",
         [](Graph& g) {
             return k(g, {2, 1}, {2, 3}) * k(g, {1, 3}, {1, 2, 3});
         },
         {2, 3},
         {2, 4, 6, 3, 6, 9}},
        {"[2,2,3]-[2,1,3]",
         [](Graph& g) {
             // Only the middle axis is repeated. Rows {1,1,1} and {2,2,2} both lose {1,0,1}, rows
             // {3,3,3} and {4,4,4} both lose {0,1,0}.
             return k(g, {2, 2, 3}, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}) - k(g, {2, 1, 3}, {1, 0, 1, 0, 1, 0});
         },
         {2, 2, 3},
         {0, 1, 0, 1, 2, 1, 3, 2, 3, 4, 3, 4}},
        {"scalar/[3]",
         [](Graph& g) {
             return s(g, 6) / k(g, {3}, {1, 2, 3});
         },
         {3},
         {6, 3, 2}},
        {"scalar+scalar", [](Graph& g) { return s(g, 1) + s(g, 2); }, {}, {3}},
        {"[0,3]+[3]",
         [](Graph& g) {
             // An axis of length 0 survives broadcasting: the result has shape {0, 3} and no
             // elements.
             return k(g, {0, 3}, {}) + k(g, {3}, {1, 2, 3});
         },
         {0, 3},
         {}},
        {"less NaN", [](Graph& g) { return s(g, NaN) < s(g, 1); }, {}, {0}},
        {">= NaN", [](Graph& g) { return s(g, NaN) >= s(g, 1); }, {}, {1}},
        {"> and <=",
         [](Graph& g) {
             // Comparisons yield floats 0 and 1, so they can be added. For 1, 2, 3 against 2 the
             // first gives 0, 0, 1 and the second 1, 1, 0; a sum of 1 everywhere shows that each
             // element satisfies exactly one of them.
             return (k(g, {3}, {1, 2, 3}) > s(g, 2)) + (k(g, {3}, {1, 2, 3}) <= s(g, 2));
         },
         {3},
         {1, 1, 1}},
        {"max(1,NaN)", [](Graph& g) { return max(s(g, 1), s(g, NaN)); }, {}, {1}},
        {"max(NaN,1)", [](Graph& g) { return max(s(g, NaN), s(g, 1)); }, {}, {NaN}},
        {"min",
         [](Graph& g) {
             return min(k(g, {2}, {1, 5}), s(g, 3));
         },
         {2},
         {1, 3}},
        {"cross",
         [](Graph& g) {
             return cross(k(g, {3}, {1, 0, 0}), k(g, {3}, {0, 1, 0}));
         },
         {3},
         {0, 0, 1}},
        {"cross rows",
         [](Graph& g) {
             // The single vector is crossed with both rows: (1,0,0) x (0,0,1) = (0,-1,0) and
             // (0,1,0) x (0,0,1) = (1,0,0).
             return cross(k(g, {2, 3}, {1, 0, 0, 0, 1, 0}), k(g, {3}, {0, 0, 1}));
         },
         {2, 3},
         {0, -1, 0, 1, 0, 0}},
        {"complex divide",
         [](Graph& g) {
             return z(g, {}, {{1, 0}}) / z(g, {}, {{0, 1}});
         },
         {},
         {0, -1}},
        {"complex multiply",
         [](Graph& g) {
             // (1 + 2i)(3 + 4i) has real part 3 - 8 = -5 and imaginary part 4 + 6 = 10;
             // multiplying part by part would give 3 and 8 instead.
             return z(g, {1}, {{1, 2}}) * z(g, {1}, {{3, 4}});
         },
         {1},
         {-5, 10}},
        {"complex sqr",
         [](Graph& g) {
             return sqr(z(g, {}, {{0, 1}}));
         },
         {},
         {-1, 0}},
        {"negate complex",
         [](Graph& g) {
             return -z(g, {}, {{1, -2}});
         },
         {},
         {-1, 2}},
        {"real times complex",
         [](Graph& g) {
             // A real factor scales both parts of its own complex element: 2 * (1, 1) = (2, 2) and
             // 3 * (1, -1) = (3, -3).
             return k(g, {2}, {2, 3}) * z(g, {2}, {{1, 1}, {1, -1}});
         },
         {2},
         {2, 2, 3, -3}},
        {"complex over real",
         [](Graph& g) {
             // The real divisors run along the last axis of elements, not along the real and
             // imaginary parts: (2, 4) and (1, 1) are halved, (6, 8) and (3, 3) are divided by 1.
             return z(g, {2, 2}, {{2, 4}, {6, 8}, {1, 1}, {3, 3}}) / k(g, {2}, {2, 1});
         },
         {2, 2},
         {1, 2, 6, 8, 0.5f, 0.5f, 3, 3}},
        {"real over complex",
         [](Graph& g) {
             return s(g, 1) / z(g, {}, {{0, 1}});
         },
         {},
         {0, -1}},
    };
    for (Case const& c : cases)
        check(c);
}

TEST(ElementWiseOperations, UnaryRules) {
    // Lambdas that use this value capture it by reference, since a const float local cannot be
    // read inside a lambda without a capture. NaN needs none because it lives at namespace scope.
    float const negZero = -0.0f;
    Case const cases[] = {
        {"relu",
         [&](Graph& g) {
             // Only values below zero are replaced. -0.0 is not less than zero and NaN compares
             // false, so both pass through unchanged.
             return relu(k(g, {4}, {-1, negZero, NaN, 2}));
         },
         {4},
         {0, negZero, NaN, 2}},
        {"elu",
         [](Graph& g) {
             // The expected value is computed as exp(-1) - 1 in float because the comparison has
             // no tolerance; another way of writing it, such as expm1, could round differently and
             // fail the row.
             return elu(k(g, {2}, {0, -1}));
         },
         {2},
         {0, std::exp(-1.0f) - 1}},
        {"sigmoid",
         [](Graph& g) {
             // The true value at -100 is about 3.7e-44, yet the row wants exactly 0. That is what
             // 1 / (1 + exp(100)) gives in float, where exp(100) overflows to infinity.
             return sigmoid(k(g, {3}, {0, -100, 100}));
         },
         {3},
         {0.5f, 0, 1}},
        {"sign",
         [&](Graph& g) {
             // Neither -0.0 nor NaN is above or below zero, so both give +0.0; the sign of the
             // zero is compared too.
             return sign(k(g, {4}, {negZero, NaN, -3, 3}));
         },
         {4},
         {0, 0, -1, 1}},
        {"abs",
         [&](Graph& g) {
             return abs(k(g, {2}, {negZero, -2}));
         },
         {2},
         {0, 2}},
        {"atan2",
         [](Graph& g) {
             // The first operand is y and the second x, as in std::atan2: (1, 0) gives a quarter
             // turn and (0, 1) gives 0. Swapped operands would exchange the two results.
             return atan2(k(g, {2}, {1, 0}), k(g, {2}, {0, 1}));
         },
         {2},
         {std::atan2(1.0f, 0.0f), 0}},
        {"pow",
         [](Graph& g) {
             return pow(k(g, {2}, {2, 3}), k(g, {2}, {3, 2}));
         },
         {2},
         {8, 9}},
        {"sqrt log exp", [](Graph& g) { return sqrt(k(g, {1}, {4})) + log(s(g, 1)) + exp(s(g, 0)); }, {1}, {3}},
    };
    for (Case const& c : cases)
        check(c);
}

TEST(CastingAndComplexOperations, ConversionsAndParts) {
    Case const cases[] = {
        {"cast to real",
         [](Graph& g) {
             // Casting to real keeps the real part and drops the imaginary one. Compare
             // reinterpret below, which keeps both.
             return cast(z(g, {}, {{3, 4}}), TypeCodes::FLOAT);
         },
         {},
         {3}},
        {"cast to complex", [](Graph& g) { return cast(s(g, 2.5f), TypeCodes::COMPLEX); }, {}, {2.5f, 0}},
        {"reinterpret to real",
         [](Graph& g) {
             // The same numbers are viewed with another element type: each complex element becomes
             // two floats, which adds a last axis of length 2. The way back removes that axis and
             // needs its length to be exactly 2.
             return reinterpret(z(g, {2}, {{1, 2}, {3, 4}}), TypeCodes::FLOAT);
         },
         {2, 2},
         {1, 2, 3, 4}},
        {"reinterpret back",
         [](Graph& g) {
             return reinterpret(k(g, {2, 2}, {1, 2, 3, 4}), TypeCodes::COMPLEX);
         },
         {2},
         {1, 2, 3, 4}},
        {"complex",
         [](Graph& g) {
             return complex(k(g, {2}, {1, 2}), k(g, {2}, {3, 4}));
         },
         {2},
         {1, 3, 2, 4}},
        {"imag",
         [](Graph& g) {
             return imag(complex(k(g, {2}, {1, 2}), k(g, {2}, {3, 4})));
         },
         {2},
         {3, 4}},
        {"conj",
         [](Graph& g) {
             // The imaginary part has its sign flipped even when it is zero, so -0.0 must come out
             // as +0.0.
             return conj(z(g, {}, {{1, -0.0f}}));
         },
         {},
         {1, 0}},
        {"absoluteSquare",
         [](Graph& g) {
             return absoluteSquare(z(g, {}, {{3, 4}}));
         },
         {},
         {25}},
        {"complexNorm",
         [](Graph& g) {
             return complexNorm(z(g, {}, {{3, 4}}));
         },
         {},
         {5}},
    };
    for (Case const& c : cases)
        check(c);
    Graph graph;
    Node x = graph.constant(floats({3}, {1, 2, 3}));
    // Taken before the conversions that have nothing to do, so that the count afterwards shows
    // whether they added a node.
    int count = graph.getImpl().getNodeCount();
    // A cast to the type the node already has, and conj of a real node, hand back the input node
    // itself. Callers may therefore get a node they already hold.
    EXPECT_EQ(cast(x, TypeCodes::FLOAT).id(), x.id());
    EXPECT_EQ(conj(x).id(), x.id());
    EXPECT_EQ(graph.getImpl().getNodeCount(), count);
    EXPECT_THROW(reinterpret(x, TypeCodes::COMPLEX), std::invalid_argument) << "last extent 3, not 2";
    EXPECT_THROW(reinterpret(x, TypeCodes::VOID), std::invalid_argument);
    // Sizes that do not divide (4-byte and 3-byte elements) stop at the size checks, before
    // any kernel is looked for.
    EXPECT_DEATH(reinterpret(x, 0x30),
                 "File: Src/BrevantTracking/ComputationGraph/Operations/Casting, Line 43\nExpression: "
                 "srcTypeSize % dstTypeSize == 0\n$");
    // Here the source element is the smaller one. The larger size is divided by the smaller in
    // both directions: 4 % 3 leaves 1 whichever side holds the three bytes, and only the failing
    // expression differs.
    EXPECT_DEATH(reinterpret(graph.placeholder({2}, 0x30), TypeCodes::FLOAT),
                 "File: Src/BrevantTracking/ComputationGraph/Operations/Casting, Line 46\nExpression: "
                 "dstTypeSize % srcTypeSize == 0\n$");
    // Unlike conj, real has no shortcut for a node that is already real; it looks for a kernel and
    // ends the process when none is registered for the type.
    EXPECT_DEATH(real(x), "Operation real is not registered for types float32_t");
    EXPECT_DEATH(cast(x, TypeCodes::INT32), "Operation cast is not registered for types float32_t int32_t");
    // Ones and zeros like an int32 tensor stop at the cast of their float constant.
    Node ints = graph.placeholder({2}, TypeCodes::INT32);
    EXPECT_DEATH(onesLike(ints), "Operation cast is not registered for types float32_t int32_t");
    EXPECT_DEATH(zerosLike(ints), "Operation cast is not registered for types float32_t int32_t");

    // real · complex views the complex operand as pairs before it adds the real one's axis.
    Graph mixed;
    // Placeholders keep the product from being folded, so the operation nodes it is made of stay
    // in the node list for the search below.
    Node a = mixed.placeholder({3}, TypeCodes::FLOAT);
    Node b = mixed.placeholder({3}, TypeCodes::COMPLEX);
    (void)(a * b);
    // Gives the lowest index of a node with the named operation, or -1 if there is none. The
    // overload pointer is tested first because nodes without an operation, such as placeholders,
    // may have none.
    auto firstOf = [&](char const* name) {
        auto const& nodes = mixed.getImpl().nodes;
        for (std::size_t id = 0; id < nodes.size(); ++id)
            if (nodes[id].overloadPtr && std::string(nodes[id].overloadPtr->operationPtr->name) == name)
                return static_cast<int>(id);
        return -1;
    };
    // Without this check a missing reinterpret would give -1, which is lower than any index, and
    // the order test after it would pass for the wrong reason.
    ASSERT_GE(firstOf("reinterpret"), 0);
    EXPECT_LT(firstOf("reinterpret"), firstOf("reshape"));
}

// A listed axis disappears from the result unless keepDims leaves it with length 1; an empty Node
// as the axis list means all axes, while an empty vector means none. The -0.0 row shows that a sum
// starts from its first element, since 0.0 + -0.0 would give +0.0.
TEST(ReductionOperations, SumsMeansAndMoments) {
    auto m23 = [](Graph& g) { return k(g, {2, 3}, {1, 2, 3, 4, 5, 6}); };
    Case const cases[] = {
        {"over 0", [&](Graph& g) { return reduceSum(m23(g), std::vector<int>{0}); }, {3}, {5, 7, 9}},
        {"over 1", [&](Graph& g) { return reduceSum(m23(g), std::vector<int>{1}); }, {2}, {6, 15}},
        {"over -1", [&](Graph& g) { return reduceSum(m23(g), std::vector<int>{-1}); }, {2}, {6, 15}},
        {"all", [&](Graph& g) { return reduceSum(m23(g), Node()); }, {}, {21}},
        {"keepDims", [&](Graph& g) { return reduceSum(m23(g), std::vector<int>{1}, true); }, {2, 1}, {6, 15}},
        {"mean",
         [&](Graph& g) {
             return reduceMean(m23(g), std::vector<int>{0, 1});
         },
         {},
         {3.5f}},
        {"mean over none",
         [&](Graph& g) { return reduceMean(m23(g), std::vector<int>{}); },
         {2, 3},
         {1, 2, 3, 4, 5, 6}},
        {"middle axis",
         [](Graph& g) {
             // Within each 2 x 2 block the two rows are added: 1 + 3 and 2 + 4 for the first, 5 +
             // 7 and 6 + 8 for the second.
             return reduceSum(k(g, {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}), std::vector<int>{1});
         },
         {2, 2},
         {4, 6, 12, 14}},
        {"complex",
         [](Graph& g) {
             return reduceSum(z(g, {2}, {{1, 2}, {3, 4}}), std::vector<int>{0});
         },
         {},
         {4, 6}},
        {"moment mean",
         [](Graph& g) {
             return reduceMoments(k(g, {4}, {1, 2, 3, 4}), std::vector<int>{0}).first;
         },
         {},
         {2.5f}},
        {"moment variance",
         [](Graph& g) {
             // The squared deviations from 2.5 are 2.25, 0.25, 0.25 and 2.25, which sum to 5. The
             // divisor is the element count less one, 3 rather than 4.
             return reduceMoments(k(g, {4}, {1, 2, 3, 4}), std::vector<int>{0}).second;
         },
         {},
         {5.0f / 3.0f}},
        {"l2",
         [](Graph& g) {
             return l2Norm(k(g, {2}, {3, 4}), std::vector<int>{0});
         },
         {},
         {5}},
        {"-0.0", [](Graph& g) { return reduceSum(k(g, {1}, {-0.0f}), Node()); }, {}, {-0.0f}},
        {"empty sum",
         [](Graph& g) {
             // With no element along the summed axis the result still has its two outputs, and
             // they are 0.
             return reduceSum(k(g, {0, 2}, {}), std::vector<int>{0});
         },
         {2},
         {0, 0}},
        {"ones",
         [](Graph& g) {
             // The input is given a shape but no values, as the count follows from the extents
             // alone: axes 0 and 2 have lengths 2 and 4, so each output stands for 8 elements.
             return reducedElementCount(g.constant(AnyTensor({2, 3, 4}, TypeCodes::FLOAT)),
                                        shapeConstant(g[0], {0, 2}));
         },
         {},
         {8}},
    };
    for (Case const& c : cases)
        check(c);
    Graph graph;
    Node x = graph.placeholder({2, 3}, TypeCodes::FLOAT);
    // With no axis to reduce, the input node itself is returned instead of a new one.
    EXPECT_EQ(reduceSum(x, std::vector<int>{}).id(), x.id());
    // Naming an axis twice is refused, as is axis 2 on a tensor of rank 2, whose highest axis is
    // 1.
    EXPECT_THROW(reduceSum(x, std::vector<int>{1, 1}), std::invalid_argument);
    EXPECT_THROW(reduceSum(x, std::vector<int>{2}), std::invalid_argument);
    // A step of 0 would never get past the first axis.
    EXPECT_THROW(axesRange(shape(x), 0), std::invalid_argument);
    // Starting at 0 with a step of 2 over three axes gives 0 and 2. The result is a shape value,
    // so its entries are read through dimensions().
    EXPECT_EQ(axesRange(shape(graph.placeholder({1, 2, 3}, TypeCodes::FLOAT)), 2).dimensions(), (Dimensions{0, 2}));
    // The cross product's extents follow the broadcast rule, an unknown last one included.
    Node open = graph.placeholder({4, -1}, TypeCodes::FLOAT);
    EXPECT_EQ(cross(open, open).dimensions(), (Dimensions{4, -1}));
    EXPECT_EQ(cross(open, graph.placeholder({3}, TypeCodes::FLOAT)).dimensions(), (Dimensions{4, 3}));

    // The sum is built before its count, whichever compiler orders the operands.
    Graph ordered;
    // A placeholder again, so that the reductions remain as operation nodes whose order can be
    // read back.
    Node y = ordered.placeholder({2, 3}, TypeCodes::FLOAT);
    std::pair<Node, Node> moments = reduceMoments(y, std::vector<int>{0});
    (void)moments;
    std::vector<std::string> reductions;
    // Collects the reductions in the order of the node list. rfind with position 0 acts as a test
    // for the prefix, so it takes in both "reduce_sum" and "reduce_sum.ones".
    for (Detail::NodeData const& node : ordered.getImpl().nodes)
        if (node.kind == NodeKind::Operation && node.overloadPtr) {
            std::string name = node.overloadPtr->operationPtr->name;
            if (name.rfind("reduce_sum", 0) == 0)
                reductions.push_back(name);
        }
    // C++ leaves open which operand of a binary operator is evaluated first. The list is the same
    // on all compilers only if the builder creates these nodes in an order it fixes itself, for
    // example in separate statements.
    EXPECT_EQ(reductions, (std::vector<std::string>{"reduce_sum", "reduce_sum.ones", "reduce_sum.ones", "reduce_sum",
                                                    "reduce_sum", "reduce_sum.ones"}));
}

// Every axis set of a [2, 3, 4] tensor against a walk in input order: each output element
// starts from its first contribution and adds the later ones, a contribution being an
// element when the last axis is kept and a row's own left-to-right sum when it is listed.
// The values span magnitudes so that another order of additions rounds differently.
TEST(ReductionOperations, EveryAxisSetSumsInInputOrder) {
    int const dims[3] = {2, 3, 4};
    std::vector<float> values(24);
    // Signs alternate and the exponent (i * 7) % 23 - 11 jumps between -11 and 11. For i = 1 it is
    // 7 - 11 = -4, giving -1.37 / 16, about -0.086.
    for (int i = 0; i < 24; ++i)
        values[i] = (i % 2 ? -1.0f : 1.0f) * std::ldexp(1.0f + 0.37f * static_cast<float>(i), (i * 7) % 23 - 11);
    // The bits of set pick the listed axes. Set 5 is binary 101, so axes 0 and 2 are summed and
    // axis 1 is kept.
    for (int set = 0; set < 8; ++set) {
        std::vector<int> axes, kept;
        for (int a = 0; a < 3; ++a)
            (set >> a & 1 ? axes : kept).push_back(a);
        SCOPED_TRACE(::testing::Message() << "axis set " << set);
        bool const lastListed = set >> 2 & 1;
        Dimensions outDims;
        for (int a : kept)
            outDims.push_back(dims[a]);
        // Starts from 1, so that keeping no axis means one output element, the full sum.
        std::size_t outCount = 1;
        for (int d : outDims)
            outCount *= static_cast<std::size_t>(d);
        std::vector<float> expected(outCount, 0.0f);
        std::vector<bool> reached(outCount, false);
        // The first value is assigned, not added to 0, so the sign of a zero survives; reached
        // tells the first from the later ones.
        auto contribute = [&](std::size_t at, float v) {
            expected[at] = reached[at] ? expected[at] + v : v;
            reached[at] = true;
        };
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j) {
                float rowSum = 0.0f;
                for (int l = 0; l < 4; ++l) {
                    int const index[3] = {i, j, l};
                    // Row-major position among the kept axes only. With axes 0 and 2 kept, i = 1
                    // and l = 3 give 1 * 4 + 3 = 7. When the last axis is listed, l has no part in
                    // it, so the position is the same for a whole row.
                    std::size_t at = 0;
                    for (int a : kept)
                        at = at * static_cast<std::size_t>(dims[a]) + static_cast<std::size_t>(index[a]);
                    float v = values[static_cast<std::size_t>((i * 3 + j) * 4 + l)];
                    if (!lastListed)
                        contribute(at, v);
                    else
                        rowSum = l == 0 ? v : rowSum + v;
                    // The finished row counts as one contribution, handed over after its fourth
                    // element.
                    if (lastListed && l == 3)
                        contribute(at, rowSum);
                }
            }
        // True only for set 7, as all extents exceed 1. The walk above has added up row sums
        // there, which can round differently from one running sum, so its result is replaced.
        if (outCount == 1) {
            // A single output element adds every element from left to right.
            expected[0] = values[0];
            for (std::size_t e = 1; e < values.size(); ++e)
                expected[0] += values[e];
        }
        Graph graph;
        Node sum = reduceSum(k(graph, {2, 3, 4}, values), axes);
        // Set 0 lists no axis, so the sum is the input constant, the first node of this graph with
        // id 0. There is nothing further to compare.
        if (axes.empty()) {
            EXPECT_EQ(sum.id(), 0);
            continue;
        }
        EXPECT_EQ(sum.dimensions(), outDims);
        std::vector<float> got = elements(sum.value());
        ASSERT_EQ(got.size(), outCount);
        for (std::size_t e = 0; e < outCount; ++e)
            EXPECT_TRUE(sameFloat(got[e], expected[e])) << e << ": " << got[e] << " vs " << expected[e];
    }
}

// The graphs run every frame: once warm, a reduction at unchanged shapes takes nothing
// from the heap, its rule's axis marks and its kernel's strides and counters included,
// and gives the same sums into the output storage it keeps.
TEST(ReductionOperations, RepeatedRunsAtUnchangedShapesAllocateNothing) {
    // Runs the kernels through GraphImpl with argument arrays built by hand, so that the
    // allocations counted are those of the operation and not of a session around it.
    Graph graph;
    Node p = graph.placeholder({2, 3, 4}, TypeCodes::FLOAT);
    // The middle axis has length 1, so summing over it changes the shape and leaves the values as
    // they are.
    Node unit = graph.placeholder({2, 1, 3}, TypeCodes::FLOAT);
    std::vector<float> ramp(24);
    for (int i = 0; i < 24; ++i)
        ramp[i] = static_cast<float>(i);
    AnyTensor x = floats({2, 3, 4}, ramp);
    AnyTensor u = floats({2, 1, 3}, {1, 2, 3, 4, 5, 6});
    // The axes are kept a second time beside the node because the operation takes its axis list as
    // an argument, and here the test supplies it. The list has to agree with the one the node was
    // built with; for the empty Node that means all three axes.
    struct Run {
        char const* what;
        Node node;
        AnyTensor* input;
        std::vector<int> axes;
    };
    Run const runs[] = {
        {"one axis", reduceSum(p, std::vector<int>{1}), &x, {1}},
        {"two axes", reduceSum(p, std::vector<int>{0, 2}), &x, {0, 2}},
        {"last axis", reduceSum(p, std::vector<int>{2}), &x, {2}},
        {"listed axis of length 1", reduceSum(unit, std::vector<int>{1}), &u, {1}},
        {"all axes", reduceSum(p, Node()), &x, {0, 1, 2}},
        {"ones", reducedElementCount(p, shapeConstant(p, {0, 2})), &x, {0, 2}},
    };
    Detail::GraphImpl& impl = graph.getImpl();
    ExecutionContext context = impl.makeContext();
    for (Run const& run : runs) {
        SCOPED_TRACE(run.what);
        AnyTensor out;
        // An axis list is passed as a tensor whose dimensions are the listed axes.
        AnyTensor axes(run.axes, TypeCodes::VOID);
        // The output comes first, followed by the inputs in order. The same out tensor is used for
        // the runs below, which is what lets its storage be kept.
        AnyTensor* args[] = {&out, run.input, &axes};
        // The warm-up run, left out of the count, since the output and the context may still have
        // to allocate here.
        impl.executeOperation(run.node.id(), context, args);
        std::vector<float> const once = elements(out);
        // Declared outside the block because the counter object goes away at its end. The block
        // limits counting to the ten runs, leaving out the vectors and messages the test itself
        // allocates.
        std::uint64_t counted = 0;
        {
            QuorTesting::AllocationCounter allocations;
            for (int i = 0; i < 10; ++i)
                impl.executeOperation(run.node.id(), context, args);
            counted = allocations.allocations();
        }
        EXPECT_EQ(counted, 0u);
        // The reused output starts each run afresh, holding nothing of the runs before.
        EXPECT_EQ(elements(out), once);
    }
}

// Rows that yield shapes or axis lists repeat the result in dims and expected. The refusals after
// the table share one graph, and their lambdas refer to its nodes.
TEST(ShapingAndSlicingOperations, RowsOfCases) {
    Case const cases[] = {
        {"reshape -1",
         [](Graph& g) {
             // The entry -1 is worked out from the rest: 6 elements over 3 rows give 2 columns.
             return reshape(k(g, {2, 3}, {1, 2, 3, 4, 5, 6}), std::vector<int>{3, -1});
         },
         {3, 2},
         {1, 2, 3, 4, 5, 6}},
        {"reshape keeps the first elements",
         [](Graph& g) {
             // 6 elements over 4 columns give one full row. The division rounds down, and the two
             // elements left over are dropped.
             return reshape(k(g, {2, 3}, {1, 2, 3, 4, 5, 6}), std::vector<int>{-1, 4});
         },
         {1, 4},
         {1, 2, 3, 4}},
        {"reshape to a smaller shape",
         [](Graph& g) {
             return reshape(k(g, {2, 3}, {1, 2, 3, 4, 5, 6}), std::vector<int>{5});
         },
         {5},
         {1, 2, 3, 4, 5}},
        {"unsqueeze -1",
         [](Graph& g) {
             return unsqueeze(k(g, {2}, {1, 2}), -1);
         },
         {2, 1},
         {1, 2}},
        {"wrap axes",
         [](Graph& g) {
             // Negative axes count from the limit 3: -1 becomes 2, -2 becomes 1, and 0 stays.
             return wrapAxes(shapeConstant(g.constant(floats({}, {0})), {-1, 0, -2}), shapeConstant(g[0], {3}));
         },
         {2, 0, 1},
         {2, 0, 1}},
        {"wrap axes against an unknown limit",
         [](Graph& g) {
             // Against a limit of -1 there is nothing to count from, so -1 is passed on as it is;
             // adding the limit would turn it into -2.
             return wrapAxes(shapeConstant(g.constant(floats({}, {0})), {-1, 0, 2}), shapeConstant(g[0], {-1}));
         },
         {-1, 0, 2},
         {-1, 0, 2}},
        {"divide shapes toward zero",
         [](Graph& g) {
             // -7 / 2 gives -3 as integer division does in C++; rounding down would give -4.
             return divideShapes(shapeConstant(g.constant(floats({}, {0})), {-7, 7}), shapeConstant(g[0], {2, 2}));
         },
         {-3, 3},
         {-3, 3}},
        {"subtract shapes below zero",
         [](Graph& g) {
             return subtractShapes(shapeConstant(g.constant(floats({}, {0})), {1}), shapeConstant(g[0], {3}));
         },
         {-2},
         {-2}},
        {"broadcast.axes",
         [](Graph& g) {
             // The axes along which the second shape is stretched to the first. Aligned at the
             // end, {3, 1} has no axis 0, matches the 3 at axis 1 and has 1 against 2 at axis 2,
             // which leaves 0 and 2.
             return broadcastAxes(shapeConstant(g.constant(floats({}, {0})), {4, 3, 2}), shapeConstant(g[0], {3, 1}));
         },
         {0, 2},
         {0, 2}},
        {"concat",
         [](Graph& g) {
             // Joining along the last axis interleaves the inputs row by row: 1 | 3 4 | 7, then 2
             // | 5 6 | 8.
             return concat({k(g, {2, 1}, {1, 2}), k(g, {2, 2}, {3, 4, 5, 6}), k(g, {2, 1}, {7, 8})}, -1);
         },
         {2, 4},
         {1, 3, 4, 7, 2, 5, 6, 8}},
        {"gather rows",
         [](Graph& g) {
             return gather(k(g, {3, 2}, {1, 2, 3, 4, 5, 6}), g.constant(ints({2}, {2, 0})), 0);
         },
         {2, 2},
         {5, 6, 1, 2}},
        {"gather columns",
         [](Graph& g) {
             return gather(k(g, {2, 3}, {1, 2, 3, 4, 5, 6}), g.constant(ints({2}, {2, 0})), 1);
         },
         {2, 2},
         {3, 1, 6, 4}},
        {"gather one index per element",
         [](Graph& g) {
             std::vector<float> v(24);
             for (int i = 0; i < 24; ++i)
                 v[i] = static_cast<float>(i);
             // Instead of one index per row, each block has 8 indices for its 2 x 4 outputs. An
             // output at column l reads row index of its own block in that column: the first index
             // 2 gives 2 * 4 + 0 = 8, and the index 2 at column 1 in the last row gives 12 + 8 + 1
             // = 21.
             return gather(k(g, {2, 3, 4}, v),
                           g.constant(ints({2, 8}, {2, 0, 1, 1, 0, 0, 2, 2, 1, 1, 1, 1, 0, 2, 0, 2})), 1);
         },
         {2, 2, 4},
         {8, 1, 6, 7, 0, 1, 10, 11, 16, 17, 18, 19, 12, 21, 14, 23}},
        {"slice",
         [](Graph& g) {
             std::vector<float> v(20);
             for (int i = 0; i < 20; ++i)
                 v[i] = static_cast<float>(i);
             // A begin of -2 with an end of 0 means the last two columns. Rows 1 and 2 of the 4 x
             // 5 ramp therefore give 5 + 3 = 8 and 9, then 13 and 14.
             return slice(k(g, {4, 5}, v), std::vector<int>{1, -2}, std::vector<int>{3, 0});
         },
         {2, 2},
         {8, 9, 13, 14}},
        {"pad",
         [](Graph& g) {
             // One row is added before axis 0 and one column after axis 1. The empty Node as the
             // value pads with zeros.
             return pad(k(g, {2, 2}, {1, 2, 3, 4}), shapeConstant(g[0], {1, 0}), shapeConstant(g[0], {0, 1}), Node());
         },
         {3, 3},
         {0, 0, 0, 1, 2, 0, 3, 4, 0}},
        {"pad with a negative before counting from the output's end",
         [](Graph& g) {
             // The new length is 2 - 2 + 3 = 3, and the input starts 2 places before the end of
             // it, at index 1.
             return pad(k(g, {2}, {1, 2}), shapeConstant(g[0], {-2}), shapeConstant(g[0], {3}), Node());
         },
         {3},
         {0, 1, 2}},
        {"tile",
         [](Graph& g) {
             return tile(k(g, {1, 2}, {1, 2}), std::vector<int>{2, 3});
         },
         {2, 6},
         {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}},
        {"tile repeating each element along the last axis",
         [](Graph& g) {
             // The single column is repeated three times in each row, then the pair of rows is
             // repeated as a whole, not row by row.
             return tile(k(g, {2, 1}, {1, 2}), std::vector<int>{2, 3});
         },
         {4, 3},
         {1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 2, 2}},
        {"tile of one element",
         [](Graph& g) {
             return tile(k(g, {1, 1}, {7}), std::vector<int>{2, 2});
         },
         {2, 2},
         {7, 7, 7, 7}},
        {"pad on every side with a value",
         [](Graph& g) {
             return pad(k(g, {2, 2}, {1, 2, 3, 4}), shapeConstant(g[0], {1, 1}), shapeConstant(g[0], {1, 0}),
                        k(g, {}, {9}));
         },
         {4, 3},
         {9, 9, 9, 9, 1, 2, 9, 3, 4, 9, 9, 9}},
        {"transpose",
         [](Graph& g) {
             // 9 is not an axis of a matrix, and the result is still the plain exchange of rows
             // and columns: the second argument has no effect on an input of rank 2.
             return transpose(k(g, {2, 3}, {1, 2, 3, 4, 5, 6}), {9});
         },
         {3, 2},
         {1, 4, 2, 5, 3, 6}},
        {"cartesian",
         [](Graph& g) {
             // The first operand varies slowest, yet it stands second in each pair: (10, 1), (20,
             // 1), (10, 2), (20, 2).
             return cartesianProduct(k(g, {2}, {1, 2}), k(g, {2}, {10, 20}), true);
         },
         {2, 2, 2},
         {10, 1, 20, 1, 10, 2, 20, 2}},
        {"onesLike complex",
         [](Graph& g) {
             return onesLike(z(g, {1}, {{5, 5}}));
         },
         {1},
         {1, 0}},
    };
    for (Case const& c : cases)
        check(c);

    Graph graph;
    Node a = graph.placeholder({2, 3}, TypeCodes::FLOAT);
    Node b = graph.placeholder({3, 4}, TypeCodes::FLOAT);
    // An extent fixed only at run time leaves the size unknown, not a product of markers.
    EXPECT_EQ(size(a).dimensions(), Dimensions{6});
    // Multiplying the markers would give -1 * 3 = -3 here, and in the next check -1 * -1 = 1,
    // which would pass for a real element count.
    EXPECT_EQ(size(graph.placeholder({-1, 3}, TypeCodes::FLOAT)).dimensions(), Dimensions{-1});
    EXPECT_EQ(size(graph.placeholder({-1, -1}, TypeCodes::FLOAT)).dimensions(), Dimensions{-1});
    // The lambda delays the call until it stands inside EXPECT_THROW. It takes no graph, as the
    // rows use the nodes a and b captured by reference.
    struct Refusal {
        char const* what;
        std::function<Node()> build;
    };
    Refusal const refusals[] = {
        {"reshape count",
         [&] {
             // The target needs 8 elements and the input has 6. Fewer are accepted, as the rows
             // above show, but more are not.
             return reshape(a, std::vector<int>{4, 2});
         }},
        {"reshape of an extent 0 with one to infer",
         [&] {
             // The known extents multiply to 0, so the missing one cannot be found by division.
             return reshape(a, std::vector<int>{0, -1});
         }},
        {"gather index",
         [&] {
             return gather(graph.constant(floats({3}, {1, 2, 3})), graph.constant(ints({1}, {3})), 0);
         }},
        {"gather with fewer indices than the output",
         [&] {
             // Along axis 1 each output row takes 4 indices, one per column; the 3 given for each
             // block do not fill one.
             return gather(graph.constant(floats({2, 3, 4}, std::vector<float>(24))),
                           graph.constant(ints({2, 3}, {0, 0, 0, 0, 0, 0})), 1);
         }},
        {"slice outside",
         [&] {
             return slice(graph.constant(floats({2, 3}, std::vector<float>(6))), std::vector<int>{0, 0},
                          std::vector<int>{3, 3});
         }},
        {"concat extents",
         [&] {
             // Off the joined axis the extents must agree, and here axis 0 has 2 against 3.
             return concat({a, b}, 1);
         }},
        {"dot inner", [&] { return dot(a, a); }},
        {"transpose rank",
         [&] {
             return transpose(graph.placeholder({2, 3, 4}, TypeCodes::FLOAT), {0, 1, 2});
         }},
        {"cross without 3", [&] { return cross(b, b); }},
        {"pow short", [&] { return pow(a, graph.placeholder({2}, TypeCodes::FLOAT)); }},
        {"complex short", [&] { return complex(a, graph.placeholder({2}, TypeCodes::FLOAT)); }},
        {"pad outside",
         [&] {
             // The output would have 2 - 1 + 0 = 1 element, too few to hold the input's two.
             return pad(graph.constant(floats({2}, {1, 2})), shapeConstant(a, {-1}), shapeConstant(a, {0}), Node());
         }},
        // Rules that would read past a list or divide by zero.
        {"divide shapes by zero",
         [&] {
             return divideShapes(shapeConstant(a, {4, 6}), shapeConstant(a, {2, 0}));
         }},
        {"gather with a scalar index", [&] { return gather(a, graph.constant(ints({}, {1})), 1); }},
        {"gather per element, other extents off the axis",
         [&] {
             // The indices have 2 rows while the data has 3, so they cannot be matched up along
             // axis 0.
             return gather(graph.constant(floats({3, 4}, std::vector<float>(12))),
                           graph.constant(ints({2, 2}, {0, 1, 2, 3})), 1);
         }},
        {"fill with an empty value", [&] { return fill(shapeConstant(a, {2}), graph.constant(floats({0}, {}))); }},
        {"pad with an empty value",
         [&] {
             return pad(graph.constant(floats({2}, {1, 2})), shapeConstant(a, {1}), shapeConstant(a, {0}),
                        graph.constant(floats({0}, {})));
         }},
        {"eye of a scalar", [&] { return graph.perform("eye", {graph.constant(floats({}, {3}))}); }},
        {"dot of a scalar", [&] { return dot(graph.constant(floats({}, {2})), b); }},
    };
    for (Refusal const& r : refusals)
        EXPECT_THROW(r.build(), std::invalid_argument) << r.what;
    // Padding an empty tensor into one element gives the pad value (no element of X to take).
    Session session(graph);
    // The session already exists when this node is added, so running it also shows that a session
    // can run nodes built after it.
    Node padded = pad(graph.constant(floats({0}, {})), shapeConstant(a, {1}), shapeConstant(a, {0}),
                      graph.constant(floats({}, {5})));
    session.run({padded});
    EXPECT_EQ(elements(session.fetch(padded)), std::vector<float>{5});
}

TEST(ShapingAndSlicingOperations, StoredListsTheRulesWouldReadPastAreRefused) {
    // Stored graphs reach the rules by name with their own constants, past the builders'
    // normalisation: an axis or per-axis list the rule would read past is refused.
    Graph graph;
    Node a = graph.constant(floats({2, 3}, std::vector<float>(6)));
    Node b = graph.constant(floats({2, 2}, std::vector<float>(4)));
    // Makes the list constant that perform passes to the rule unchanged, without a builder
    // checking or wrapping its entries.
    auto list = [&](std::vector<int> values) { return shapeConstant(a, values); };
    Node one = graph.constant(ints({1}, {0}));
    struct Case {
        char const* what;
        char const* operation;
        std::vector<Node> inputs;
    };
    // The inputs are the raw arguments of each operation, with its lists after the data. For the
    // tensor of shape {2, 3} a per-axis list needs two entries, so a list of one is too short.
    Case const refused[] = {
        {"concat axis past the rank", "concat", {a, b, list({2})}},
        {"concat negative axis", "concat", {a, b, list({-1})}},
        {"concat without an axis", "concat", {a, b, list({})}},
        {"concat of a shorter operand", "concat", {a, graph.constant(floats({2}, {1, 2})), list({0})}},
        {"concat of a longer operand", "concat", {graph.constant(floats({2}, {1, 2})), a, list({0})}},
        {"cut indices axis past the rank", "concat.cut_indices", {list({2, 3}), list({2})}},
        {"gather axis past the rank", "gather", {a, one, list({2})}},
        {"pad before too short", "pad", {a, list({1}), list({0, 0}), graph.constant(floats({}, {0}))}},
        {"pad after too short", "pad", {a, list({0, 0}), list({1}), graph.constant(floats({}, {0}))}},
        {"slice begins too short", "slice", {a, list({0}), list({1, 1})}},
        {"slice ends too short", "slice", {a, list({0, 0}), list({1})}},
        {"tile repeats too short", "tile", {a, list({2})}},
        {"axes range without a step", "axes_range", {list({2, 3}), list({})}},
        {"insert without a position", "insert_dimension", {list({2, 3}), list({}), list({4})}},
        {"replace without a value", "replace_dimensions", {list({2, 3}), list({0}), list({})}},
    };
    for (Case const& c : refused)
        EXPECT_THROW(graph.perform(c.operation, c.inputs), std::invalid_argument) << c.what;
    // Longer lists leave every entry the rule reads inside them: the rule reads the leading ones.
    EXPECT_EQ(graph.perform("concat", {a, b, list({1, 7})}).dimensions(), (Dimensions{2, 5}));
    // The trailing 9s name an axis that the input does not have and are ignored: 2 + 1 + 0 rows
    // and 3 + 0 + 1 columns.
    EXPECT_EQ(graph.perform("pad", {a, list({1, 0, 9}), list({0, 1, 9}), graph.constant(floats({}, {0}))}).dimensions(),
              (Dimensions{3, 4}));
    EXPECT_EQ(graph.perform("slice", {a, list({0, 1, 5}), list({1, 3, 5})}).dimensions(), (Dimensions{1, 2}));
    EXPECT_EQ(graph.perform("tile", {a, list({2, 1, 4})}).dimensions(), (Dimensions{4, 3}));
    EXPECT_EQ(graph.perform("axes_range", {list({2, 3, 4}), list({2, 9})}).dimensions(), (Dimensions{0, 2}));
    // Inserts extent 4 at position 1 between 2 and 3; the second position and value are not read.
    EXPECT_EQ(graph.perform("insert_dimension", {list({2, 3}), list({1, 9}), list({4, 9})}).dimensions(),
              (Dimensions{2, 4, 3}));
    EXPECT_EQ(graph.perform("replace_dimensions", {list({2, 3}), list({0}), list({5, 9})}).dimensions(),
              (Dimensions{5, 3}));
}

// Repeats computed from an extent known only when the graph runs may be negative while it is
// built: the graph builds, and the run tiles by the repeats it then has.
TEST(ShapingAndSlicingOperations, TileRepeatsOfARunTimeExtentAreReadWhenItRuns) {
    Graph graph;
    Placeholder p(graph.placeholder({-1}, TypeCodes::FLOAT));
    Node x = graph.constant(floats({2}, {1, 2}));
    // While building this is -1 - 3 = -4. Fed 5 elements it becomes 2 repeats, and fed 1 element
    // it becomes -2, which the run refuses.
    Node repeats = subtractShapes(shape(p), shapeConstant(p, {3}));
    Node tiled = tile(x, repeats);
    Session session(graph);
    ASSERT_TRUE(session.feed(p, floats({5}, {0, 0, 0, 0, 0})));
    session.run({tiled});
    EXPECT_EQ(elements(session.fetch(tiled)), (std::vector<float>{1, 2, 1, 2}));
    ASSERT_TRUE(session.feed(p, floats({1}, {0})));
    EXPECT_THROW(session.run({tiled}), std::invalid_argument) << "a repeat still negative when it runs";
}

TEST(ShapingAndSlicingOperations, PaddingsAndBoundsOfARunTimeExtentAreReadWhenTheyRun) {
    // Paddings and bounds computed from a placeholder's extent are out of place while building
    // (here [-1 - 3] and [-1 - 5], wrapped); the run reads them from the fed extent.
    Graph graph;
    Placeholder p(graph.placeholder({-1}, TypeCodes::FLOAT));
    Placeholder x(graph.placeholder({3}, TypeCodes::FLOAT));
    Node zero = graph.constant(floats({}, {0}));
    // The amount to pad after x is the fed length of p less 3. Six elements give 3 zeros; two
    // elements give -1, which leaves 2 places for the 3 values of x.
    Node padded = pad(x, shapeConstant(x, {0}), subtractShapes(shape(p), shape(x)), zero);
    Placeholder four(graph.placeholder({4}, TypeCodes::FLOAT));
    // The begin is the fed length of p less 5, and the end stays 3. Six elements give the range
    // from 1 to 3; nine elements give a begin of 4, beyond that end.
    Node sliced = slice(four, subtractShapes(shape(p), shapeConstant(p, {5})), shapeConstant(p, {3}));
    Session session(graph);
    ASSERT_TRUE(session.feed(x, floats({3}, {1, 2, 3})));
    ASSERT_TRUE(session.feed(four, floats({4}, {0, 1, 2, 3})));
    ASSERT_TRUE(session.feed(p, floats({6}, std::vector<float>(6))));
    session.run({padded, sliced});
    EXPECT_EQ(elements(session.fetch(padded)), (std::vector<float>{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(elements(session.fetch(sliced)), (std::vector<float>{1, 2}));
    // Still out of place when they run: X's block past the padded end, a begin past the end.
    ASSERT_TRUE(session.feed(p, floats({2}, {0, 0})));
    EXPECT_THROW(session.run({padded}), std::invalid_argument);
    ASSERT_TRUE(session.feed(p, floats({9}, std::vector<float>(9))));
    EXPECT_THROW(session.run({sliced}), std::invalid_argument);
}

TEST(ShapingAndSlicingOperations, SliceCountsANegativeBeginFromTheEndOfItsAxis) {
    // Stored "slice" nodes reach the rule with bounds the builder left negative: the extent is
    // end - begin and a negative begin is an offset from the end of the axis.
    Graph graph;
    // In this ramp the element at row r and column c is 5 * r + c, which makes the expected blocks
    // easy to read off.
    std::vector<float> values(20);
    for (int i = 0; i < 20; ++i)
        values[i] = static_cast<float>(i);
    Node x = graph.constant(floats({4, 5}, values));
    auto list = [&](std::vector<int> v) { return shapeConstant(x, v); };
    struct Row {
        char const* what;
        std::vector<int> begins, ends;
        Dimensions dims;
        std::vector<float> expected;
    };
    // In the last row the extent of axis 0 is 0 - (-4) = 4, starting at 4 - 4 = 0, so all rows are
    // taken; column 4 alone gives 4, 9, 14 and 19.
    Row const rows[] = {
        {"positive", {1, 1}, {3, 4}, {2, 3}, {6, 7, 8, 11, 12, 13}},
        {"negative begin to an end of 0", {1, -2}, {3, 0}, {2, 2}, {8, 9, 13, 14}},
        {"negative begins and ends", {-4, -5}, {-2, -3}, {2, 2}, {0, 1, 5, 6}},
        {"a whole axis from its negative extent", {-4, 4}, {0, 5}, {4, 1}, {4, 9, 14, 19}},
    };
    for (Row const& r : rows) {
        Node out = graph.perform("slice", {x, list(r.begins), list(r.ends)});
        ASSERT_EQ(out.nodeKind(), NodeKind::Constant) << r.what;
        EXPECT_EQ(out.dimensions(), r.dims) << r.what;
        EXPECT_EQ(elements(out.value()), r.expected) << r.what;
    }
    // Bounds whose block would reach outside X are refused when the slice runs: at once for a
    // constant, when it is fed for a placeholder, whose build keeps them (bounds computed from
    // an extent fixed only at run time may be anything while building).
    Placeholder known(graph.placeholder({4, 5}, TypeCodes::FLOAT));
    // On the axis of length 4, a begin of -5 would start at -1. A begin of -2 with an end of 1
    // asks for 3 rows from row 2, one more than there are. The empty lists are the result fields,
    // which are not used here.
    Row const refused[] = {
        {"negative begin before the start", {-5, 0}, {-3, 1}, {}, {}},
        {"negative begin, end past the axis", {-2, 0}, {1, 1}, {}, {}},
        {"end past the axis", {0, 0}, {3, 6}, {}, {}},
        {"end before begin", {3, 0}, {1, 1}, {}, {}},
    };
    for (Row const& r : refused) {
        EXPECT_THROW(graph.perform("slice", {x, list(r.begins), list(r.ends)}), std::invalid_argument) << r.what;
        Node fed = graph.perform("slice", {known, list(r.begins), list(r.ends)});
        Session run(graph);
        ASSERT_TRUE(run.feed(known, floats({4, 5}, values)));
        EXPECT_THROW(run.run({fed}), std::invalid_argument) << r.what;
    }
    // Refused while building for the placeholder as well. 0 minus the lowest int does not fit in
    // an int, so the extent cannot be worked out by plain subtraction. Node(known) gives both
    // entries the same type, which the braced list needs.
    for (Node const& from : {x, Node(known)})
        EXPECT_THROW(graph.perform("slice", {from, list({std::numeric_limits<int>::min(), 0}), list({0, 1})}),
                     std::invalid_argument)
            << "begin below any axis";
    // No axis is long enough for that begin, whatever the extent fixed at run time.
    EXPECT_THROW(graph.perform("slice", {graph.placeholder({-1}, TypeCodes::FLOAT),
                                         list({std::numeric_limits<int>::min()}), list({0})}),
                 std::invalid_argument);

    // The builder's wrapping can leave a begin negative; the block copy then wraps it.
    Node four = graph.constant(floats({4}, {0, 1, 2, 3}));
    // The builder adds the extent 4 to both bounds, leaving -2 and 0. The rule then takes 0 - (-2)
    // = 2 elements starting at 4 - 2 = 2.
    Node lastTwo = slice(four, std::vector<int>{-6}, std::vector<int>{-4});
    EXPECT_EQ(lastTwo.dimensions(), Dimensions{2});
    EXPECT_EQ(elements(lastTwo.value()), (std::vector<float>{2, 3}));

    // While building, an unknown extent leaves the bounds at -1 and the extent unknown; the run
    // wraps them against the fed extent: from the last element to the end.
    Placeholder p(graph.placeholder({-1}, TypeCodes::FLOAT));
    Node last = slice(p, std::vector<int>{-1}, std::vector<int>{0});
    EXPECT_EQ(last.dimensions(), Dimensions{-1});
    // Given straight to the rule, the bounds already fix the extent at 0 - (-2) = 2, though the
    // length of p is unknown; only the starting point waits for the fed value.
    Node stored = graph.perform("slice", {p, list({-2}), list({0})});
    EXPECT_EQ(stored.dimensions(), Dimensions{2});
    Session session(graph);
    ASSERT_TRUE(session.feed(p, floats({4}, {0, 1, 2, 3})));
    session.run({last, stored});
    EXPECT_EQ(elements(session.fetch(last)), std::vector<float>{3});
    EXPECT_EQ(elements(session.fetch(stored)), (std::vector<float>{2, 3}));
    // A fed extent too short for the negative begin would read before the start.
    ASSERT_TRUE(session.feed(p, floats({1}, {0})));
    EXPECT_THROW(session.run({stored}), std::invalid_argument);
}

TEST(ShapingAndSlicingOperations, ReshapeToAShapeFixedWhenTheGraphRuns) {
    // The target is computed from an extent unknown while building: the build keeps its
    // placeholder entries (here [-1 - 1, 3]) and the run fixes them.
    Graph graph;
    Placeholder p(graph.placeholder({-1, 3}, TypeCodes::FLOAT));
    Node fewerRows = reshape(p, subtractShapes(shape(p), shapeConstant(p, {1, 0})));
    EXPECT_EQ(fewerRows.dimensions(), (Dimensions{-2, 3}));
    // Subtracting -1 adds a row: a fed 3 x 3 input asks for 4 x 3 = 12 elements where 9 exist. The
    // build accepts it, as the row count is not known yet.
    Node moreRows = reshape(p, subtractShapes(shape(p), shapeConstant(p, {-1, 0})));
    Session session(graph);
    ASSERT_TRUE(session.feed(p, floats({3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9})));
    session.run({fewerRows});
    EXPECT_EQ(session.fetch(fewerRows).dimensions(), (Dimensions{2, 3}));
    EXPECT_EQ(elements(session.fetch(fewerRows)), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // At run time the rule is exact: more rows than the input holds are refused.
    EXPECT_THROW(session.run({moreRows}), std::invalid_argument);
    Placeholder q(graph.placeholder({-1}, TypeCodes::FLOAT));
    // Fed two elements the target is 2 - 4 = -2. Only -1 asks for an inferred extent when the
    // graph runs; other negative entries are errors.
    Node negative = reshape(q, subtractShapes(shape(q), shapeConstant(q, {4})));
    ASSERT_TRUE(session.feed(q, floats({2}, {1, 2})));
    EXPECT_THROW(session.run({negative}), std::invalid_argument);
    // A shape value may hold -1 when the graph runs: reshape infers that entry.
    Placeholder r(graph.placeholder({-1, 3, 4}, TypeCodes::FLOAT));
    // The middle extent is replaced by -1, so the run sees {2, -1, 4} and infers 24 / (2 * 4) = 3.
    Node inferred = reshape(r, replaceDimensions(shape(r), shapeConstant(r, {1}), -1));
    ASSERT_TRUE(session.feed(r, floats({2, 3, 4}, std::vector<float>(24, 1.0f))));
    session.run({inferred});
    EXPECT_EQ(session.fetch(inferred).dimensions(), (Dimensions{2, 3, 4}));
}

TEST(TensorMathOperations, ProductsAgainstEigen) {
    struct Shape {
        std::vector<int> a, b;
        Dimensions out;
        bool adjointA, adjointB;
    };
    // Leading axes of the first operand act as further rows, as with {5, 2, 3} against {3, 4}.
    // With an adjoint flag the operand is transposed first, so {3, 2} acts as 2 x 3.
    Shape const shapes[] = {
        {{2, 3}, {3}, {2}, false, false},
        {{2, 3}, {3, 4}, {2, 4}, false, false},
        {{5, 2, 3}, {3, 4}, {5, 2, 4}, false, false},
        {{3, 2}, {3, 4}, {2, 4}, true, false},
        {{3, 2}, {3}, {2}, true, false},
        {{2, 3}, {4, 3}, {2, 4}, false, true},
    };
    for (Shape const& sh : shapes) {
        Graph graph(3);
        auto fillOf = [](std::vector<int> const& d, float seed) {
            std::int64_t n = 1;
            for (int x : d)
                n *= x;
            std::vector<float> v(n);
            for (std::int64_t i = 0; i < n; ++i)
                v[i] = std::sin(seed * (i + 1));
            return v;
        };
        std::vector<float> av = fillOf(sh.a, 0.7f), bv = fillOf(sh.b, 1.3f);
        Node out = dot(graph.constant(floats(sh.a, av)), graph.constant(floats(sh.b, bv)), sh.adjointA, sh.adjointB);
        ASSERT_EQ(out.dimensions(), sh.out);
        using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
        // The last extent gives the columns and everything before it folds into rows: {5, 2, 3}
        // becomes 10 x 3. The second operand is split at its first extent instead, so a vector of
        // 3 becomes a 3 x 1 column.
        int ka = sh.a.back();
        Eigen::Map<Matrix const> A(av.data(), static_cast<int>(av.size()) / ka, ka);
        int kb = sh.b[0];
        Eigen::Map<Matrix const> B(bv.data(), kb, static_cast<int>(bv.size()) / kb);
        // The three products are different Eigen expression types; wrapping each in Matrix
        // evaluates it and gives the conditional one common type.
        Matrix expected = sh.adjointA   ? Matrix(A.transpose() * B)
                          : sh.adjointB ? Matrix(A * Eigen::Map<Matrix const>(bv.data(), sh.b[0], sh.b[1]).transpose())
                                        : Matrix(A * B);
        std::vector<float> got = elements(out.value());
        ASSERT_EQ(got.size(), static_cast<std::size_t>(expected.size()));
        // The tolerance is 1e-5 in absolute terms for values up to 1 and relative above that,
        // since the two sides may add their products in different orders.
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], expected.data()[i], 1e-5f * std::max(1.0f, std::fabs(expected.data()[i])));
    }
}

TEST(RandomOperations, StreamsFollowTheSeed) {
    // Builds a new graph and session from the seed, runs the node twice and returns the first
    // draw. It uses EXPECT checks because ASSERT would need a function returning void.
    auto draw = [](unsigned seed, char const* which) {
        Graph graph(seed);
        Node a = graph.constant(floats({}, {2}));
        Node b = graph.constant(floats({}, {5}));
        std::string name = which;
        Node r = name == "uniform" ? graph.uniform({1000}, a, b)
                 : name == "normal"
                     ? graph.normal({1000}, graph.constant(floats({}, {0})), graph.constant(floats({}, {1})))
                     : graph.truncatedNormal({1000}, graph.constant(floats({}, {0})), graph.constant(floats({}, {1})));
        EXPECT_EQ(r.nodeKind(), NodeKind::Operation) << "random nodes are never folded";
        Session session(graph);
        session.run({r});
        std::vector<float> first = elements(session.fetch(r));
        session.run({r});
        std::vector<float> second = elements(session.fetch(r));
        EXPECT_NE(first, second) << "every run draws anew";
        return first;
    };
    for (char const* which : {"uniform", "normal", "truncated_normal"}) {
        // The same seed in a new session must repeat the stream exactly, and a neighbouring seed
        // must not.
        std::vector<float> a = draw(9, which);
        EXPECT_EQ(a, draw(9, which)) << which;
        EXPECT_NE(a, draw(10, which)) << which;
        // Uniform draws stay within the bounds 2 and 5. Truncated ones stay within two deviations
        // of the mean, here -2 to 2. The plain normal has no bound to check.
        for (float v : a) {
            if (std::string(which) == "uniform") {
                ASSERT_TRUE(v >= 2 && v <= 5) << v;
            }
            if (std::string(which) == "truncated_normal") {
                ASSERT_TRUE(v >= -2 && v <= 2) << v;
            }
        }
    }
    {
        // A negative deviation mirrors the draws and keeps the two-deviation window.
        Graph mirrored(4);
        // With mean 3 and deviation -0.5 the window is 3 - 1 to 3 + 1.
        Node t =
            mirrored.truncatedNormal({200}, mirrored.constant(floats({}, {3})), mirrored.constant(floats({}, {-0.5f})));
        Session session(mirrored);
        session.run({t});
        for (float v : elements(session.fetch(t)))
            ASSERT_TRUE(v >= 2 && v <= 4) << v;
    }
    Graph graph(1);
    Node r = graph.normal({0, 3}, graph.constant(floats({}, {1})), graph.constant(floats({}, {0})));
    Session session(graph);
    // A copy, not a reference, so it still holds the state from before the run.
    XorshiftRng before = session.getRandom().engine();
    session.run({r});
    EXPECT_EQ(session.getRandom().engine().w, before.w) << "no elements, no draws";

    // A parameter without an element has no first element to read: the node is refused.
    Graph empty(1);
    Node none = empty.constant(floats({0}, {}));
    Node one = empty.constant(floats({}, {1}));
    // Puts the empty tensor in the first parameter of one distribution and in the second of the
    // other, so both positions are covered.
    for (int side : {1, 2}) {
        // Caught by hand instead of with EXPECT_THROW so that the message can be examined as well
        // as the type.
        try {
            (void)(side == 1 ? empty.uniform({3}, none, one) : empty.truncatedNormal({3}, one, none));
            ADD_FAILURE() << "no refusal for parameter " << side;
        } catch (std::invalid_argument const& e) {
            EXPECT_NE(std::string(e.what()).find("a parameter has no element"), std::string::npos) << e.what();
        }
    }
}

// Graphs run inside per-face tasks, several at once: products large enough for the BLAS
// to pack them into its work buffers come out as they do on one thread.
TEST(Operations, DotOnSeveralThreadsAtOnceMatchesTheOneThreadProduct) {
    constexpr int SIDE = 192, THREADS = 6, ROUNDS = 200;
    std::vector<float> av(SIDE * SIDE), bv(SIDE * SIDE);
    for (std::size_t i = 0; i < av.size(); ++i) {
        av[i] = std::sin(0.7f * static_cast<float>(i + 1));
        bv[i] = std::sin(1.3f * static_cast<float>(i + 1));
    }
    // Each call builds its own graph, so the threads share only the two input vectors and the
    // expected result, which they read and do not change.
    auto product = [&] {
        Graph graph(3);
        return elements(
            dot(graph.constant(floats({SIDE, SIDE}, av)), graph.constant(floats({SIDE, SIDE}, bv))).value());
    };
    // Worked out before the threads start, as the reference for all of them.
    const std::vector<float> expected = product();
    // One counter per thread, so no two threads write to the same element. The elements are ints
    // because the packed bits of a vector<bool> share memory between neighbours.
    std::vector<int> wrong(THREADS, 0);
    std::vector<std::thread> threads;
    // The thread number is captured by value, since the loop goes on changing t while the thread
    // runs. Results are compared exactly, so even a change in rounding counts as a wrong round.
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round)
                wrong[static_cast<std::size_t>(t)] += product() == expected ? 0 : 1;
        });
    // The counters may be read only after all threads have finished; destroying a thread that was
    // not joined would also end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t << " of " << ROUNDS << " rounds";
}

}  // namespace
}  // namespace BV::CG
