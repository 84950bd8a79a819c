/*
 * Builds activation layers from protobuf messages through the node factory, runs them on small
 * inputs and compares the results with hand-worked values or a second computation. Float cases
 * pass through build and apply, 8-bit cases through quantized and runCodes, where the layer
 * carries the output's scale and zero point and the input buffer carries its own. Both builders
 * hand the node its workspace before it is run. The last test runs no node: it asks at compile
 * time which ops have a quantised kernel.
 */
#include "dnn/UnaryNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dnn/NodeFactory.h"
#include "dnn/Workspace.h"
#include "dnn/dnn.pb.h"
#include "platform/accel/Accelerate.h"

namespace dnn {
namespace {

// NAN marks a field as not given, which keeps it apart from an explicit 0. The cases fill the
// fields by position, so {"dropout", NAN, NAN, 0.2f} sets the ratio alone.
struct Layer {
    const char* type;
    float alpha = NAN, beta = NAN, ratio = NAN;
};

std::unique_ptr<BaseNode> build(const Layer& spec, const std::shared_ptr<Workspace>& ws) {
    protobuf_dnn::LayerParameter l;
    l.set_type(spec.type);
    // A field left unset stays absent from the message and the layer's own default applies:
    // dropout without a ratio halves {2, 4} to {1, 2}.
    if (!std::isnan(spec.alpha))
        l.set_alpha(spec.alpha);
    if (!std::isnan(spec.beta))
        l.set_beta(spec.beta);
    if (!std::isnan(spec.ratio))
        l.set_dropout_ratio(spec.ratio);
    std::unique_ptr<BaseNode> node(new_node_from_proto(l, ws));
    node->workspace = ws;
    return node;
}

std::vector<float> apply(BaseNode& node, std::vector<float> x) {
    // The values lie along the last axis, the channels of an NHWC buffer, so a softmax run through
    // here normalises all of them together.
    auto in = std::make_shared<Buffer>(Dimensions{1, 1, 1, static_cast<int>(x.size())}, x.data(), true);
    BufferList out;
    node.setInPlace(false);
    node.run({in}, &out);
    return std::vector<float>(out[0]->as<float>(), out[0]->as<float>() + out[0]->elementCount());
}

TEST(ActivationTest, FloatKernels) {
    // The expected elu of -1, about -0.632, for a slope of 1.
    const float e1 = std::exp(-1.0f) - 1.0f;
    struct Case {
        Layer layer;
        std::vector<float> in, out;
    };
    // Several rows pin defaults. Linear with alpha 2 maps 1 to 2 * 1 + 0.75 = 2.75, so its beta
    // defaults to 0.75; thresholdedrelu keeps 1 but drops 0.999, so its threshold is 1 and
    // inclusive; relu with 0.5 lifts whatever lies below to 0.5, not to 0.
    const Case cases[] = {
        {{"relu"}, {-2, 0, 3}, {0, 0, 3}},
        {{"relu", 0.5f}, {-2, 0, 3}, {0.5f, 0.5f, 3}},
        {{"threshold", 0.5f}, {-2, 0, 3}, {0.5f, 0.5f, 3}},
        {{"relu6"}, {-1, 3, 7}, {0, 3, 6}},
        {{"relu6", 1.0f}, {-1, 3, 7}, {1, 3, 6}},
        {{"dropout"}, {2, 4}, {1, 2}},
        {{"dropout", NAN, NAN, 0.2f}, {1}, {0.8f}},
        {{"linear", 2.0f}, {1, -1}, {2.75f, -1.25f}},
        {{"thresholdedrelu"}, {1, 0.999f, 2}, {1, 0, 2}},
        {{"elu"}, {-1, 0, 2}, {e1, 0, 2}},
        {{"sigmoid"}, {0}, {0.5f}},
        {{"tanh"}, {0, 0.5f, -0.5f}, {0, std::tanh(0.5f), -std::tanh(0.5f)}},
        {{"sqrt"}, {4, 9}, {2, 3}},
        {{"rsqrt"}, {4}, {0.5f}},
        {{"inverse"}, {4}, {0.25f}},
        {{"power", 2.0f}, {3, -2}, {9, 4}},
        {{"exp"}, {0, 1}, {1, std::exp(1.0f)}},
        {{"log"}, {1, std::exp(2.0f)}, {0, 2}},
        {{"abs"}, {-3, 2}, {3, 2}},
        {{"sin"}, {0}, {0}},
        {{"cos"}, {0}, {1}},
        {{"softsign"}, {1, -3}, {0.5f, -0.75f}},
        {{"softplus"}, {0}, {std::log(2.0f)}},
    };
    for (const Case& c : cases) {
        auto ws = std::make_shared<Workspace>();
        const auto node = build(c.layer, ws);
        const auto out = apply(*node, c.in);
        ASSERT_EQ(out.size(), c.out.size()) << c.layer.type;
        // The tolerance is 1e-5 up to a magnitude of 1 and relative above it, so an expected 9 may
        // be off by 9e-5.
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.out[i], 1e-5f * std::fmax(1.0f, std::fabs(c.out[i]))) << c.layer.type << " " << i;
    }
}

// The float sigmoid is the platform's vector chain negate, exp, add 1, reciprocal, to
// the last bit.
TEST(ActivationTest, FloatSigmoidIsTheVectorChainBitForBit) {
    std::vector<float> in;
    for (float x = -20.0f; x <= 20.0f; x += 0.0137f)
        in.push_back(x);
    in.push_back(-0.277f);
    std::vector<float> chain = in;
    const int n = static_cast<int>(chain.size());
    const float one = 1.0f;
    // Each step overwrites chain: -x, exp(-x), 1 + exp(-x), then the reciprocal. The input stays
    // untouched in the other vector, for the node and for the failure message.
    vDSP_vneg(chain.data(), 1, chain.data(), 1, static_cast<vDSP_Length>(n));
    vvexpf(chain.data(), chain.data(), &n);
    vDSP_vsadd(chain.data(), 1, &one, chain.data(), 1, static_cast<vDSP_Length>(n));
    vvrecf(chain.data(), chain.data(), &n);
    auto ws = std::make_shared<Workspace>();
    const auto node = build({"sigmoid"}, ws);
    const auto out = apply(*node, in);
    ASSERT_EQ(out.size(), chain.size());
    // Equality is exact, so a step that is reordered, fused or replaced by another exp shows up
    // here even if it is as accurate.
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], chain[i]) << "x = " << in[i];
}

