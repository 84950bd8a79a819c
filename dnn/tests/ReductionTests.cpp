/*
 * Checks the reduce node and the argmax and argmin nodes in both layouts. Reductions are compared
 * with a brute-force loop that works in NHWC order and is reordered for planar runs, while the
 * index searches use small hand-worked tables. Both groups also pin what is refused, such as
 * missing channels, 8-bit codes and inputs without four dimensions. The search is exercised
 * through nodes and also directly through its operation objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dnn/ArgmaxNode.h"
#include "dnn/ReduceNode.h"
#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/NodeHarness.h"

namespace dnn {
namespace {

using namespace dnn::testing;
using Layer = protobuf_dnn::LayerParameter;

// Takes plain integers so that a test can loop over the enum values; the casts do no checking, so
// the caller must pass numbers that the enums define.
Layer reduceLayer(int op, int axis) {
    Layer l;
    l.set_type("reduce");
    l.set_reduction_operation(static_cast<Layer::ReductionOp>(op));
    l.set_reduction_axis(static_cast<Layer::ReductionAxis>(axis));
    return l;
}

// Every axis group and mode in both layouts against a double loop over (n, h, w, c).
TEST(ReduceNodeTest, EveryAxisAndModeMatchesTheReference) {
    const int N = 2, H = 3, W = 4, C = 5;
    const auto x = seededValues(static_cast<std::size_t>(N * H * W * C), 21);
    // Reads the NHWC source whatever layout the node is given. Channel varies fastest, so a step
    // of one row skips W x C = 20 values.
    const auto at = [&](int n, int y, int w, int c) {
        return double(x[static_cast<std::size_t>(((n * H + y) * W + w) * C + c)]);
    };
    // Which of n, h, w, c each axis group reduces.
    const bool reduced[4][4] = {{false, true, true, true},
                                {false, false, false, true},
                                {false, true, true, false},
                                {true, false, false, false}};
    for (int axis = 0; axis < 4; ++axis)
        for (int op = 0; op < 4; ++op)
            for (const bool nchw : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "axis " << axis << " op " << op << " nchw " << nchw);
                NodeHarness h;
                auto node = h.build(reduceLayer(op, axis));
                const auto input = nchw ? floatBuffer(Dimensions{N, C, H, W}, nhwcToNchw(x, N, H, W, C), Buffer::NCHW)
                                        : floatBuffer(Dimensions{N, H, W, C}, x);
                const auto* r = reduced[axis];
                // A reduced dimension stays in the output with extent 1, so results keep four
                // dimensions.
                const int oN = r[0] ? 1 : N, oH = r[1] ? 1 : H, oW = r[2] ? 1 : W, oC = r[3] ? 1 : C;
                std::vector<double> expected;
                for (int n = 0; n < oN; ++n)
                    for (int y = 0; y < oH; ++y)
                        for (int w = 0; w < oW; ++w)
                            for (int c = 0; c < oC; ++c) {
                                // The starting extremes lie beyond the range of float, so the
                                // first value read replaces them.
                                double sum = 0, best = op == 2 ? -1e300 : 1e300;
                                int count = 0;
                                for (int a = 0; a < (r[0] ? N : 1); ++a)
                                    for (int b = 0; b < (r[1] ? H : 1); ++b)
                                        for (int d = 0; d < (r[2] ? W : 1); ++d)
                                            for (int e = 0; e < (r[3] ? C : 1); ++e) {
                                                // For each dimension, one of the two indices is
                                                // always 0: a reduced one has a single output
                                                // position, and a kept one has a single step in the
                                                // inner loop.
                                                const double v = at(n + a, y + b, w + d, c + e);
                                                sum += v;
                                                best = op == 2 ? std::max(best, v) : std::min(best, v);
                                                ++count;
                                            }
                                // The average divides by the number of values visited. For the
                                // first axis group that is 3 x 4 x 5 = 60.
                                expected.push_back(op == 0 ? sum : op == 1 ? sum / count : best);
                            }
                const auto out = h.runOne(*node, input);
                EXPECT_EQ(out->format, input->format);
                if (nchw) {
                    expectDims(*out, Dimensions{oN, oC, oH, oW});
                    // The expectations were gathered in NHWC order, so they are reordered with the
                    // output's extents, not the input's.
                    const auto want = nhwcToNchw(std::vector<float>(expected.begin(), expected.end()), oN, oH, oW, oC);
                    expectNear(std::vector<double>(want.begin(), want.end()), *out, 1e-5);
                } else {
                    expectDims(*out, Dimensions{oN, oH, oW, oC});
                    expectNear(expected, *out, 1e-5);
                }
            }
}

TEST(ReduceNodeTest, RefusalsAndTheDefaultSum) {
    NodeHarness h;
    EXPECT_EQ(thrownMessage([] { NodeHarness().build(reduceLayer(Layer::ARGMAX_REDUCTION, 0)); }),
              "new_reducenode_from_proto: Couldn't find a factory fuction for reduce node using reduction method "
              "other than sum, average, max and min");
    Layer plain;
    plain.set_type("reduce");
    // Neither operation nor axis is set, so the result 10 = 1 + 2 + 3 + 4 shows that the default
    // is a sum that takes in both width and channels.
    auto sum = h.build(plain);
    BufferList outs(3);
    sum->run({floatBuffer(Dimensions{1, 1, 2, 2}, {1, 2, 3, 4})}, &outs);
    // The three entries given to run must have become one, and the test stops here otherwise
    // because outs[0] is read next.
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(valuesOf(*outs[0]), (std::vector<float>{10}));
    // An empty extent has no mean, maximum or minimum; its sum is 0.
    auto mean = h.build(reduceLayer(Layer::AVG_REDUCTION, Layer::C));
    EXPECT_THROW(h.runOne(*mean, floatBuffer(Dimensions{1, 2, 2, 0}, {})), std::runtime_error);
    // The last two inputs are 8-bit codes and a two-dimensional buffer. Both are refused when run,
    // since the layer alone does not reveal them.
    EXPECT_THROW(h.runOne(*sum, codeBuffer(Dimensions{1, 1, 1, 2}, {1, 2}, 1.0f, 0)), std::runtime_error);
    EXPECT_THROW(h.runOne(*sum, floatBuffer(Dimensions{2, 2}, {1, 2, 3, 4})), std::runtime_error);
}

TEST(ArgmaxNodeTest, IndicesOfExtremesInBothLayouts) {
    struct Case {
        const char* type;
        Dimensions dims;
        Buffer::BufferFormat format;
        std::vector<float> input;
        Dimensions outDims;
        std::vector<float> expected;
    };
    // Ties go to the lowest index: the pixel {1, 5, 5} gives argmax 1 and not 2, and a single
    // channel gives 0. In the NCHW rows the candidates for a position lie two values apart, so
    // column 0 compares 1, 5 and 5, and column 1 compares 9, 2 and 3. Indices come back as floats,
    // and the channel extent becomes 1.
    const Case cases[] = {
        {"argmax", Dimensions{1, 1, 2, 3}, Buffer::NHWC, {1, 5, 5, 9, 2, 3}, Dimensions{1, 1, 2, 1}, {1, 0}},
        {"argmin", Dimensions{1, 1, 2, 3}, Buffer::NHWC, {1, 5, 5, 9, 2, 3}, Dimensions{1, 1, 2, 1}, {0, 1}},
        {"argmax", Dimensions{1, 3, 1, 2}, Buffer::NCHW, {1, 9, 5, 2, 5, 3}, Dimensions{1, 1, 1, 2}, {1, 0}},
        {"argmin", Dimensions{1, 3, 1, 2}, Buffer::NCHW, {1, 9, 5, 2, 5, 3}, Dimensions{1, 1, 1, 2}, {0, 1}},
        {"argmax", Dimensions{2, 1, 1, 2}, Buffer::NHWC, {3, 4, 9, 1}, Dimensions{2, 1, 1, 1}, {1, 0}},
        {"argmin", Dimensions{1, 1, 3, 1}, Buffer::NHWC, {3, 4, 9}, Dimensions{1, 1, 3, 1}, {0, 0, 0}},
        // An empty batch writes nothing into an empty output.
        {"argmax", Dimensions{0, 1, 2, 3}, Buffer::NHWC, {}, Dimensions{0, 1, 2, 1}, {}},
        {"argmin", Dimensions{0, 3, 1, 2}, Buffer::NCHW, {}, Dimensions{0, 1, 1, 2}, {}},
    };
    for (const Case& t : cases) {
        NodeHarness h;
        Layer l;
        l.set_type(t.type);
        auto node = h.build(l);
        const auto out = h.runOne(*node, floatBuffer(t.dims, t.input, t.format));
        expectDims(*out, t.outDims);
        EXPECT_EQ(valuesOf(*out), t.expected) << t.type;
        EXPECT_EQ(out->format, t.format);
        // The fifth letter tells the two type names apart: 'a' in argmax, 'i' in argmin.
        EXPECT_EQ(node->kindName, t.type[4] == 'a' ? "Argmax" : "Argmin");
    }
    // The op values run the search themselves, taking the axis from the layout.
    const auto nchw = floatBuffer(Dimensions{1, 3, 1, 2}, {1, 9, 5, 2, 5, 3}, Buffer::NCHW);
    Buffer found(Dimensions{1, 1, 1, 2}, DataType::FLOAT);
    // The caller supplies the output with its final dimensions here. The same buffer serves both
    // calls, so the second must overwrite what the first left.
    BufferArgmaxOp{}(nchw.get(), &found);
    EXPECT_EQ(valuesOf(found), (std::vector<float>{1, 0}));
    BufferArgminOp{}(nchw.get(), &found);
    EXPECT_EQ(valuesOf(found), (std::vector<float>{0, 1}));
    NodeHarness h;
    Layer l;
    l.set_type("argmax");
    auto node = h.build(l);
    // Zero channels leave nothing to choose from and are refused, unlike an empty batch, which has
    // no positions to answer for.
    EXPECT_THROW(h.runOne(*node, floatBuffer(Dimensions{1, 1, 2, 0}, {})), std::runtime_error);
    EXPECT_THROW(h.runOne(*node, floatBuffer(Dimensions{1, 2}, {1, 2})), std::runtime_error);
    EXPECT_THROW(h.runOne(*node, codeBuffer(Dimensions{1, 1, 1, 2}, {1, 2}, 1.0f, 0)), std::runtime_error);
}

}  // namespace
}  // namespace dnn
