#include "dnn/SequenceNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/NodeHarness.h"

namespace dnn {
namespace {

using namespace dnn::testing;
using Layer = protobuf_dnn::LayerParameter;

Layer rnnLayer(int H, int D, const std::vector<float>& wih, const std::vector<float>& whh,
               const std::vector<float>& bias, bool relu) {
    Layer l;
    l.set_type("rnn");
    l.set_num_output(static_cast<std::uint32_t>(H));
    if (relu)
        l.set_activation(Layer::RELU);
    auto* a = l.add_blobs();
    setDims(a, 1, 1, H, D);
    packHalves(a, wih);
    packHalves(l.add_blobs(), whh);
    if (!bias.empty()) {
        auto* b = l.add_blobs();
        setDims(b, 1, H, 1, 1);
        packHalves(b, bias);
    }
    return l;
}

std::vector<double> rnnReference(const std::vector<float>& x, const std::vector<float>& h0,
                                 const std::vector<float>& wih, const std::vector<float>& whh,
                                 const std::vector<float>& bias, int T, int B, int D, int H, bool relu) {
    std::vector<double> out, h(h0.begin(), h0.end());
    for (int t = 0; t < T; ++t) {
        std::vector<double> next(static_cast<std::size_t>(B * H));
        for (int b = 0; b < B; ++b)
            for (int j = 0; j < H; ++j) {
                double s = bias.empty() ? 0.0 : bias[static_cast<std::size_t>(j)];
                for (int d = 0; d < D; ++d)
                    s += double(x[static_cast<std::size_t>((t * B + b) * D + d)]) *
                         wih[static_cast<std::size_t>(j * D + d)];
                for (int k = 0; k < H; ++k)
                    s += h[static_cast<std::size_t>(b * H + k)] * whh[static_cast<std::size_t>(j * H + k)];
                next[static_cast<std::size_t>(b * H + j)] = relu ? std::max(0.0, s) : std::tanh(s);
            }
        h = next;
        out.insert(out.end(), h.begin(), h.end());
    }
    return out;
}

TEST(RNNNodeTest, StepsMatchTheReference) {
    struct Case {
        int T, B, D, H;
        bool relu, bias;
    };
    for (const Case t : {Case{3, 1, 4, 5, false, true}, Case{4, 3, 2, 6, true, true}, Case{2, 2, 3, 3, false, false}}) {
        SCOPED_TRACE(t.B * 10 + t.relu);
        NodeHarness h;
        const auto wih = seededValues(static_cast<std::size_t>(t.H * t.D), 51);
        auto whh = seededValues(static_cast<std::size_t>(t.H * t.H), 52);
        for (auto& w : whh)
            w *= 0.25f;
        const auto bias = t.bias ? seededValues(static_cast<std::size_t>(t.H), 53) : std::vector<float>{};
        auto node = h.build(rnnLayer(t.H, t.D, wih, whh, bias, t.relu));
        const auto x = seededValues(static_cast<std::size_t>(t.T * t.B * t.D), 54);
        const auto h0 = seededValues(static_cast<std::size_t>(t.B * t.H), 55);
        const auto out =
            h.run(*node, {floatBuffer(Dimensions{t.T, t.B, t.D, 1}, x), floatBuffer(Dimensions{t.B, t.H}, h0)}).at(0);
        expectDims(*out, Dimensions{t.T, t.B, t.H, 1});
        expectNear(rnnReference(x, h0, wih, whh, bias, t.T, t.B, t.D, t.H, t.relu), *out, 1e-5);
    }
    // Identity recurrence with ReLU and no input weight: (1, -1) stays (1, 0).
    NodeHarness h;
    auto identity = h.build(rnnLayer(2, 1, {0, 0}, {1, 0, 0, 1}, {}, true));
    const auto out =
        h.run(*identity, {floatBuffer(Dimensions{3, 1, 1, 1}, {5, 6, 7}), floatBuffer(Dimensions{1, 2}, {1, -1})})
            .at(0);
    EXPECT_EQ(valuesOf(*out), (std::vector<float>{1, 0, 1, 0, 1, 0}));
}

TEST(RNNNodeTest, IntegerBiasIsDequantisedAndBadInputsAreRefused) {
    NodeHarness h;
    Layer l = rnnLayer(2, 1, {1, 1}, {0, 0, 0, 0}, {}, true);
    setIntBias(l.add_blobs(), {4, -8}, 0.25f);
    auto node = h.build(l);
    const auto out =
        h.run(*node, {floatBuffer(Dimensions{1, 1, 1, 1}, {2}), floatBuffer(Dimensions{1, 2}, {0, 0})}).at(0);
    EXPECT_EQ(valuesOf(*out), (std::vector<float>{3, 0}));
    EXPECT_THROW(h.run(*node, {floatBuffer(Dimensions{1, 1, 1, 1}, {2})}), std::runtime_error);
    EXPECT_THROW(h.run(*node, {floatBuffer(Dimensions{1, 1, 2, 1}, {2, 3}), floatBuffer(Dimensions{1, 2}, {0, 0})}),
                 std::runtime_error);
    Layer ragged = rnnLayer(2, 1, {1, 1, 1}, {0, 0, 0, 0}, {}, true);
    ragged.mutable_blobs(0)->set_width(3);
    EXPECT_THROW(h.build(ragged), std::runtime_error);
}

Layer embeddingLayer(int E, int V, const std::vector<float>& table) {
    Layer l;
    l.set_type("embedding");
    l.set_num_output(static_cast<std::uint32_t>(E));
    auto* b = l.add_blobs();
    setDims(b, 1, 1, E, V);
    for (float v : table)
        b->add_data(v);
    return l;
}

TEST(EmbeddingNodeTest, RowsOfTheTableAndRefusedIds) {
    NodeHarness h;
    auto node = h.build(embeddingLayer(2, 3, {1, 2, 3, 4, 5, 6}));
    const auto out = h.runOne(*node, floatBuffer(Dimensions{1, 4, 1, 1}, {0, 2, 1.9f, -0.5f}));
    expectDims(*out, Dimensions{1, 4, 2, 1});
    EXPECT_EQ(valuesOf(*out), (std::vector<float>{1, 4, 3, 6, 2, 5, 1, 4}));
    EXPECT_EQ(thrownMessage([&] {
                  h.runOne(*node, floatBuffer(Dimensions{1, 5, 2, 1}, std::vector<float>(10)));
              }),
              "EmbeddingNode:: size of input dimension must be 1 at index 2 and 3!");
    // Ids come from the input: past the table, negative or NaN they are refused.
    for (const float id : {3.0f, -1.0f, 1e9f, NAN})
        EXPECT_THROW(h.runOne(*node, floatBuffer(Dimensions{1, 1, 1, 1}, {id})), std::runtime_error) << id;
    EXPECT_THROW(h.build(embeddingLayer(4, 1, {1, 2, 3})), std::runtime_error);
}

}  // namespace
}  // namespace dnn