TEST(ActivationTest, SoftmaxFollowsTheChannelAxisOfEachLayout) {
    auto ws = std::make_shared<Workspace>();
    auto node = build({"softmax"}, ws);
    const float ln3 = std::log(3.0f);
    // The same four numbers are paired in two ways. As NCHW the channels lie two apart, giving the
    // pairs (0, 0) and (0, ln 3); their softmax is 1/2, 1/2 and 1/4, 3/4, stored plane by plane as
    // 0.5, 0.25, 0.5, 0.75. As NHWC neighbours form the pairs and the results stay side by side.
    std::vector<float> v = {0, 0, 0, ln3};
    auto nchw = std::make_shared<Buffer>(Dimensions{1, 2, 1, 2}, v.data(), true);
    nchw->format = Buffer::NCHW;
    BufferList out;
    node->setInPlace(false);
    node->run({nchw}, &out);
    const std::vector<float> planar(out[0]->as<float>(), out[0]->as<float>() + 4);
    const std::vector<float> planarExpected = {0.5f, 0.25f, 0.5f, 0.75f};
    // No format is set because NHWC is the default. The planar result was copied out first, since
    // the same list receives this run's output.
    auto nhwc = std::make_shared<Buffer>(Dimensions{1, 1, 2, 2}, v.data(), true);
    node->run({nhwc}, &out);
    const std::vector<float> packed(out[0]->as<float>(), out[0]->as<float>() + 4);
    const std::vector<float> packedExpected = {0.5f, 0.5f, 0.25f, 0.75f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(planar[static_cast<std::size_t>(i)], planarExpected[static_cast<std::size_t>(i)], 1e-6f);
        EXPECT_NEAR(packed[static_cast<std::size_t>(i)], packedExpected[static_cast<std::size_t>(i)], 1e-6f);
    }
    // exp(1000) overflows a float, so a softmax that did not scale its inputs down first would
    // divide infinity by infinity.
    const auto big = apply(*node, {1000, 1000});
    EXPECT_FLOAT_EQ(big[0], 0.5f);
    EXPECT_FLOAT_EQ(big[1], 0.5f);
}

