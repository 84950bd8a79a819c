/*
 * Runs batch, layer, mean-variance and local response normalisation nodes on float buffers and
 * compares them with hand-worked values and with double loops. normLayer makes the layer message,
 * NodeHarness builds and runs the node, and expectNear compares the result. References are worked
 * out in channel-last order and turned to the input's layout where needed. Separate tests cover
 * the two scale-and-shift paths that must agree bit for bit, in-place running, and what is refused
 * at build or at run.
 */
#include "dnn/NormalizationNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dnn/internal/ScaleShift.h"

#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/NodeHarness.h"

namespace dnn {
namespace {

using namespace dnn::testing;
using Layer = protobuf_dnn::LayerParameter;

// Where a kind takes both, the scales are the first blob and the shifts the second. An empty list
// gives a layer without blobs, as the plain lrn cases need.
Layer normLayer(const char* type, const std::vector<std::vector<float>>& blobs) {
    Layer l;
    l.set_type(type);
    l.set_name(std::string(type) + "1");
    for (const auto& b : blobs)
        addFloatBlob(&l, b);
    return l;
}

// Input and expected values are both in the order of the given format.
struct NormCase {
    const char* what;
    Layer layer;
    Dimensions dims;
    Buffer::BufferFormat format;
    std::vector<float> input;
    std::vector<double> expected;
    double tolerance;
};

// The worked values of each kind.
TEST(NormalizationNodeTest, WorkedValues) {
    // Works per pixel: (1, 3) has mean 2 and variance 1, giving -1 and 1, and then -1 * 2 + 0 = -2
    // and 1 * 1 + 10 = 11. Pixel (2, 6) has mean 4 and variance 4 and ends at the same values.
    Layer layerNorm = normLayer("layernorm", {{2, 1}, {0, 10}});
    layerNorm.add_normalized_shape(2);
    // A value is divided by k plus alpha / size times the sum of squares in its window. With alpha
    // equal to the size that factor is 1, so the middle 2 of (1, 2, 2) gives 2 / (1 + 1 + 4 + 4) =
    // 0.2. At the edge the window is cut short but alpha is still divided by 3: 1 / (1 + 1 + 4) =
    // 1 / 6.
    Layer lrn3 = normLayer("lrn", {});
    lrn3.set_local_size(3);
    lrn3.set_alpha(3);
    lrn3.set_beta(1);
    lrn3.set_k(1);
    Layer lrn1 = normLayer("lrn", {});
    lrn1.set_local_size(1);
    lrn1.set_alpha(1);
    lrn1.set_beta(1);
    lrn1.set_k(1);
    // An even size reaches two channels to both sides, yet alpha is divided by 4, not 5. The
    // middle value of 1 to 5 shows it: 3 / (1 + 55) = 3 / 56.
    Layer lrn4 = normLayer("lrn", {});
    lrn4.set_local_size(4);
    lrn4.set_alpha(4);
    lrn4.set_beta(1);
    lrn4.set_k(1);
    // Batchnorm applies scale and shift by channel: in NCHW the second value, 2, belongs to
    // channel 0 and gives 2 * 2 + 10 = 14, in NHWC to channel 1 and gives 2 * 3 + 20 = 26. With as
    // many scales as values in the sample it goes value by value. Mvn takes its mean over the
    // pixels of one channel: 1 and 3 become -1 and 1, then 4 and 6 after the shift of 5.
    const std::vector<NormCase> cases = {
        {"batchnorm nchw",
         normLayer("batchnorm", {{2, 3}, {10, 20}}),
         Dimensions{1, 2, 1, 2},
         Buffer::NCHW,
         {1, 2, 3, 4},
         {12, 14, 29, 32},
         1e-6},
        {"batchnorm nhwc",
         normLayer("batchnorm", {{2, 3}, {10, 20}}),
         Dimensions{1, 1, 2, 2},
         Buffer::NHWC,
         {1, 2, 3, 4},
         {12, 26, 16, 32},
         1e-6},
        {"batchnorm value by value",
         normLayer("batchnorm", {{1, 2, 3, 4}, {0, 0, 0, 1}}),
         Dimensions{1, 2, 1, 2},
         Buffer::NCHW,
         {1, 1, 1, 1},
         {1, 2, 3, 5},
         1e-6},
        {"layernorm", layerNorm, Dimensions{1, 1, 2, 2}, Buffer::NHWC, {1, 3, 2, 6}, {-2, 11, -2, 11}, 1e-6},
        {"mvn",
         normLayer("mvn", {{1, 1}, {5, 0}}),
         Dimensions{1, 1, 2, 2},
         Buffer::NHWC,
         {1, 10, 3, 30},
         {4, -1, 6, 1},
         1e-4},
        {"lrn size 3", lrn3, Dimensions{1, 1, 1, 3}, Buffer::NHWC, {1, 2, 2}, {1.0 / 6, 0.2, 2.0 / 9}, 1e-6},
        {"lrn size 1", lrn1, Dimensions{1, 1, 1, 3}, Buffer::NHWC, {1, 2, 3}, {0.5, 0.4, 0.3}, 1e-6},
        {"lrn size 4 is five wide",
         lrn4,
         Dimensions{1, 1, 1, 5},
         Buffer::NHWC,
         {1, 2, 3, 4, 5},
         {1.0 / 15, 2.0 / 31, 3.0 / 56, 4.0 / 55, 5.0 / 51},
         1e-6},
        {"lrn l2 with scales",
         normLayer("lrn", {{1, 1, 2}}),
         Dimensions{1, 1, 1, 3},
         Buffer::NHWC,
         {3, 4, 0},
         {0.6, 0.8, 0},
         1e-6},
        // k = 0 in the scaled mode: an all-zero window normalises to 0, not NaN.
        {"lrn l2 zero window",
         normLayer("lrn", {{1, 1}}),
         Dimensions{1, 1, 2, 2},
         Buffer::NHWC,
         {0, 0, 3, 4},
         {0, 0, 0.6, 0.8},
         1e-6},
        // Two pixels (3, 0, 4) and (0, 4, 3), each normalised across its channels, then
        // channel c scaled by scale c.
        {"lrn nchw as channel-last",
         normLayer("lrn", {{1, 2, 3}}),
         Dimensions{1, 3, 1, 2},
         Buffer::NCHW,
         {3, 0, 0, 4, 4, 3},
         {0.6, 0, 0, 1.6, 2.4, 1.8},
         1e-6},
    };
    for (const NormCase& t : cases) {
        SCOPED_TRACE(t.what);
        NodeHarness h;
        auto node = h.build(t.layer);
        auto input = floatBuffer(t.dims, t.input, t.format);
        const auto out = h.runOne(*node, input);
        expectNear(t.expected, *out, t.tolerance);
        EXPECT_EQ(out->format, t.format);
        // In-place work is off, so the input must come out unchanged.
        EXPECT_EQ(valuesOf(*input), t.input);
    }
}

// Random tensors of both layouts against double loops.
TEST(NormalizationNodeTest, RandomTensorsMatchTheReference) {
    // Four different sizes, so that swapped axes cannot give the right result by chance.
    const int N = 2, H = 3, W = 4, C = 5;
    const auto x = seededValues(static_cast<std::size_t>(N * H * W * C), 11);
    const auto scale = seededValues(C, 12), shift = seededValues(C, 13);
    for (const bool nchw : {false, true}) {
        SCOPED_TRACE(nchw);
        NodeHarness h;
        const auto input = nchw ? floatBuffer(Dimensions{N, C, H, W}, nhwcToNchw(x, N, H, W, C), Buffer::NCHW)
                                : floatBuffer(Dimensions{N, H, W, C}, x);
        // Expected values in NHWC order, turned to the input's layout.
        const auto inLayout = [&](const std::vector<double>& v) {
            // The reference passes through float here, which costs far less precision than the
            // tolerance allows.
            if (!nchw)
                return v;
            const auto f = nhwcToNchw(std::vector<float>(v.begin(), v.end()), N, H, W, C);
            return std::vector<double>(f.begin(), f.end());
        };
        std::vector<double> bn(x.size()), mvn(x.size());
        // In channel-last order the channel is the index modulo C, whichever sample or pixel the
        // value belongs to.
        for (std::size_t i = 0; i < x.size(); ++i)
            bn[i] = double(x[i]) * scale[i % C] + shift[i % C];
        auto bnNode = h.build(normLayer("batchnorm", {scale, shift}));
        expectNear(inLayout(bn), *h.runOne(*bnNode, input));
        for (int n = 0; n < N; ++n)
            for (int c = 0; c < C; ++c) {
                // Mean and variance belong to one channel of one sample. The variance is divided
                // by the full count, H * W = 12, not by one less.
                double mean = 0, var = 0;
                for (int p = 0; p < H * W; ++p)
                    mean += x[static_cast<std::size_t>((n * H * W + p) * C + c)];
                mean /= H * W;
                for (int p = 0; p < H * W; ++p)
                    var += std::pow(x[static_cast<std::size_t>((n * H * W + p) * C + c)] - mean, 2);
                var /= H * W;
                for (int p = 0; p < H * W; ++p) {
                    const auto i = static_cast<std::size_t>((n * H * W + p) * C + c);
                    // The 1e-5 sits inside the root and is the value expected when the layer sets
                    // no epsilon.
                    mvn[i] = (x[i] - mean) * scale[static_cast<std::size_t>(c)] / std::sqrt(var + 1e-5) +
                             shift[static_cast<std::size_t>(c)];
                }
            }
        auto mvnNode = h.build(normLayer("mvn", {scale, shift}));
        expectNear(inLayout(mvn), *h.runOne(*mvnNode, input));
    }
    // Layer normalisation over the channels of every pixel (NHWC only).
    NodeHarness h;
    Layer ln = normLayer("layernorm", {scale, shift});
    ln.add_normalized_shape(C);
    // Set on the layer and repeated in the reference below, so the test also shows that the node
    // uses the layer's epsilon.
    ln.set_epsilon(1e-3f);
    std::vector<double> expected(x.size());
    // Each group is one pixel's channels: 120 values in groups of 5 make 24, each with its own
    // mean and variance.
    for (std::size_t g = 0; g < x.size() / C; ++g) {
        double mean = 0, var = 0;
        for (int c = 0; c < C; ++c)
            mean += x[g * C + static_cast<std::size_t>(c)];
        mean /= C;
        for (int c = 0; c < C; ++c)
            var += std::pow(x[g * C + static_cast<std::size_t>(c)] - mean, 2);
        var /= C;
        for (int c = 0; c < C; ++c)
            expected[g * C + static_cast<std::size_t>(c)] = (x[g * C + static_cast<std::size_t>(c)] - mean) /
                                                                std::sqrt(var + 1e-3) *
                                                                scale[static_cast<std::size_t>(c)] +
                                                            shift[static_cast<std::size_t>(c)];
    }
    auto node = h.build(ln);
    expectNear(expected, *h.runOne(*node, floatBuffer(Dimensions{N, H, W, C}, x)));
}

TEST(NormalizationNodeTest, WideScaleShiftGivesThePortableBits) {
    // Channel counts around each vector width and unrolled block, out of
    // place and in place.
    for (const int m : {1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 69}) {
        const int rows = 5;
        const auto x = seededValues(static_cast<std::size_t>(rows * m), 21);
        const auto scale = seededValues(static_cast<std::size_t>(m), 22),
                   shift = seededValues(static_cast<std::size_t>(m), 23);
        std::vector<float> portable(x.size()), wide(x.size());
        ScaleShiftPaths::portable(x.data(), portable.data(), scale.data(), shift.data(), rows, m);
        // A false return means the wide path is not available. The skip then ends the whole test
        // at the first channel count, before anything is compared.
        if (!ScaleShiftPaths::wide(x.data(), wide.data(), scale.data(), shift.data(), rows, m))
            GTEST_SKIP() << "no AVX on this processor";
        // Comparing bytes is stricter than comparing floats: it also tells 0.0 from -0.0.
        EXPECT_EQ(std::memcmp(portable.data(), wide.data(), x.size() * 4), 0) << m;
        // Exact equality ties both paths to the rounding of this plain expression. A fused
        // multiply-add rounds once instead of twice and can differ in the last bit.
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(portable[i],
                      x[i] * scale[i % static_cast<std::size_t>(m)] + shift[i % static_cast<std::size_t>(m)])
                << m << " " << i;
        std::vector<float> inPlace = x;
        // Source and target are the same memory, so a block must be read before it is overwritten.
        // The return value is not needed, as the call above has already succeeded.
        ScaleShiftPaths::wide(inPlace.data(), inPlace.data(), scale.data(), shift.data(), rows, m);
        EXPECT_EQ(inPlace, wide) << m;
    }
}

TEST(NormalizationNodeTest, BatchNormInPlaceReturnsTheInputRenamed) {
    NodeHarness h;
    auto node = h.build(normLayer("batchnorm", {{2, 3}, {1, 1}}));
    auto input = floatBuffer(Dimensions{1, 1, 1, 2}, {1, 2});
    // Must follow build, which switches in-place work off.
    node->setInPlace(true);
    const auto out = h.runOne(*node, input);
    // The very same buffer comes back, not an equal one, so the caller's input now holds 1 * 2 + 1
    // = 3 and 2 * 3 + 1 = 7.
    EXPECT_EQ(out.get(), input.get());
    EXPECT_EQ(out->name, "batchnorm1");
    EXPECT_EQ(valuesOf(*input), (std::vector<float>{3, 7}));
}

TEST(NormalizationNodeTest, RefusedLayersAndInputs) {
    NodeHarness h;
    // The normalized shape 2 x 3 asks for 6 scales, and 5 are given.
    Layer ln = normLayer("layernorm", {{1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}});
    ln.add_normalized_shape(2);
    ln.add_normalized_shape(3);
    EXPECT_EQ(thrownMessage([&] { h.build(ln); }),
              "new_layernormnode_from_proto: layernorm node must have the same size in normalized shape and gamma");
    Layer lnShortBeta = normLayer("layernorm", {{1, 2, 3, 4, 5, 6}, {0, 0}});
    lnShortBeta.add_normalized_shape(2);
    lnShortBeta.add_normalized_shape(3);
    EXPECT_THROW(h.build(lnShortBeta), std::runtime_error);
    // Filling the shifts up to six is the one change to the layer, after which it must build.
    lnShortBeta.mutable_blobs(1)->clear_data();
    for (int i = 0; i < 6; ++i)
        lnShortBeta.mutable_blobs(1)->add_data(0);
    auto accepted = h.build(lnShortBeta);
    // The layout is unknown until a buffer arrives, so this refusal comes from the run and not
    // from the build. The six values match the layer, leaving NCHW as the reason.
    EXPECT_EQ(thrownMessage([&] {
                  h.runOne(*accepted, floatBuffer(Dimensions{1, 6, 1, 1}, std::vector<float>(6), Buffer::NCHW));
              }),
              "LayerNormNode::run(): LayerNormNode only supports NHWC format!");
    // These three fail at build: shifts fewer than scales, no shifts at all, and the same mismatch
    // for mvn.
    EXPECT_THROW(h.build(normLayer("batchnorm", {{1, 2, 3}, {1, 2}})), std::runtime_error);
    EXPECT_THROW(h.build(normLayer("batchnorm", {{1, 2, 3}})), std::runtime_error);
    EXPECT_THROW(h.build(normLayer("mvn", {{1, 2}, {1}})), std::runtime_error);
    auto bn = h.build(normLayer("batchnorm", {{1, 2}, {1, 2}}));
    // Two scales fit neither the three channels nor the three values, which shows only once the
    // input is known.
    EXPECT_THROW(h.runOne(*bn, floatBuffer(Dimensions{1, 1, 1, 3}, {1, 2, 3})), std::runtime_error);
    auto lrn = h.build(normLayer("lrn", {}));
    for (auto* node : {bn.get(), lrn.get()})
        EXPECT_THROW(h.runOne(*node, codeBuffer(Dimensions{1, 1, 1, 2}, {1, 2}, 1.0f, 0)), std::runtime_error);
    // A rank-2 float buffer: the type is accepted by this node, so the refusal comes from the
    // shape.
    EXPECT_THROW(h.runOne(*lrn, floatBuffer(Dimensions{2, 2}, {1, 2, 3, 4})), std::runtime_error);
}

}  // namespace
}  // namespace dnn
