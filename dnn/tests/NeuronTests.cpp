/*
 * Builds inner-product nodes from hand-made layer messages, runs them on small buffers and checks
 * the outputs against products worked out in plain loops. A layer message goes through
 * new_node_from_proto, the resulting node is given a workspace, and only then is it run. The tests
 * keep one node across runs whose layout, H/W/C split or zero point changes, so anything a node
 * carries over from one run must not leak into the next. Float results are compared closely, while
 * quantised ones may be one code off.
 */
#include "dnn/NeuronNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "dnn/NodeFactory.h"
#include "dnn/Workspace.h"
#include "dnn/tests/ModelWriter.h"

namespace dnn {
namespace {

using namespace dnn::testing;

// (O, C, H, W) weights stored in channel, row, column order.
std::unique_ptr<BaseNode> floatFc(int O, int C, int H, int W, const std::vector<float>& w, const std::vector<float>& b,
                                  const std::shared_ptr<Workspace>& ws) {
    // Blob order carries the meaning: blob 0 holds the weights and blob 1 the O biases. w needs O
    // * C * H * W values, with the row of output o starting at o * C * H * W.
    protobuf_dnn::LayerParameter l;
    l.set_type("innerproduct");
    l.set_name("fc");
    l.set_num_output(static_cast<std::uint32_t>(O));
    auto* wb = l.add_blobs();
    setDims(wb, O, C, H, W);
    packHalves(wb, w);
    auto* bb = l.add_blobs();
    setDims(bb, 1, O, 1, 1);
    packHalves(bb, b);
    std::unique_ptr<BaseNode> node(new_node_from_proto(l, ws));
    // The workspace is handed over twice, to the factory and to the node's own member, and both
    // must happen before the first run.
    node->workspace = ws;
    return node;
}

TEST(NeuronNodeTest, FloatProductInBothLayoutsAndTheInputKeepsItsShape) {
    auto ws = std::make_shared<Workspace>();
    const int O = 3, C = 4;
    const auto w = seededValues(O * C, 41), b = seededValues(O, 42);
    auto node = floatFc(O, C, 1, 1, w, b, ws);
    std::vector<float> x = seededValues(2 * C, 43);
    // One set of values serves both layouts because H and W are 1: channel k of sample n sits at n
    // * C + k either way. For n = 1 and k = 2 that is index 6.
    for (const auto format : {Buffer::NCHW, Buffer::NHWC}) {
        auto in = std::make_shared<Buffer>(format == Buffer::NCHW ? Dimensions{2, C, 1, 1} : Dimensions{2, 1, 1, C},
                                           x.data(), true);
        in->format = format;
        // A copy, not a reference: flattening the samples inside run must not show up in the
        // caller's buffer.
        const Dimensions before = in->dims;
        BufferList out;
        node->run({in}, &out);
        EXPECT_EQ(in->dims, before);
        EXPECT_EQ(out[0]->dims, format == Buffer::NCHW ? (Dimensions{2, O, 1, 1}) : (Dimensions{2, 1, 1, O}));
        for (int n = 0; n < 2; ++n)
            for (int o = 0; o < O; ++o) {
                double sum = b[static_cast<std::size_t>(o)];
                for (int k = 0; k < C; ++k)
                    sum += double(x[static_cast<std::size_t>(n * C + k)]) * w[static_cast<std::size_t>(o * C + k)];
                EXPECT_NEAR(out[0]->as<float>()[n * O + o], sum, 1e-5);
            }
    }
    EXPECT_EQ(node->runBackward(nullptr, {}, nullptr, nullptr), nullptr);
}

// The stored (channel, row, column) order meets NHWC samples of different
// H/W/C splits; each must be read in its own order, run after run.
TEST(NeuronNodeTest, NhwcSamplesOfAnySplitReadTheWeightsInTheirOrder) {
    auto ws = std::make_shared<Workspace>();
    const int O = 2;
    const auto w = seededValues(O * 12, 51), b = seededValues(O, 52);
    auto node = floatFc(O, 3, 2, 2, w, b, ws);
    // Works on the channel, row, column order, where sample and weights share the flat index k.
    // Every split used here has C * H * W = 12, so the row of output 1 starts at weight 12.
    auto reference = [&](const std::vector<float>& chw, int C, int H, int W, int o) {
        double sum = b[static_cast<std::size_t>(o)];
        for (int k = 0; k < C * H * W; ++k)
            sum += double(chw[static_cast<std::size_t>(k)]) * w[static_cast<std::size_t>(o * C * H * W + k)];
        (void)C;
        (void)H;
        (void)W;
        return sum;
    };
    const std::vector<float> chw = seededValues(12, 53);
    struct Split {
        int C, H, W;
    };
    // The order of the splits matters. The same node meets a repeat, then a change to 1 x 3 x 4,
    // then a return to 3 x 2 x 2, so a weight order kept from an earlier run and not matched to
    // the new split would give wrong sums.
    for (const Split s : {Split{3, 2, 2}, Split{3, 2, 2}, Split{1, 3, 4}, Split{3, 2, 2}}) {
        // Moves the sample from channel-first to channel-last order. With the 3 x 2 x 2 split, c =
        // 1, y = 0, x = 1 takes chw[5] to hwc[4]; with one channel the two orders are the same.
        std::vector<float> hwc(12);
        for (int c = 0; c < s.C; ++c)
            for (int y = 0; y < s.H; ++y)
                for (int x = 0; x < s.W; ++x)
                    hwc[static_cast<std::size_t>((y * s.W + x) * s.C + c)] =
                        chw[static_cast<std::size_t>((c * s.H + y) * s.W + x)];
        auto in = std::make_shared<Buffer>(Dimensions{1, s.H, s.W, s.C}, hwc.data(), true);
        BufferList out;
        node->run({in}, &out);
        for (int o = 0; o < O; ++o)
            EXPECT_NEAR(out[0]->as<float>()[o], reference(chw, s.C, s.H, s.W, o), 1e-5) << s.C << s.H << s.W;
    }
}

TEST(NeuronNodeTest, QuantisedProductWithinOneCodeAndCompressedForms) {
    auto ws = std::make_shared<Workspace>();
    for (const int K : {3, 16}) {
        protobuf_dnn::LayerParameter l;
        l.set_type("innerproduct");
        l.set_num_output(2);
        l.set_is_compressed(true);
        l.set_compression_method(protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
        l.set_output_scale(0.1f);
        l.set_output_zero_point(128);
        std::vector<std::uint8_t> wq(static_cast<std::size_t>(2 * K));
        // Codes start at 100 and stay at or below 149, on both sides of the zero point 120, so the
        // real weights have both signs.
        for (std::size_t i = 0; i < wq.size(); ++i)
            wq[i] = static_cast<std::uint8_t>(100 + (i * 7) % 50);
        auto* w = l.add_blobs();
        setDims(w, 2, K, 1, 1);
        setQuantized(w, wq, 0.02f, 120);  // one blob: a zero integer bias
        std::unique_ptr<BaseNode> node(new_node_from_proto(l, ws));
        node->workspace = ws;
        // The first code, 50, lies below the input zero point 60 and so stands for -0.5. The
        // largest, 50 + 11 * 15 = 215, still fits a byte.
        std::vector<std::uint8_t> x(static_cast<std::size_t>(K));
        for (int k = 0; k < K; ++k)
            x[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(50 + 11 * k);
        auto in = std::make_shared<Buffer>(Dimensions{1, 1, 1, K}, x.data(), true);
        in->scale = 0.05f;
        in->zeroPoint = 60;
        // The output's pool slot was last tagged channel-major: the result still takes the input's layout.
        ws->createLayerOutputBuffer(Dimensions{1, 1, 1, 2}, DataType::UINT8)->format = Buffer::NCHW;
        BufferList out;
        node->run({in}, &out);
        for (int o = 0; o < 2; ++o) {
            // The real product is rebuilt from the codes and then quantised again. For K = 3 and o
            // = 0, inputs minus 60 are -10, 1, 12 and weights minus 120 are -20, -13, -6. Their
            // products sum to 115, which is 0.115 in real terms, 1.15 output steps, and so code
            // 129.
            double real = 0;
            for (int k = 0; k < K; ++k)
                real += 0.05 * (x[static_cast<std::size_t>(k)] - 60) * 0.02 *
                        (wq[static_cast<std::size_t>(o * K + k)] - 120);
            const double code = std::clamp(std::nearbyint(real / 0.1) + 128, 0.0, 255.0);
            EXPECT_LE(std::fabs(code - out[0]->data[o]), 1.0) << "K " << K;
        }
        EXPECT_EQ(out[0]->zeroPoint, 128);
        EXPECT_EQ(out[0]->format, Buffer::NHWC);
        // A new input zero point on the same node must not reuse the first operator.
        in->zeroPoint = 50;
        // For K = 3 the new zero point turns the inputs into 0, 11, 22. The sum becomes -275, or
        // -2.75 output steps, giving code 125. The earlier 129 is more than one code away, so a
        // result from the first operator would fail here.
        node->run({in}, &out);
        double real = 0;
        for (int k = 0; k < K; ++k)
            real += 0.05 * (x[static_cast<std::size_t>(k)] - 50) * 0.02 * (wq[static_cast<std::size_t>(k)] - 120);
        EXPECT_LE(std::fabs(std::clamp(std::nearbyint(real / 0.1) + 128, 0.0, 255.0) - out[0]->data[0]), 1.0);
    }

    protobuf_dnn::LayerParameter legacy;
    legacy.set_type("innerproduct");
    legacy.set_num_output(1);
    legacy.set_is_compressed(true);
    legacy.set_compression_method(protobuf_dnn::LayerParameter::LEGACY_COMPRESSION);
    // The length is given because the second byte is zero and would otherwise end the string. The
    // indices pick centers 1 and 0, so the weights are 2.0 and 0.5 and the expected output is 6 +
    // 2 + 1 = 9.
    legacy.set_indices(std::string("\x01\x00", 2));
    legacy.mutable_centers()->add_data(0.5f);
    legacy.mutable_centers()->add_data(2.0f);
    auto* bias = legacy.add_blobs();  // with legacy compression blob 0 is the bias
    setDims(bias, 1, 1, 1, 1);
    packHalves(bias, {1.0f});
    std::unique_ptr<BaseNode> node(new_node_from_proto(legacy, ws));
    node->workspace = ws;
    float x[] = {3, 4};
    BufferList out;
    node->run({std::make_shared<Buffer>(Dimensions{1, 2, 1, 1}, x, true)}, &out);
    EXPECT_FLOAT_EQ(out[0]->as<float>()[0], 2.0f * 3 + 0.5f * 4 + 1.0f);
}

// A blob longer than O x K: each output reads the first K = size / O values
// of its row and the remainder is never read. A codebook whose index count
// is not O x K is refused by the codebook buffer.
TEST(NeuronNodeTest, WeightsBeyondAWholeRowPerOutputAreLeftUnread) {
    auto ws = std::make_shared<Workspace>();
    const int O = 3, K = 3;
    const auto w = seededValues(10, 61), b = seededValues(O, 62);
    protobuf_dnn::LayerParameter l;
    l.set_type("innerproduct");
    l.set_name("fc");
    l.set_num_output(O);
    auto* wb = l.add_blobs();
    // The blob's dimensions say nothing about rows, so K comes from the count: 10 / 3 = 3. Outputs
    // 0, 1 and 2 start at weights 0, 3 and 6, and w[9] is left over.
    setDims(wb, 1, 1, 1, 10);
    packHalves(wb, w);
    auto* bb = l.add_blobs();
    setDims(bb, 1, O, 1, 1);
    packHalves(bb, b);
    std::unique_ptr<BaseNode> node(new_node_from_proto(l, ws));
    node->workspace = ws;
    std::vector<float> x = seededValues(K, 63);
    auto in = std::make_shared<Buffer>(Dimensions{1, K, 1, 1}, x.data(), true);
    in->format = Buffer::NCHW;
    BufferList out;
    node->run({in}, &out);
    // A fatal check, since the loop below reads O floats from this output.
    ASSERT_EQ(out[0]->dims, (Dimensions{1, O, 1, 1}));
    for (int o = 0; o < O; ++o) {
        double sum = b[static_cast<std::size_t>(o)];
        for (int k = 0; k < K; ++k)
            sum += double(x[static_cast<std::size_t>(k)]) * w[static_cast<std::size_t>(o * K + k)];
        EXPECT_NEAR(out[0]->as<float>()[o], sum, 1e-5) << o;
    }
    // A four-value input no longer fits the three-wide rows.
    auto wide = std::make_shared<Buffer>(Dimensions{1, 4, 1, 1}, DataType::FLOAT);
    EXPECT_THROW(node->run({wide}, &out), std::runtime_error);

    protobuf_dnn::LayerParameter legacy;
    legacy.set_type("innerproduct");
    legacy.set_num_output(2);
    legacy.set_is_compressed(true);
    legacy.set_compression_method(protobuf_dnn::LayerParameter::LEGACY_COMPRESSION);
    // Three indices over two outputs give K = 1, and 2 x 1 is not 3. The refusal has to come while
    // the node is being built, as it is never run.
    legacy.set_indices(std::string("\x01\x00\x01", 3));
    legacy.mutable_centers()->add_data(0.5f);
    legacy.mutable_centers()->add_data(2.0f);
    try {
        std::unique_ptr<BaseNode> refused(new_node_from_proto(legacy, ws));
        // Reached only when nothing was thrown; without it an accepted layer would pass unnoticed.
        ADD_FAILURE() << "three indices for two outputs were accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("dimension mismatch."), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace dnn