TEST(ActivationTest, InPlaceReturnsTheInputAndOtherwiseLeavesItAlone) {
    auto ws = std::make_shared<Workspace>();
    auto node = build({"abs"}, ws);
    std::vector<float> v = {-1, -2};
    // The buffer borrows v, so whatever a run writes to its input is visible in v.
    auto in = std::make_shared<Buffer>(Dimensions{1, 1, 1, 2}, v.data(), false);
    in->format = Buffer::NCHW;
    BufferList out;
    node->setInPlace(false);
    node->run({in}, &out);
    EXPECT_NE(out[0], in);
    EXPECT_EQ(v, (std::vector<float>{-1, -2}));
    EXPECT_EQ(out[0]->format, Buffer::NCHW);
    node->setInPlace(true);
    node->run({in}, &out);
    EXPECT_EQ(out[0], in);
    EXPECT_EQ(v, (std::vector<float>{1, 2}));
}

// The scale and zero point given here describe the output codes; those of the input arrive with
// each buffer in runCodes.
std::unique_ptr<BaseNode> quantized(const std::string& type, float scale, int zero,
                                    const std::shared_ptr<Workspace>& ws, float alpha = NAN) {
    protobuf_dnn::LayerParameter l;
    l.set_type(type);
    if (!std::isnan(alpha))
        l.set_alpha(alpha);
    l.set_is_compressed(true);
    l.set_compression_method(protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    l.set_output_scale(scale);
    l.set_output_zero_point(zero);
    std::unique_ptr<BaseNode> node(new_node_from_proto(l, ws));
    node->workspace = ws;
    return node;
}

std::vector<int> runCodes(BaseNode& node, std::vector<std::uint8_t> codes, float scale, int zero,
                          Buffer::BufferFormat format = Buffer::NHWC) {
    auto in = std::make_shared<Buffer>(Dimensions{1, 1, 1, static_cast<int>(codes.size())}, codes.data(), true);
    in->scale = scale;
    in->zeroPoint = zero;
    in->format = format;
    BufferList out;
    node.run({in}, &out);
    // The bytes are widened to int so that a failing comparison prints numbers, not characters.
    return std::vector<int>(out[0]->data, out[0]->data + out[0]->elementCount());
}

TEST(ActivationTest, QuantisedReluFamilyClampsAtTheOutputZeroPoint) {
    auto ws = std::make_shared<Workspace>();
    // The threshold (alpha) is not applied to codes: the clamp is at the zero point, as the layer defines.
    auto relu = quantized("relu", 0.05f, 10, ws, 0.5f);
    EXPECT_EQ(runCodes(*relu, {0, 9, 10, 11, 255}, 0.05f, 10), (std::vector<int>{10, 10, 10, 11, 255}));
    // The upper clamp is 6 / 0.05 = 120 steps above the zero point, code 130, so 131 and 255 both
    // come down to 130.
    auto relu6 = quantized("relu6", 0.05f, 10, ws);
    EXPECT_EQ(runCodes(*relu6, {0, 50, 130, 131, 255}, 0.05f, 10), (std::vector<int>{10, 50, 130, 130, 130}));
    // Here 200 + 120 = 320 lies past the last code, so the upper clamp becomes 255 and code 255
    // passes unchanged.
    auto high = quantized("relu6", 0.05f, 200, ws);
    EXPECT_EQ(runCodes(*high, {0, 255}, 0.05f, 200), (std::vector<int>{200, 255}));
    // A second run of another size gets a fresh operator instead of the first run's element count.
    EXPECT_EQ(runCodes(*relu, {1, 20, 3}, 0.05f, 10), (std::vector<int>{10, 20, 10}));

    protobuf_dnn::LayerParameter clip;
    clip.set_type("relu6");
    clip.set_alpha(1.0f);
    clip.set_is_compressed(true);
    clip.set_compression_method(protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    // The refusal comes while the node is built, before any input exists. The delete is reached
    // only if nothing was thrown.
    try {
        delete new_node_from_proto(clip, ws);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "new_unarynode_from_proto<BufferClipOp>: Only supports quantized version relu6");
    }
}

TEST(ActivationTest, QuantisedSigmoidAndSoftmaxNeedTheProbabilityScale) {
    auto ws = std::make_shared<Workspace>();
    auto sigmoid = quantized("sigmoid", 1.0f / 256.0f, 0, ws);
    // Code 128 is the zero point, real 0, whose sigmoid 0.5 is code 128 at a scale of 1/256. Code
    // 255 is 127 * 0.05 = 6.35 and rounds to 256, one past the last code; the tolerance of 1
    // admits 255.
    const auto s = runCodes(*sigmoid, {128, 255, 0}, 0.05f, 128);
    EXPECT_NEAR(s[0], 128, 1);
    EXPECT_NEAR(s[1], std::lround(256.0 / (1.0 + std::exp(-0.05 * 127))), 1);
    auto softmax = quantized("softmax", 1.0f / 256.0f, 0, ws);
    const auto p = runCodes(*softmax, {100, 100}, 0.1f, 0);
    EXPECT_NEAR(p[0], 128, 1);
    for (const char* type : {"sigmoid", "softmax"}) {
        // A wrong output scale is accepted when the node is built and refused when it runs.
        auto wrong = quantized(type, 0.01f, 0, ws);
        try {
            runCodes(*wrong, {1, 2}, 0.1f, 0);
            ADD_FAILURE() << type;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "UnaryNode::QNNPACKUnary(): QNNPACKUnary has run time error!");
        }
    }
    // A later run with another input quantisation reads its codes with that
    // quantisation, not the first run's.
    const auto again = runCodes(*sigmoid, {100, 110, 90}, 0.1f, 100);
    // The codes 100, 110 and 90 less the zero point 100, times 0.1. The expected codes are 128,
    // 187 and 69.
    const double reals[] = {0.0, 1.0, -1.0};
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_NEAR(again[i], std::lround(256.0 / (1.0 + std::exp(-reals[i]))), 1) << i;
    // The codes differ by 10 steps of 0.5, that is by 5, which gives code 254; the scale 0.1 of
    // the earlier run would give 187.
    const auto sharper = runCodes(*softmax, {100, 110}, 0.5f, 0);
    EXPECT_NEAR(sharper[1], std::lround(256.0 / (1.0 + std::exp(-5.0))), 1);
    // 8-bit NCHW input to softmax has no quantised path and is refused on the float path.
    EXPECT_THROW(runCodes(*softmax, {1, 2}, 0.1f, 0, Buffer::NCHW), std::runtime_error);
    auto exp = build({"exp"}, ws);
    EXPECT_THROW(runCodes(*exp, {1, 2}, 0.1f, 0), std::runtime_error);
}

