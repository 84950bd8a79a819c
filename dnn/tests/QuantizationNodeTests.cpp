/*
 * Checks the conversions between floats and 8-bit codes, and the PReLU node in float and quantised
 * form. Layers are built as protobuf messages and run through a NodeHarness, with results compared
 * to values worked out from scale and zero point. The conversions are held to exact values, while
 * quantised PReLU may differ from the real-valued result by one code. The PReLU tests share
 * preluLayer, whose list of slopes also decides which inputs the node accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dnn/PReluNode.h"
#include "dnn/QuantizationNodes.h"
#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/NodeHarness.h"

namespace dnn {
namespace {

using namespace dnn::testing;
using Layer = protobuf_dnn::LayerParameter;

// At scale 0.5, 1.25 becomes 2.5 and rounds to 2, giving 130, while 1.75 becomes 3.5 and rounds to
// 4, giving 132. Rounding halves away from zero would give 131 for the first. -100 and 1000 fall
// outside 0 to 255 after the zero point is added and stop at the ends.
TEST(QuantizeNodeTest, CodesRoundHalfToEvenAndSaturate) {
    struct Case {
        float scale;
        int zeroPoint;
        bool set;
        std::vector<float> input;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {0.5f, 128, true, {1.25f, 1.75f, -100.0f, 1000.0f}, {130, 132, 0, 255}},
        {1.0f, 0, false, {3.7f, -0.4f, 2.5f}, {4, 0, 2}},
    };
    for (const Case& t : cases) {
        NodeHarness h;
        Layer l;
        l.set_type("quantize");
        // The second case leaves both output fields unset and so pins the defaults, scale 1 and
        // zero point 0.
        if (t.set) {
            l.set_output_scale(t.scale);
            l.set_output_zero_point(t.zeroPoint);
        }
        auto node = h.build(l);
        const auto out =
            h.runOne(*node, floatBuffer(Dimensions{1, static_cast<int>(t.input.size()), 1, 1}, t.input, Buffer::NCHW));
        ASSERT_EQ(out->dataType, DataType::UINT8);
        EXPECT_EQ(std::vector<int>(out->data, out->data + out->elementCount()), t.codes);
        EXPECT_EQ(out->scale, t.scale);
        EXPECT_EQ(out->zeroPoint, t.zeroPoint);
        EXPECT_EQ(out->format, Buffer::NCHW);
    }
}

TEST(DequantizeNodeTest, CodesBackToFloatsAndFloatsRefused) {
    NodeHarness h;
    Layer l;
    l.set_type("dequantize");
    auto node = h.build(l);
    const auto out = h.runOne(*node, codeBuffer(Dimensions{1, 1, 1, 2}, {0, 255}, 0.5f, 128));
    // A value is (code - zero point) x scale: (0 - 128) x 0.5 is -64 and (255 - 128) x 0.5 is
    // 63.5.
    EXPECT_EQ(valuesOf(*out), (std::vector<float>{-64.0f, 63.5f}));
    std::vector<int> ints = {10, -6};
    auto intInput = std::make_shared<Buffer>(Dimensions{2}, ints.data(), true);
    intInput->scale = 0.25f;
    intInput->zeroPoint = 2;
    // Integer input follows the same formula without the 8-bit range, so a negative code is
    // allowed: (-6 - 2) x 0.25 is -2. Its single dimension shows that the node does not insist on
    // four.
    EXPECT_EQ(valuesOf(*h.runOne(*node, intInput)), (std::vector<float>{2.0f, -2.0f}));
    // A float input has no codes: it is refused rather than answered with an unwritten buffer.
    EXPECT_THROW(h.runOne(*node, floatBuffer(Dimensions{1, 1, 1, 2}, {1, 2})), std::runtime_error);
}

// The slopes go in as the layer's only blob, one per channel; a single slope serves any number of
// channels.
Layer preluLayer(const std::vector<float>& slopes) {
    Layer l;
    l.set_type("prelu");
    l.set_name("p");
    addFloatBlob(&l, slopes);
    return l;
}

TEST(PReluNodeTest, SlopesPerChannelInBothLayouts) {
    struct Case {
        std::vector<float> slopes;
        Dimensions dims;
        Buffer::BufferFormat format;
        std::vector<float> input, expected;
    };
    // The first two cases hold the same numbers in different layouts. As NCHW, -3 belongs to
    // channel 1 and becomes -0.6; as NHWC it is channel 0 of the second pixel and becomes -0.3.
    const Case cases[] = {
        {{0.1f, 0.2f}, Dimensions{1, 2, 1, 2}, Buffer::NCHW, {-1, 2, -3, 4}, {-0.1f, 2, -0.6f, 4}},
        {{0.1f, 0.2f}, Dimensions{1, 1, 2, 2}, Buffer::NHWC, {-1, 2, -3, 4}, {-0.1f, 2, -0.3f, 4}},
        {{0.25f}, Dimensions{1, 1, 2, 2}, Buffer::NHWC, {-4, 0, -8, 1}, {-1, 0, -2, 1}},
        {{0.25f}, Dimensions{1, 2, 1, 2}, Buffer::NCHW, {-4, 0, -8, 1}, {-1, 0, -2, 1}},
    };
    for (const Case& t : cases) {
        NodeHarness h;
        auto node = h.build(preluLayer(t.slopes));
        auto input = floatBuffer(t.dims, t.input, t.format);
        const auto out = h.runOne(*node, input);
        for (std::size_t i = 0; i < t.expected.size(); ++i)
            EXPECT_FLOAT_EQ(out->as<float>()[i], t.expected[i]) << i;
        // Without in-place mode the input must survive the run unchanged.
        EXPECT_EQ(valuesOf(*input), t.input);
    }
    NodeHarness h;
    auto node = h.build(preluLayer({0.5f}));
    auto input = floatBuffer(Dimensions{1, 1, 1, 2}, {-2, NAN});
    // In place, the output is the input buffer itself, renamed to the layer's name. NaN has to
    // pass through as NaN and not be turned into a number by the sign test.
    node->setInPlace(true);
    const auto out = h.runOne(*node, input);
    EXPECT_EQ(out.get(), input.get());
    EXPECT_EQ(out->name, "p");
    EXPECT_EQ(out->as<float>()[0], -1.0f);
    EXPECT_TRUE(std::isnan(out->as<float>()[1]));
}

TEST(PReluNodeTest, QuantisedLeakyReluWithinOneCode) {
    NodeHarness h;
    Layer l = preluLayer({0.2f});
    l.set_is_compressed(true);
    l.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    l.set_output_scale(0.05f);
    l.set_output_zero_point(60);
    auto node = h.build(l);
    std::vector<std::uint8_t> codes(64);
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<std::uint8_t>(i * 4);
    // One node runs with both input scales, so anything prepared for the first must not be reused
    // unchanged for the second.
    for (const float inScale : {0.04f, 0.02f}) {
        SCOPED_TRACE(inScale);
        const auto out = h.runOne(*node, codeBuffer(Dimensions{1, 4, 4, 4}, codes, inScale, 100));
        ASSERT_EQ(out->dataType, DataType::UINT8);
        EXPECT_EQ(out->scale, 0.05f);
        EXPECT_EQ(out->zeroPoint, 60);
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // Recomputes the expected code in double. Code 0 at scale 0.04 stands for -4; the
            // slope makes it -0.8, which is -16 steps of 0.05, and adding 60 gives 44.
            const double x = inScale * (codes[i] - 100.0), y = x > 0 ? x : 0.2 * x;
            ASSERT_LE(std::fabs(std::clamp(std::nearbyint(y / 0.05) + 60, 0.0, 255.0) - out->data[i]), 1.0) << i;
        }
    }
}

TEST(PReluNodeTest, RefusedLayersAndInputs) {
    NodeHarness h;
    Layer two = preluLayer({0.1f, 0.2f});
    two.set_is_compressed(true);
    two.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    // The messages are compared in full, so a change of wording in the factory has to be repeated
    // here.
    EXPECT_EQ(thrownMessage([&] { h.build(two); }),
              "new_prelunode_from_proto: prelu node using Linear Symmetric Unsigned compression only supports Leaky "
              "Relu (number of channels must be 1)");
    two.set_compression_method(Layer::KMEANS_COMPRESSION);
    EXPECT_EQ(thrownMessage([&] { h.build(two); }),
              "Couldn't find a factory fuction for node using compression method other than Linear Symmetric Unsigned");
    // Uncompressed, two slopes are accepted when the layer is built; the mismatch with three
    // channels can only be found once an input arrives.
    auto node = h.build(preluLayer({0.1f, 0.2f}));
    EXPECT_THROW(h.runOne(*node, floatBuffer(Dimensions{1, 1, 1, 3}, {1, 2, 3})), std::runtime_error);
    EXPECT_THROW(h.runOne(*node, codeBuffer(Dimensions{1, 1, 1, 2}, {1, 2}, 1.0f, 0)), std::runtime_error);
    // A layer without a slope blob is refused already at build time.
    Layer none;
    none.set_type("prelu");
    EXPECT_THROW(h.build(none), std::runtime_error);
}

}  // namespace
}  // namespace dnn
