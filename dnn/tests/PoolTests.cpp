/*
 * Checks the pooling node's output sizes, pooled values, quantised codes and refusals against
 * results worked by hand or recomputed in the test. A test describes a layer as a Spec, build
 * turns it into a node through the factory and attaches a workspace, and runOn or pooledCodes
 * feeds it one buffer and hands back the first output. Float images are written in NHWC order and
 * reordered to NCHW on request, so the same numbers drive both layouts. Some tests fill the layer
 * message directly, where they need a field that Spec does not carry.
 */
#include "dnn/PoolNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dnn/NodeFactory.h"
#include "dnn/Workspace.h"
#include "dnn/dnn.pb.h"
#include "dnn/tests/Reference.h"

namespace dnn {
namespace {

using Pool = protobuf_dnn::LayerParameter;

// The tests fill this by position, as in {Pool::MAX, 3, 2, 1} for kernel 3, stride 2, pad 1. The
// numeric fields share one type, so reordering them would still compile and silently change the
// cases. Trailing fields that a case leaves out keep the defaults given here.
struct Spec {
    Pool::PoolMethod method = Pool::MAX;
    int kernel = 2, stride = 2, pad = 0;
    Pool::PadMode mode = Pool::LEGACY;
    bool includeLast = true;
    // A sentinel rather than a usable start: build writes start and outputs into the layer only
    // when this differs from -1000.
    int start = -1000;  // absent
    int outputs = 0;
};

// The layer goes through the same factory as a loaded model, so a refused combination throws here
// and not at run time. The caller owns the node.
std::unique_ptr<BaseNode> build(const Spec& s, const std::shared_ptr<Workspace>& ws) {
    protobuf_dnn::LayerParameter l;
    l.set_type("pool");
    l.set_name("p");
    l.set_pool(s.method);
    l.set_kernelsize(static_cast<std::uint32_t>(s.kernel));
    l.set_stride(static_cast<std::uint32_t>(s.stride));
    l.set_pad(static_cast<std::uint32_t>(s.pad));
    l.set_pad_mode(s.mode);
    l.set_include_last_pixel(s.includeLast);
    // Start and output count go in together or not at all. When they are missing, the node has to
    // derive its geometry from the pad, pad mode and input size.
    if (s.start != -1000) {
        l.set_start(static_cast<std::uint32_t>(s.start));
        l.set_outputsx(static_cast<std::uint32_t>(s.outputs));
    }
    std::unique_ptr<BaseNode> node(new_node_from_proto(l, ws));
    node->workspace = ws;
    return node;
}

// Takes the values in NHWC order whichever layout is asked for; planar reorders both the data and
// the dimensions. Results come back in the node's own layout, so planar callers must expect
// channel-first values.
std::shared_ptr<Buffer> runOn(BaseNode& node, std::vector<float> v, const Dimensions& nhwc, bool planar = false) {
    const int n = nhwc.sizes[0], h = nhwc.sizes[1], w = nhwc.sizes[2], c = nhwc.sizes[3];
    std::shared_ptr<Buffer> in;
    if (planar) {
        // This vector ends with the block while the input buffer is still to be read by run, so
        // the buffer must not depend on its storage.
        auto p = testing::nhwcToNchw(v, n, h, w, c);
        in = std::make_shared<Buffer>(Dimensions{n, c, h, w}, p.data(), true);
        in->format = Buffer::NCHW;
    } else {
        in = std::make_shared<Buffer>(nhwc, v.data(), true);
    }
    // The list starts with three empty entries and must end with one, which shows that the node
    // sizes the list itself and does not append to it.
    BufferList out(3);
    node.run({in}, &out);
    EXPECT_EQ(out.size(), 1u);
    return out[0];
}

// For side 5, kernel 2 and stride 2, (5 - 2) / 2 is 1.5: counting the last pixel rounds up to 2
// and gives 3 outputs, leaving it out rounds down to 1 and gives 2. The same modes give the input
// divided by the stride, rounded up, so 5 x 7 becomes 3 x 4. Global pooling yields 1 x 1 whatever
// kernel, stride and pad say.
TEST(PoolGeometryTest, OutputSizes) {
    struct Case {
        const char* what;
        Spec spec;
        int h, w, outH, outW;
    };
    const Case cases[] = {
        {"legacy with last pixel", {Pool::MAX, 2, 2, 0, Pool::LEGACY, true}, 5, 5, 3, 3},
        {"legacy without last pixel", {Pool::MAX, 2, 2, 0, Pool::LEGACY, false}, 5, 5, 2, 2},
        {"input smaller than the kernel", {Pool::MAX, 4, 1, 0, Pool::LEGACY, false}, 2, 3, 1, 1},
        {"same", {Pool::MAX, 3, 2, 0, Pool::SAME}, 5, 7, 3, 4},
        {"same, top-left heavy", {Pool::MAX, 3, 2, 0, Pool::SAME_TOP_LEFT_HEAVY}, 5, 7, 3, 4},
        {"global", {Pool::GLOBAL, 3, 3, 5}, 5, 7, 1, 1},
    };
    for (const Case& c : cases) {
        auto ws = std::make_shared<Workspace>();
        auto node = build(c.spec, ws);
        const auto out =
            runOn(*node, std::vector<float>(static_cast<std::size_t>(c.h * c.w), 1.0f), Dimensions{1, c.h, c.w, 1});
        EXPECT_EQ(out->dims, (Dimensions{1, c.outH, c.outW, 1})) << c.what;
    }
}

TEST(PoolNodeTest, MaxAndAverageInBothLayouts) {
    // 4 x 4 single-channel image 0..15, plus a second channel of its negation.
    std::vector<float> v;
    for (int i = 0; i < 16; ++i) {
        v.push_back(static_cast<float>(i));
        v.push_back(static_cast<float>(-i));
    }
    for (const bool planar : {false, true}) {
        auto ws = std::make_shared<Workspace>();
        auto maxNode = build({Pool::MAX, 2, 2}, ws);
        auto max = runOn(*maxNode, v, Dimensions{1, 4, 4, 2}, planar);
        std::vector<float> got(max->as<float>(), max->as<float>() + 8);
        // The second channel is negated, so its maximum is the top-left value of a window where
        // the first channel's is the bottom-right one. The first window holds 0, 1, 4 and 5 and
        // gives 5 and 0. Mixing up the channels would therefore show at once.
        const std::vector<float> expected = planar ? std::vector<float>{5, 7, 13, 15, 0, -2, -8, -10}
                                                   : std::vector<float>{5, 0, 7, -2, 13, -8, 15, -10};
        EXPECT_EQ(got, expected);
        // Kernel 3 at start -1 over a 2 x 2 image: the first window holds only (0, 0).
        auto aveNode = build({Pool::AVE, 3, 1, 1, Pool::LEGACY, false}, ws);
        auto ave = runOn(*aveNode, {1, 2, 3, 4}, Dimensions{1, 2, 2, 1}, planar);
        EXPECT_EQ(ave->dims.elementCount(), 4);
        EXPECT_FLOAT_EQ(ave->as<float>()[0], 1.0f);
        EXPECT_FLOAT_EQ(ave->as<float>()[3], 2.5f);  // the last window starts at (0, 0) and covers all four
        // A window wholly in the padding: max clamps to the corner, average gives 0.
        auto farMax = build({Pool::MAX, 2, 2, 2, Pool::LEGACY, false}, ws);
        EXPECT_FLOAT_EQ(runOn(*farMax, {7, 2, 3, 4}, Dimensions{1, 2, 2, 1}, planar)->as<float>()[0], 7.0f);
        auto farAve = build({Pool::AVE, 2, 2, 2, Pool::LEGACY, false}, ws);
        EXPECT_FLOAT_EQ(runOn(*farAve, {7, 2, 3, 4}, Dimensions{1, 2, 2, 1}, planar)->as<float>()[0], 0.0f);
        auto global = build({Pool::GLOBAL}, ws);
        auto g = runOn(*global, v, Dimensions{1, 4, 4, 2}, planar);
        // Global pooling averages: 0 to 15 sum to 120, and 120 / 16 is 7.5. With one pixel per
        // channel the two layouts store the result in the same order, so these two checks need no
        // planar variant.
        EXPECT_FLOAT_EQ(g->as<float>()[0], 7.5f);
        EXPECT_FLOAT_EQ(g->as<float>()[1], -7.5f);
        EXPECT_EQ(g->format, planar ? Buffer::NCHW : Buffer::NHWC);
    }
}

TEST(PoolNodeTest, PackedMaxPoolingMatchesThePlanarWalkBitForBit) {
    // The packed layout pools all channels of a pixel at once; the planar one
    // walks each window per element. Signed zeros, NaNs and infinities show
    // any change in which value of a window wins.
    const float specials[] = {0.0f, -0.0f, NAN, -INFINITY, INFINITY, -3.4028235e38f};
    struct Case {
        Spec spec;
        int h, w, c;
    };
    const Case cases[] = {
        {{Pool::MAX, 2, 2}, 7, 6, 1},
        {{Pool::MAX, 3, 2, 1}, 9, 5, 13},
        {{Pool::MAX, 3, 1, 0, Pool::SAME}, 4, 7, 32},
        {{Pool::MAX, 2, 2, 2, Pool::LEGACY, false}, 3, 3, 9},
        {{Pool::MAX, 3, 3}, 8, 8, 4},
        {{Pool::MAX, 9, 4, 4}, 10, 11, 6},  // 81 window positions
        {{Pool::MAX, 0, 1}, 4, 3, 9},       // empty windows: the lowest float
    };
    for (const Case& k : cases) {
        std::vector<float> v(static_cast<std::size_t>(2 * k.h * k.w * k.c));
        // One value in seven is a special: index 3 gets 0.0, index 10 gets -0.0, index 17 gets
        // NaN, and so on round the six. The rest are small whole numbers from -5 to 5, which
        // repeat often and so produce ties inside a window.
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = i % 7 == 3 ? specials[(i / 7) % 6] : static_cast<float>(static_cast<int>((i * 37) % 11) - 5);
        auto ws = std::make_shared<Workspace>();
        auto node = build(k.spec, ws);
        const Dimensions dims{2, k.h, k.w, k.c};
        // Run into a recycled output of stale values, so a pixel left unwritten shows.
        auto packed = runOn(*node, v, dims);
        std::fill(packed->as<float>(), packed->as<float>() + packed->elementCount(), 42.0f);
        // The reference is dropped before the next run so that the storage filled with 42 is free
        // to be used again.
        packed.reset();
        packed = runOn(*node, v, dims);
        const int oh = packed->dims.sizes[1], ow = packed->dims.sizes[2];
        const std::vector<float> got(packed->as<float>(), packed->as<float>() + packed->elementCount());
        auto planar = runOn(*node, v, dims, true);
        const std::vector<float> walked(planar->as<float>(), planar->as<float>() + planar->elementCount());
        // The byte comparison reads got.size() floats from both sides, so unequal sizes have to
        // stop the test first.
        ASSERT_EQ(walked.size(), got.size());
        // Compares bytes and not floats, because a NaN never equals itself and 0.0 equals -0.0.
        // Either would hide or fake a difference under ==.
        EXPECT_EQ(std::memcmp(testing::nhwcToNchw(got, 2, oh, ow, k.c).data(), walked.data(), got.size() * 4), 0)
            << k.h << "x" << k.w << "x" << k.c;
    }
}

TEST(PoolNodeTest, OddSamePaddingGoesToTheBottomAndRight) {
    // 4 x 4 input 0..15, kernel 3, stride 2: SAME needs one pad per axis, after the input,
    // so the windows start at rows and columns 0 and 2.
    std::vector<float> v(16);
    for (int i = 0; i < 16; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(i);
    for (const bool planar : {false, true}) {
        auto ws = std::make_shared<Workspace>();
        auto maxNode = build({Pool::MAX, 3, 2, 0, Pool::SAME}, ws);
        auto max = runOn(*maxNode, v, Dimensions{1, 4, 4, 1}, planar);
        // The first window covers rows and columns 0 to 2 and ends on 10. Had the single pad gone
        // to the top and left, the windows would start at -1 and 1 and the maxima would be 5, 7,
        // 13 and 15.
        EXPECT_EQ(std::vector<float>(max->as<float>(), max->as<float>() + 4), (std::vector<float>{10, 11, 14, 15}))
            << planar;
        auto aveNode = build({Pool::AVE, 3, 2, 0, Pool::SAME}, ws);
        auto ave = runOn(*aveNode, v, Dimensions{1, 4, 4, 1}, planar);
        // The windows' parts inside the input: 3 x 3, 3 x 2, 2 x 3 and 2 x 2.
        EXPECT_EQ(std::vector<float>(ave->as<float>(), ave->as<float>() + 4), (std::vector<float>{5, 6.5f, 11, 12.5f}))
            << planar;
    }
    auto ws = std::make_shared<Workspace>();
    auto quantised = build({Pool::MAX, 3, 2, 0, Pool::SAME}, ws);
    std::vector<std::uint8_t> codes(16);
    for (int i = 0; i < 16; ++i)
        codes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    // The same image as 8-bit codes has to give the same winners, since the maximum of codes picks
    // the same pixels as the maximum of the values they stand for when the scale is positive.
    auto in = std::make_shared<Buffer>(Dimensions{1, 4, 4, 1}, codes.data(), true);
    in->scale = 0.5f;
    in->zeroPoint = 3;
    BufferList out;
    quantised->run({in}, &out);
    EXPECT_EQ(std::vector<int>(out[0]->data, out[0]->data + 4), (std::vector<int>{10, 11, 14, 15}));
}

// Start 0 and two outputs fix the windows at rows and columns 0 and 2, so the 2 x 2 result follows
// from the layer alone.
TEST(PoolNodeTest, ExplicitGeometryIgnoresThePadMode) {
    auto ws = std::make_shared<Workspace>();
    protobuf_dnn::LayerParameter l;
    l.set_type("pool");
    l.set_kernelsize(2);
    l.set_stride(2);
    l.set_start(0);
    l.set_outputsx(2);
    std::unique_ptr<BaseNode> node(new_node_from_proto(l, ws));
    node->workspace = ws;
    std::vector<float> v(16, 1.0f);
    EXPECT_EQ(runOn(*node, v, Dimensions{1, 4, 4, 1})->dims, (Dimensions{1, 2, 2, 1}));
    l.set_pool(Pool::STOCHASTIC);
    // The factory is expected to throw before returning; the delete frees the node if it does not,
    // so a failing check leaks nothing.
    EXPECT_THROW(delete new_node_from_proto(l, ws), std::runtime_error);
}

TEST(PoolNodeTest, AStrideOfZeroRunsOnlyUnderTheGivenStart) {
    // 3 x 3 input 0..8; kernel 2 at start 1: every window covers rows and columns 1 and 2.
    std::vector<float> v(9);
    for (int i = 0; i < 9; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(i);
    struct Case {
        Pool::PoolMethod method;
        float each;
    };
    for (const Case& c : {Case{Pool::MAX, 8.0f}, Case{Pool::AVE, 6.0f}})
        for (const bool planar : {false, true}) {
            auto ws = std::make_shared<Workspace>();
            // Start 1 with two outputs per axis and no step puts all four windows on the values 4,
            // 5, 7 and 8, whose maximum is 8 and mean is 6.
            auto node = build({c.method, 2, 0, 0, Pool::LEGACY, true, 1, 2}, ws);
            auto out = runOn(*node, v, Dimensions{1, 3, 3, 1}, planar);
            EXPECT_EQ(std::vector<float>(out->as<float>(), out->as<float>() + 4), std::vector<float>(4, c.each))
                << c.method << planar;
        }
    // QNNPACK refuses the stride itself, which the node reports as its run error.
    auto quantised = build({Pool::MAX, 2, 0, 0, Pool::LEGACY, true, 1, 2}, std::make_shared<Workspace>());
    std::vector<std::uint8_t> codes(9, 1);
    auto in = std::make_shared<Buffer>(Dimensions{1, 3, 3, 1}, codes.data(), true);
    BufferList out;
    try {
        quantised->run({in}, &out);
        // Reached only if run does not throw. Without it a silent success would pass the test, as
        // the checks sit in the handler.
        ADD_FAILURE() << "ran";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PoolNode::QNNPACKPool(): QNNPACKPool has run time error!");
    }
    // The derived sizes would divide by it; global pooling has no windows to step.
    auto ws = std::make_shared<Workspace>();
    // These two specs leave start absent, so the output count depends on the stride and the layer
    // is refused while it is being built, before an input is seen.
    EXPECT_THROW(build({Pool::MAX, 2, 0}, ws), std::runtime_error);
    EXPECT_THROW(build({Pool::AVE, 2, 0, 0, Pool::SAME}, ws), std::runtime_error);
    auto global = build({Pool::GLOBAL, 2, 0}, ws);
    // The mean of 0 to 8 is 4, unaffected by the zero stride.
    EXPECT_FLOAT_EQ(runOn(*global, v, Dimensions{1, 3, 3, 1})->as<float>()[0], 4.0f);
}

// Runs one 8-bit input with scale 0.5 and zero point 3 and returns the output codes. The two
// pointers are optional and are filled from the output buffer when given.
std::vector<int> pooledCodes(BaseNode& node, std::vector<std::uint8_t> codes, const Dimensions& dims,
                             Dimensions* outDims = nullptr, float* scale = nullptr) {
    auto in = std::make_shared<Buffer>(dims, codes.data(), true);
    in->scale = 0.5f;
    in->zeroPoint = 3;
    BufferList out;
    node.run({in}, &out);
    if (outDims)
        *outDims = out[0]->dims;
    if (scale)
        *scale = out[0]->scale;
    // Widened to int so that comparisons and failure messages deal in numbers and not characters.
    return std::vector<int>(out[0]->data, out[0]->data + out[0]->elementCount());
}

TEST(PoolNodeTest, QuantisedPoolingAndSameModeRowsWhenHeightDiffersFromWidth) {
    auto ws = std::make_shared<Workspace>();
    auto max = build({Pool::MAX, 2, 2}, ws);
    float scale = 0;
    // The rows are 1 9 3 4 and 5 6 7 8, so the left window gives 9 and the right one 8.
    EXPECT_EQ(pooledCodes(*max, {1, 9, 3, 4, 5, 6, 7, 8}, Dimensions{1, 2, 4, 1}, nullptr, &scale),
              (std::vector<int>{9, 8}));
    EXPECT_EQ(scale, 0.5f);  // max keeps the input's quantisation

    // Same mode, H = 6 and W = 2: the vertical pads come from the height, so
    // every output row is written (from the width alone the last row would be missing).
    auto same = build({Pool::MAX, 3, 1, 0, Pool::SAME}, ws);
    // Codes rise by 10 from 5 to 115, which fits in 8 bits, so a window's maximum identifies its
    // last row.
    std::vector<std::uint8_t> tall(12);
    for (int i = 0; i < 12; ++i)
        tall[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 * i + 5);
    Dimensions outDims;
    const auto rows = pooledCodes(*same, tall, Dimensions{1, 6, 2, 1}, &outDims);
    EXPECT_EQ(outDims, (Dimensions{1, 6, 2, 1}));
    std::vector<int> expected;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 2; ++x) {
            // With only two columns a kernel of 3 reaches both from either position, so just the
            // rows need clamping. Row 0 sees rows 0 and 1 and gives 35, and row 5 sees rows 4 and
            // 5 and gives 115.
            int best = 0;
            for (int yy = std::max(0, y - 1); yy <= std::min(5, y + 1); ++yy)
                for (int xx = 0; xx < 2; ++xx)
                    best = std::max(best, 10 * (yy * 2 + xx) + 5);
            expected.push_back(best);
        }
    EXPECT_EQ(rows, expected);

    protobuf_dnn::LayerParameter ave;
    ave.set_type("pool");
    ave.set_pool(Pool::GLOBAL);
    ave.set_is_compressed(true);
    ave.set_compression_method(protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    ave.set_output_scale(0.25f);
    ave.set_output_zero_point(1);
    std::unique_ptr<BaseNode> global(new_node_from_proto(ave, ws));
    global->workspace = ws;
    // The codes average 9, which is 6 above the zero point of 3. One code of slack allows for
    // fixed-point rounding.
    const auto mean = pooledCodes(*global, {3, 7, 11, 15}, Dimensions{1, 2, 2, 1}, nullptr, &scale);
    EXPECT_EQ(scale, 0.25f);
    EXPECT_NEAR(mean[0], 13, 1);  // real mean 0.5 * 6 = 3.0 -> 3.0 / 0.25 + 1
    // Another input quantisation on the same node: the operator is made anew.
    auto in = std::make_shared<Buffer>(Dimensions{1, 2, 2, 1}, DataType::UINT8);
    const std::uint8_t values[] = {3, 7, 11, 15};
    std::copy(values, values + 4, in->data);
    in->scale = 1.0f;
    in->zeroPoint = 3;
    BufferList out;
    // The codes are unchanged and only the input scale doubles, so an operator kept from the first
    // run would answer about 13 again instead of 25.
    global->run({in}, &out);
    EXPECT_NEAR(out[0]->data[0], 25, 1);  // real mean 6.0 -> 6.0 / 0.25 + 1
}

}  // namespace
}  // namespace dnn