// True when the call is well formed for that op. Only the declaration is looked at, so the member
// must be constrained there for an op without a kernel to yield false.
template <class Op>
constexpr bool HAS_QNNPACK_UNARY = requires(UnaryNode<Op>& node, const std::shared_ptr<Buffer>& input,
                                            std::shared_ptr<Buffer>& output) { node.QNNPACKUnary(input, output); };

template <class... Ops>
constexpr int quantisedKernelCount() {
    return (0 + ... + (HAS_QNNPACK_UNARY<Ops> ? 1 : 0));
}

// Only ReLU, ReLU6, sigmoid and softmax carry a quantised kernel; the other
// ops have none to call.
TEST(ActivationTest, OnlyTheFourQuantisedOpsHaveAQuantisedKernel) {
    // The extra parentheses keep the commas of the template list from splitting the macro's
    // arguments.
    EXPECT_EQ((quantisedKernelCount<BufferMaxOp, BufferClipOp, BufferSigmoidOp, BufferSoftmaxOp>()), 4);
    EXPECT_EQ(
        (quantisedKernelCount<BufferScaleOp, BufferTanhOp, BufferSqrtOp, BufferRsqrtOp, BufferInverseOp, BufferPowerOp,
                              BufferExpOp, BufferLogOp, BufferAbsOp, BufferSinOp, BufferCosOp, BufferLinearOp,
                              BufferEluOp, BufferThresholdedReluOp, BufferSoftsignOp, BufferSoftplusOp>()),
        0);
}

}  // namespace
}  // namespace dnn
