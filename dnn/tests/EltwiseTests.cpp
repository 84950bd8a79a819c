#include "dnn/EltwiseNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dnn/Math.h"
#include "dnn/NodeFactory.h"
#include "dnn/Requantize.h"
#include "dnn/Workspace.h"
#include "dnn/dnn.pb.h"

namespace dnn {
namespace {

std::shared_ptr<Buffer> floats(const Dimensions& dims, std::vector<float> values, Buffer::BufferFormat format) {
    auto b = std::make_shared<Buffer>(dims, values.data(), true);
    b->format = format;
    return b;
}

std::unique_ptr<BaseNode> eltwise(protobuf_dnn::LayerParameter::EltwiseOp op, const std::shared_ptr<Workspace>& ws) {
    protobuf_dnn::LayerParameter l;
    l.set_type("eltwise");
    l.set_name("e");
    l.set_operation(op);
    std::unique_ptr<BaseNode> node(new_node_from_proto(l, ws));
    node->workspace = ws;
    return node;
}

std::vector<float> values(const Buffer& b) {
    return std::vector<float>(b.as<float>(), b.as<float>() + b.elementCount());
}

TEST(EltwiseTest, BroadcastCases) {
    using Op = protobuf_dnn::LayerParameter;
    const auto NCHW = Buffer::NCHW;
    const auto NHWC = Buffer::NHWC;
    struct Case {
        const char* what;
        Op::EltwiseOp op;
        std::shared_ptr<Buffer> a, b;
        Dimensions dims;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"one channel value per plane, NCHW",
         Op::SUB,
         floats({1, 2, 1, 2}, {5, 6, 7, 8}, NCHW),
         floats({1, 2, 1, 1}, {1, 2}, NCHW),
         {1, 2, 1, 2},
         {4, 5, 5, 6}},
        {"map per pixel divides every channel, NHWC",
         Op::DIV,
         floats({1, 1, 2, 2}, {2, 4, 9, 3}, NHWC),
         floats({1, 1, 2, 1}, {2, 3}, NHWC),
         {1, 1, 2, 2},
         {1, 2, 3, 1}},
        {"per-channel bias in NHWC",
         Op::SUM,
         floats({1, 1, 2, 3}, {0, 0, 0, 1, 1, 1}, NHWC),
         floats({1, 1, 1, 3}, {1, 2, 3}, NHWC),
         {1, 1, 2, 3},
         {1, 2, 3, 2, 3, 4}},
        {"map per channel plane, NCHW",
         Op::PROD,
         floats({1, 2, 1, 2}, {1, 2, 3, 4}, NCHW),
         floats({1, 1, 1, 2}, {10, 100}, NCHW),
         {1, 2, 1, 2},
         {10, 200, 30, 400}},
        {"larger second input is the reference",
         Op::SUM,
         floats({1, 1, 1, 1}, {1}, NHWC),
         floats({1, 1, 1, 3}, {1, 2, 3}, NHWC),
         {1, 1, 1, 3},
         {2, 3, 4}},
        {"equal counts of other shapes",
         Op::MAXLAYER,
         floats({1, 3, 4, 4}, std::vector<float>(48, 1), NCHW),
         floats({1, 48}, std::vector<float>(48, 2), NCHW),
         {1, 3, 4, 4},
         std::vector<float>(48, 2)},
    };
    for (const Case& c : cases) {
        auto ws = std::make_shared<Workspace>();
        auto node = eltwise(c.op, ws);
        BufferList out;
        node->run({c.a, c.b}, &out);
        EXPECT_EQ(out[0]->dims, c.dims) << c.what;
        EXPECT_EQ(values(*out[0]), c.expected) << c.what;
        EXPECT_EQ(out[0]->format, c.a->format) << c.what;
    }
}

TEST(EltwiseTest, FloatOutputCarriesTheReferenceInputsScaleAndZeroPoint) {
    const Dimensions dims{1, 1, 2, 2};
    struct Case {
        const char* what;
        Dimensions other;
    };
    const Case cases[] = {{"same shape", dims}, {"broadcast", Dimensions{1, 1, 1, 2}}};
    for (const Case& c : cases) {
        auto ws = std::make_shared<Workspace>();
        {
            // The slot goes back to the pool holding other quantisation fields.
            std::shared_ptr<Buffer> previous(ws->createLayerOutputBuffer(dims, DataType::FLOAT));
            previous->scale = 0.25f;
            previous->zeroPoint = 77;
        }
        auto a = floats(dims, {1, 2, 3, 4}, Buffer::NHWC);
        a->scale = 2.0f;
        a->zeroPoint = 5;
        auto b = floats(c.other, std::vector<float>(static_cast<std::size_t>(c.other.elementCount()), 1), Buffer::NHWC);
        b->scale = 0.5f;
        b->zeroPoint = 9;
        BufferList out;
        eltwise(protobuf_dnn::LayerParameter::SUM, ws)->run({a, b}, &out);
        EXPECT_EQ(values(*out[0]), (std::vector<float>{2, 3, 4, 5})) << c.what;
        EXPECT_EQ(out[0]->scale, 2.0f) << c.what;
        EXPECT_EQ(out[0]->zeroPoint, 5) << c.what;
    }
}

TEST(EltwiseTest, RefusesShapesThatDoNotBroadcast) {
    auto ws = std::make_shared<Workspace>();
    try {
        BufferList out;
        eltwise(protobuf_dnn::LayerParameter::MAXLAYER, ws)
            ->run({floats({1, 8, 4, 4}, std::vector<float>(128, 1), Buffer::NCHW),
                   floats({1, 8, 1, 1}, std::vector<float>(8, 1), Buffer::NCHW)},
                  &out);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Max eltwise operation for different dimensions: unsupported operation");
    }
    // 3 elements into 4: would leave part of the output a plain copy.
    BufferList out;
    EXPECT_THROW(
        eltwise(protobuf_dnn::LayerParameter::SUM, ws)
            ->run({floats({1, 1, 1, 4}, {1, 2, 3, 4}, Buffer::NHWC), floats({1, 3}, {1, 2, 3}, Buffer::NHWC)}, &out),
        std::runtime_error);
    EXPECT_THROW(
        eltwise(protobuf_dnn::LayerParameter::SUB, ws)
            ->run({floats({1, 1, 1, 2}, {1, 2}, Buffer::NHWC), floats({1, 1, 1, 4}, {1, 2, 3, 4}, Buffer::NHWC)}, &out),
        std::runtime_error);
}

TEST(EltwiseTest, UnknownOperationIsReportedAtLoadAndRefusedAtRun) {
#ifndef NDEBUG
    GTEST_SKIP() << "the generated setter asserts on a value outside the enumeration";
#else
    auto ws = std::make_shared<Workspace>();
    ::testing::internal::CaptureStderr();
    std::unique_ptr<BaseNode> node = eltwise(static_cast<protobuf_dnn::LayerParameter::EltwiseOp>(9), ws);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unknown eltwise operation!");
    BufferList out;
    EXPECT_THROW(
        node->run({floats({1, 1, 1, 2}, {1, 2}, Buffer::NHWC), floats({1, 1, 1, 2}, {3, 4}, Buffer::NHWC)}, &out),
        std::runtime_error);
#endif
}

TEST(FixedPointTest, RoundingShiftTiesAwayFromZeroAndZeroMultiplier) {
    EXPECT_EQ(roundingRightShift(1, 1), 1);
    EXPECT_EQ(roundingRightShift(-1, 1), -1);
    EXPECT_EQ(roundingRightShift(3, 1), 2);
    EXPECT_EQ(roundingRightShift(-3, 1), -2);
    const FixedPointMultiplier zero = splitMultiplier(0.0);
    EXPECT_EQ(zero.multiplier, 0);
    const FixedPointMultiplier half = splitMultiplier(0.5);
    EXPECT_EQ(half.multiplier, 1 << 30);
    EXPECT_EQ(half.rightShift, 0);
}

std::shared_ptr<Buffer> codes(const Dimensions& dims, std::vector<std::uint8_t> v, float scale, int zero) {
    auto b = std::make_shared<Buffer>(dims, v.data(), true);
    b->scale = scale;
    b->zeroPoint = zero;
    return b;
}

std::unique_ptr<BaseNode> quantizedEltwise(protobuf_dnn::LayerParameter::EltwiseOp op, float scale, int zero,
                                           const std::shared_ptr<Workspace>& ws) {
    protobuf_dnn::LayerParameter l;
    l.set_type("eltwise");
    l.set_operation(op);
    l.set_is_compressed(true);
    l.set_compression_method(protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    l.set_output_scale(scale);
    l.set_output_zero_point(zero);
    std::unique_ptr<BaseNode> node(new_node_from_proto(l, ws));
    node->workspace = ws;
    return node;
}

TEST(EltwiseTest, QuantisedProductIsExactFixedPoint) {
    auto ws = std::make_shared<Workspace>();
    auto node = quantizedEltwise(protobuf_dnn::LayerParameter::PROD, 0.25f, 10, ws);
    // Real values: a = 0.5 (code - 128), b = 0.1 (code - 0); out = a * b / 0.25 + 10.
    auto a = codes({1, 1, 2, 2}, {130, 126, 140, 128}, 0.5f, 128);
    auto b = codes({1, 1, 2, 1}, {10, 30}, 0.1f, 0);
    BufferList out;
    node->run({a, b}, &out);
    // a*b in real terms: 1*1 = 1 -> 4+10; -1*1 -> 6; 6*3 = 18 -> 82; 0 -> 10.
    EXPECT_EQ(std::vector<int>(out[0]->data, out[0]->data + 4), (std::vector<int>{14, 6, 82, 10}));
    EXPECT_EQ(out[0]->scale, 0.25f);
    EXPECT_EQ(out[0]->name, "");

    auto zeroScale = codes({1, 1, 1, 2}, {200, 3}, 0.0f, 0);
    node->run({zeroScale, codes({1, 1, 1, 2}, {9, 9}, 1.0f, 0)}, &out);
    EXPECT_EQ(std::vector<int>(out[0]->data, out[0]->data + 2), (std::vector<int>{10, 10}));
}

TEST(EltwiseTest, QuantisedSumBroadcastsChannelsAndRemakesItsOperatorForNewScales) {
    auto ws = std::make_shared<Workspace>();
    auto node = quantizedEltwise(protobuf_dnn::LayerParameter::SUM, 1.0f, 0, ws);
    std::vector<std::uint8_t> big(16);
    for (int i = 0; i < 16; ++i)
        big[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    auto a = codes({1, 2, 2, 4}, big, 1.0f, 0);
    auto b = codes({1, 2, 2, 1}, {100, 110, 120, 130}, 1.0f, 0);
    BufferList out;
    node->run({a, b}, &out);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(out[0]->data[i], i + 100 + 10 * (i / 4), 1) << i;
    auto halfScale = codes({1, 2, 2, 1}, {100, 110, 120, 130}, 0.5f, 0);
    node->run({a, halfScale}, &out);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(out[0]->data[i], i + 50 + 5 * (i / 4), 1) << i;  // not the codes of the first scales

    auto sub = [&] {
        protobuf_dnn::LayerParameter l;
        l.set_type("eltwise");
        l.set_operation(protobuf_dnn::LayerParameter::SUB);
        auto n = std::unique_ptr<BaseNode>(new_node_from_proto(l, ws));
        n->workspace = ws;
        return n;
    }();
    try {
        sub->run({a, b}, &out);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "EltwiseNode: Only support quantized inference for summation and multiplication!");
    }
}

TEST(MathTest, BroadcastWithoutAWorkspaceAndRowsVersusColumns) {
    float o[] = {1, 2, 3, 4, 5, 6};  // (1, 2, 3)
    Buffer out(Dimensions{1, 2, 3}, o, false);
    float v[] = {10, 20, 30};
    Buffer row(Dimensions{3}, v, false);
    Math::Plus<float>(row, -1, &out, nullptr);
    EXPECT_EQ(std::vector<float>(o, o + 6), (std::vector<float>{11, 22, 33, 14, 25, 36}));
    float c[] = {1, 2};
    Buffer column(Dimensions{1, 2}, c, false);
    Math::Minus<float>(column, 1, &out, nullptr);
    EXPECT_EQ(std::vector<float>(o, o + 6), (std::vector<float>{10, 21, 32, 12, 23, 34}));
}

}  // namespace
}  // namespace dnn
