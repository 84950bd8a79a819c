/*
 * Checks convolution layers from window arithmetic and settings up to whole runs. Most runs are
 * compared with convNHWC, a plain loop in double precision that works on NHWC data; planar results
 * are compared after the same values are permuted. Layers are described in protobuf, built by the
 * factory and given their rounding modes by build before they first run. Seeded values make the
 * data repeatable, so a failure can be traced to one element.
 */
#include "dnn/ConvNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dnn/DepthConvNode.h"
#include "dnn/NodeFactory.h"
#include "dnn/Workspace.h"
#include "dnn/internal/LayerReading.h"
#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/Reference.h"

namespace dnn {
namespace {

using namespace dnn::testing;

// The two mode flags are set on the finished node, so they can affect its runs but not what the
// factory decides.
std::unique_ptr<BaseNode> build(const protobuf_dnn::LayerParameter& layer, const std::shared_ptr<Workspace>& ws,
                                bool caffe = true, bool tensorflow = false) {
    std::unique_ptr<BaseNode> node(new_node_from_proto(layer, ws));
    node->workspace = ws;
    node->caffeMode = caffe;
    node->tensorflowMode = tensorflow;
    return node;
}

std::shared_ptr<Buffer> run(BaseNode& node, const std::shared_ptr<Buffer>& input) {
    BufferList out;
    node.run({input}, &out);
    return out.at(0);
}

void expectClose(const std::vector<double>& expected, const Buffer& actual) {
    // The counts are compared first, and a mismatch ends the function before the loop could read
    // past the output.
    ASSERT_EQ(static_cast<std::int64_t>(expected.size()), actual.elementCount());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(closeRelative(expected[i], actual.as<float>()[i]))
            << i << ": " << expected[i] << " vs " << actual.as<float>()[i];
}

TEST(WindowGeometryTest, PadModesAndRoundingConventions) {
    struct Case {
        int in;
        PadMode mode;
        bool caffe, tensorflow;
        int pad, out, begin, end;
    };
    // Kernel 3 and stride 2 throughout. Eight cells with pad 1 leave (8 + 2 - 3) / 2 = 3.5 steps:
    // Caffe mode rounds down, for 4 windows, and the other mode rounds up, for 5, whose last
    // window reaches one cell further and makes the trailing pad 2. SAME gives ceil(8 / 2) = 4
    // windows spanning 3 * 2 + 3 = 9 cells, so one cell of padding is needed and it goes behind
    // the image.
    const Case cases[] = {
        {8, PadMode::LEGACY, true, false, 1, 4, 1, 1}, {8, PadMode::LEGACY, false, false, 1, 5, 1, 2},
        {8, PadMode::SAME, false, true, 1, 4, 0, 1},   {8, PadMode::SAME, true, false, 0, 4, 0, 1},
        {7, PadMode::SAME, false, true, 1, 4, 1, 1},   {8, PadMode::VALID, true, false, 0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        const WindowAxis a = windowGeometry(c.in, 3, 1, c.pad, 2, c.mode, c.caffe, c.tensorflow);
        EXPECT_EQ(a.out, c.out) << c.in << " pad " << c.pad;
        EXPECT_EQ(a.begin, c.begin) << c.in << " pad " << c.pad;
        EXPECT_EQ(a.end, c.end) << c.in << " pad " << c.pad;
    }
    // A TensorFlow-mode pad larger than the padding needed would shift the window before the image.
    EXPECT_THROW(windowGeometry(8, 3, 1, 3, 1, PadMode::SAME, false, true), std::runtime_error);
    // A kernel of 5 does not fit into 2 cells without padding, so there is no output size to
    // return.
    EXPECT_THROW(windowGeometry(2, 5, 1, 0, 1, PadMode::LEGACY, true, false), std::runtime_error);
}

TEST(ConvSettingsTest, SharedRulesOfKernelPadAndMode) {
    protobuf_dnn::LayerParameter l;
    // The common kernel size and pad win over the values per axis, and stridex is not read: the
    // stride stays at 1 although 9 was set.
    l.set_kernelsize(3);
    l.set_kernelsizex(5);
    l.set_kernelsizey(7);
    l.set_pad(1);
    l.set_padx(3);
    l.set_pady(4);
    l.set_stridex(9);
    ConvSettings s = readConvSettings(l);
    EXPECT_EQ(s.kernelWidth, 3);
    EXPECT_EQ(s.kernelHeight, 3);
    EXPECT_EQ(s.padX, 1);
    EXPECT_EQ(s.padY, 1);
    EXPECT_EQ(s.stride, 1);
    l.clear_kernelsize();
    // A pad of 0 counts as not given, so padx and pady take over. The kernel size has to be
    // cleared for the same effect here.
    l.set_pad(0);
    s = readConvSettings(l);
    EXPECT_EQ(s.kernelWidth, 5);
    EXPECT_EQ(s.kernelHeight, 7);
    EXPECT_EQ(s.padX, 3);
    EXPECT_EQ(s.padY, 4);
    for (auto mode : {protobuf_dnn::LayerParameter::SAME, protobuf_dnn::LayerParameter::SAME_TOP_LEFT_HEAVY,
                      protobuf_dnn::LayerParameter::SAME_BOTTOM_RIGHT_HEAVY}) {
        l.set_pad_mode(mode);
        EXPECT_EQ(readConvSettings(l).padMode, PadMode::SAME);
    }
    l.set_stride(0);
    EXPECT_THROW(readConvSettings(l), std::runtime_error);
}

TEST(ConvDispatchTest, GroupAndDepthwiseRewriting) {
    auto ws = std::make_shared<Workspace>();
    protobuf_dnn::LayerParameter l;
    l.set_type("conv");
    l.set_name("c");
    // Eight outputs from one input channel with a 1 x 1 kernel and no bias. An absent group and a
    // group of 1 both give the plain node.
    makeConv(&l, 8, 1, 1, std::vector<float>(8, 1.0f), {});
    EXPECT_NE(dynamic_cast<ConvNode*>(build(l, ws).get()), nullptr);
    l.set_group(1);
    EXPECT_NE(dynamic_cast<ConvNode*>(build(l, ws).get()), nullptr);
    l.set_group(2);
    // The channel count of the weight blob is that of one group, not of the whole input.
    l.mutable_blobs(0)->set_channels(1);
    auto g = build(l, ws);
    ASSERT_NE(dynamic_cast<GConvNode*>(g.get()), nullptr);
    EXPECT_EQ(g->layerName, "c");
    // As many groups as outputs, with one channel in each, is depthwise convolution and gets its
    // own node.
    l.set_group(8);
    EXPECT_NE(dynamic_cast<DepthConvNode*>(build(l, ws).get()), nullptr);
    // Three channels in each group is no longer depthwise, although groups still equal outputs.
    // The blob needs 8 * 3 = 24 weights in place of the old 8.
    l.mutable_blobs(0)->set_channels(3);
    l.mutable_blobs(0)->clear_data();
    packHalves(l.mutable_blobs(0), std::vector<float>(24, 1.0f));
    EXPECT_NE(dynamic_cast<GConvNode*>(build(l, ws).get()), nullptr);
}

struct FloatConvCase {
    const char* what;
    int h, w, c, outC, k, stride, dilation, pad;
    protobuf_dnn::LayerParameter::PadMode mode;
    bool caffe, tensorflow;
};

// Float convolution against the double-precision loop, in both layouts.
TEST(ConvNodeTest, FloatPathsMatchTheReference) {
    const FloatConvCase cases[] = {
        {"3x3 pad 1", 4, 4, 2, 3, 3, 1, 1, 1, protobuf_dnn::LayerParameter::LEGACY, true, false},
        {"1x1 shortcut", 5, 3, 4, 6, 1, 1, 1, 0, protobuf_dnn::LayerParameter::LEGACY, true, false},
        {"1x1 with pad takes the general path", 3, 3, 2, 2, 1, 1, 1, 1, protobuf_dnn::LayerParameter::LEGACY, true,
         false},
        {"stride 2 ceil rounding", 8, 8, 3, 2, 3, 2, 1, 1, protobuf_dnn::LayerParameter::LEGACY, false, false},
        {"same, TensorFlow", 7, 6, 2, 2, 3, 2, 1, 1, protobuf_dnn::LayerParameter::SAME, false, true},
        {"dilation 2", 7, 7, 2, 3, 3, 1, 2, 2, protobuf_dnn::LayerParameter::LEGACY, true, false},
    };
    for (const FloatConvCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto ws = std::make_shared<Workspace>();
        protobuf_dnn::LayerParameter l;
        l.set_type("conv");
        l.set_name("conv");
        // Weights are ordered by output, input channel, kernel row and kernel column.
        const auto weights = seededValues(static_cast<std::size_t>(c.outC * c.c * c.k * c.k), 11);
        const auto bias = seededValues(static_cast<std::size_t>(c.outC), 12);
        makeConv(&l, c.outC, c.c, c.k, weights, bias);
        l.set_stride(static_cast<std::uint32_t>(c.stride));
        l.set_dilation(static_cast<std::uint32_t>(c.dilation));
        l.set_pad(static_cast<std::uint32_t>(c.pad));
        l.set_pad_mode(c.mode);
        auto node = build(l, ws, c.caffe, c.tensorflow);
        // The expected window positions come from windowGeometry, which has its own test against
        // fixed numbers, so what is under test here is the arithmetic of the node. v is the
        // vertical axis and h the horizontal one.
        const WindowAxis v = windowGeometry(
            c.h, c.k, c.dilation, c.pad, c.stride,
            c.mode == protobuf_dnn::LayerParameter::SAME ? PadMode::SAME : PadMode::LEGACY, c.caffe, c.tensorflow);
        const WindowAxis h = windowGeometry(
            c.w, c.k, c.dilation, c.pad, c.stride,
            c.mode == protobuf_dnn::LayerParameter::SAME ? PadMode::SAME : PadMode::LEGACY, c.caffe, c.tensorflow);
        std::vector<float> image = seededValues(static_cast<std::size_t>(c.h * c.w * c.c), 13);
        // Only the leading pads go into the shape; the trailing ones follow from the output size.
        const ConvShape shape{1, c.h, c.w, c.c, c.outC, c.k, c.k, c.stride, c.dilation, v.begin, h.begin, v.out, h.out};
        const auto expected = convNHWC(image, weights, bias, shape);

        auto nhwc = std::make_shared<Buffer>(Dimensions{1, c.h, c.w, c.c}, image.data(), true);
        const auto out = run(*node, nhwc);
        EXPECT_EQ(out->dims, (Dimensions{1, v.out, h.out, c.outC}));
        EXPECT_EQ(out->name, "conv");
        expectClose(expected, *out);

        // The same node now runs on the planar form of the same image, so a layout remembered from
        // the first run would show.
        std::vector<float> planar = nhwcToNchw(image, 1, c.h, c.w, c.c);
        auto nchw = std::make_shared<Buffer>(Dimensions{1, c.c, c.h, c.w}, planar.data(), true);
        nchw->format = Buffer::NCHW;
        const auto outPlanar = run(*node, nchw);
        EXPECT_EQ(outPlanar->format, Buffer::NCHW);
        std::vector<double> expectedPlanar(expected.size());
        // The permuting helper takes floats, so the reference is narrowed first; the relative
        // tolerance has to absorb that rounding.
        const std::vector<float> asFloat(expected.begin(), expected.end());
        const auto planarFloat = nhwcToNchw(asFloat, 1, v.out, h.out, c.outC);
        expectClose(std::vector<double>(planarFloat.begin(), planarFloat.end()), *outPlanar);
    }
}

// TensorFlow mode with padding on one axis only: the unpadded axis, whose
// window already ends inside the image, still starts at its first row
// instead of a row before the image.
TEST(ConvNodeTest, TensorFlowAxesTakeTheirLeadingPadsApart) {
    auto ws = std::make_shared<Workspace>();
    protobuf_dnn::LayerParameter l;
    l.set_type("conv");
    const int H = 8, W = 8, C = 2, O = 2, K = 3;
    const auto weights = seededValues(static_cast<std::size_t>(O * C * K * K), 31);
    const auto bias = seededValues(static_cast<std::size_t>(O), 32);
    makeConv(&l, O, C, K, weights, bias);
    l.set_stride(2);
    l.set_pady(0);
    l.set_padx(1);
    auto node = build(l, ws, false, true);
    std::vector<float> image = seededValues(static_cast<std::size_t>(H * W * C), 33);
    const auto out = run(*node, std::make_shared<Buffer>(Dimensions{1, H, W, C}, image.data(), true));
    // Down the image, 3 windows span 2 * 2 + 3 = 7 of 8 rows, so no padding is needed and the
    // first starts at row 0. Across, 4 windows span 9 columns, one more than there are; that
    // column goes behind the image, so the leading pad is 0 here as well.
    EXPECT_EQ(out->dims, (Dimensions{1, 3, 4, O}));
    expectClose(convNHWC(image, weights, bias, ConvShape{1, H, W, C, O, K, K, 2, 1, 0, 0, 3, 4}), *out);
}

TEST(ConvNodeTest, ReflectPaddingReadsMirroredCellsAndLargeKernelsUseOneRowBlocks) {
    auto ws = std::make_shared<Workspace>();
    protobuf_dnn::LayerParameter l;
    l.set_type("conv");
    makeConv(&l, 1, 1, 3, std::vector<float>(9, 1.0f), {});
    // Reflection does not repeat the edge: the row before row 0 is row 1. With all weights 1, each
    // output is the sum of the 3 x 3 cells under the kernel.
    l.set_pad(1);
    l.set_padding_type(protobuf_dnn::LayerParameter::REFLECT);
    auto node = build(l, ws);
    float image[] = {1, 2, 3, 4};  // 2 x 2, one channel
    const auto out = run(*node, std::make_shared<Buffer>(Dimensions{1, 2, 2, 1}, image, true));
    // Reflected 4 x 4 image: 4 3 4 3 / 2 1 2 1 / 4 3 4 3 / 2 1 2 1.
    EXPECT_EQ(out->as<float>()[0], 4 + 3 + 4 + 2 + 1 + 2 + 4 + 3 + 4);

    // K x 4 above the column block: one row per block, same result as the reference.
    const int C = 347;  // K = 9 x 9 x 347 floats, above 1 MiB / 4
    protobuf_dnn::LayerParameter big;
    big.set_type("conv");
    const auto weights = seededValues(static_cast<std::size_t>(2 * C * 9 * 9), 21);
    makeConv(&big, 2, C, 9, weights, {});
    auto wide = build(big, ws);
    std::vector<float> input = seededValues(static_cast<std::size_t>(10 * 10 * C), 22);
    // A 9 x 9 kernel on a 10 x 10 image without padding leaves 2 x 2 positions.
    const auto result = run(*wide, std::make_shared<Buffer>(Dimensions{1, 10, 10, C}, input.data(), true));
    expectClose(convNHWC(input, weights, {}, ConvShape{1, 10, 10, C, 2, 9, 9, 1, 1, 0, 0, 2, 2}), *result);
}

TEST(ConvNodeTest, GroupConvolutionEqualsABlockDiagonalConvolution) {
    auto ws = std::make_shared<Workspace>();
    const int C = 4, O = 4, G = 2, k = 3;
    const auto groupWeights = seededValues(static_cast<std::size_t>(O * (C / G) * k * k), 31);
    protobuf_dnn::LayerParameter l;
    l.set_type("conv");
    l.set_group(G);
    makeConv(&l, O, C / G, k, groupWeights, seededValues(O, 32));
    l.set_pad(1);
    auto node = build(l, ws);
    std::vector<float> full(static_cast<std::size_t>(O * C * k * k), 0.0f);
    // Spreads the group weights over a full weight array that is 0 wherever an output would read
    // another group's channels. Output 3 belongs to group 3 / 2 = 1, so its two channels land at
    // input channels 2 and 3 and its weights for channels 0 and 1 stay 0.
    for (int o = 0; o < O; ++o)
        for (int cg = 0; cg < C / G; ++cg)
            for (int t = 0; t < k * k; ++t)
                full[static_cast<std::size_t>((o * C + (o / (O / G)) * (C / G) + cg) * k * k + t)] =
                    groupWeights[static_cast<std::size_t>((o * (C / G) + cg) * k * k + t)];
    std::vector<float> image = seededValues(5 * 5 * C, 33);
    const auto out = run(*node, std::make_shared<Buffer>(Dimensions{1, 5, 5, C}, image.data(), true));
    // The same seed and count as for the layer's bias, hence the same values.
    const auto bias = seededValues(O, 32);
    const auto expected = convNHWC(image, full, bias, ConvShape{1, 5, 5, C, O, k, k, 1, 1, 1, 1, 5, 5});
    expectClose(expected, *out);
    // A channel-major input is sliced and joined along its channel axis.
    auto nchw = std::make_shared<Buffer>(Dimensions{1, C, 5, 5}, nhwcToNchw(image, 1, 5, 5, C).data(), true);
    // The planes came from a temporary vector that is gone by now, which is why the buffer had to
    // copy them.
    nchw->format = Buffer::NCHW;
    const auto planes = run(*node, nchw);
    EXPECT_EQ(planes->dims, (Dimensions{1, O, 5, 5}));
    EXPECT_EQ(planes->format, Buffer::NCHW);
    const auto expectedPlanes = nhwcToNchw(std::vector<float>(expected.begin(), expected.end()), 1, 5, 5, O);
    expectClose(std::vector<double>(expectedPlanes.begin(), expectedPlanes.end()), *planes);
}

// Quantised convolution: XNNPACK within one code of the real-valued result.
TEST(ConvNodeTest, QuantisedPathMatchesWithinOneCodeAndRemakesItsOperatorForNewScales) {
    for (const int C : {3, 8}) {
        SCOPED_TRACE(C);
        auto ws = std::make_shared<Workspace>();
        const int O = 4, k = 3, H = 5, W = 5;
        std::vector<std::uint8_t> wq(static_cast<std::size_t>(O * C * k * k));
        for (std::size_t i = 0; i < wq.size(); ++i)
            wq[i] = static_cast<std::uint8_t>((i * 37) % 251);
        // The bias integers are in units of wScale * inScale = 0.0002, so 100 stands for 0.02.
        const float wScale = 0.01f, inScale = 0.02f, outScale = 0.05f;
        const int wZero = 120, outZero = 100;
        std::vector<std::int32_t> bias = {100, -50, 0, 25};
        protobuf_dnn::LayerParameter l;
        l.set_type("conv");
        l.set_num_output(O);
        l.set_kernelsize(k);
        l.set_pad(1);
        l.set_is_compressed(true);
        l.set_compression_method(protobuf_dnn::LayerParameter::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
        l.set_output_scale(outScale);
        l.set_output_zero_point(outZero);
        auto* w = l.add_blobs();
        setDims(w, O, C, k, k);
        setQuantized(w, wq, wScale, wZero);
        setIntBias(l.add_blobs(), bias, wScale * inScale);
        auto node = build(l, ws);
        // The cast relies on a layer without groups being built as a ConvNode. The test needs the
        // type to reach the operator.
        auto* conv = static_cast<ConvNode*>(node.get());

        std::vector<std::uint8_t> codes(static_cast<std::size_t>(H * W * C));
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<std::uint8_t>((i * 53) % 256);
        // Turns codes, weights and bias into real numbers and convolves those. Scale and zero
        // point are parameters because the second round reads the same codes with another
        // quantisation.
        auto reference = [&](float scale, int zero) {
            std::vector<float> realIn(codes.size()), realW(wq.size()), realB(bias.size());
            for (std::size_t i = 0; i < codes.size(); ++i)
                realIn[i] = scale * (codes[i] - zero);
            for (std::size_t i = 0; i < wq.size(); ++i)
                realW[i] = wScale * (wq[i] - wZero);
            for (std::size_t i = 0; i < bias.size(); ++i)
                realB[i] = wScale * inScale * bias[i];  // the bias scale stays that of the first input scale
            return convNHWC(realIn, realW, realB, ConvShape{1, H, W, C, O, k, k, 1, 1, 1, 1, H, W});
        };
        // The buffer borrows the codes, so both rounds share one input and only its zero point
        // changes between them.
        auto input = std::make_shared<Buffer>(Dimensions{1, H, W, C}, codes.data(), false);
        input->scale = inScale;
        input->zeroPoint = 128;
        for (int round = 0; round < 2; ++round) {
            const auto out = run(*node, input);
            ASSERT_EQ(out->dataType, DataType::UINT8);
            EXPECT_EQ(out->scale, outScale);
            EXPECT_EQ(out->zeroPoint, outZero);
            const auto expected = reference(input->scale, input->zeroPoint);
            for (std::size_t i = 0; i < expected.size(); ++i) {
                // A real result of 1.0 is 1.0 / 0.05 + 100 = code 120; 9.0 would be 280 and is
                // clamped to 255, as the output byte has to be.
                const double code = std::clamp(std::nearbyint(expected[i] / outScale) + outZero, 0.0, 255.0);
                ASSERT_LE(std::fabs(code - out->data[i]), 1.0) << "round " << round << " element " << i;
            }
            input->zeroPoint = 100;  // the second round must not reuse the operator made for 128
        }
        EXPECT_NE(conv->qnnpackOperator.op, nullptr);  // the codes came from QNNPACK
    }
}

// Codebook weights (k-means indices in the blob, legacy indices in the
// layer) give the same result as the plain weights they stand for.
TEST(ConvNodeTest, CodebookWeightsEqualTheirPlainWeights) {
    auto ws = std::make_shared<Workspace>();
    const int O = 2, C = 2, k = 3;
    const std::vector<float> centres = {-0.5f, 0.25f, 1.0f};
    std::string kmeansIndices;
    std::vector<float> plain;
    // Weight i takes centre i % 3, and the plain list is filled in step, so index and value cannot
    // drift apart.
    for (int i = 0; i < O * C * k * k; ++i) {
        kmeansIndices.push_back(static_cast<char>(i % 3));
        plain.push_back(centres[static_cast<std::size_t>(i % 3)]);
    }
    protobuf_dnn::LayerParameter kmeans;
    kmeans.set_type("conv");
    kmeans.set_num_output(O);
    kmeans.set_kernelsize(k);
    kmeans.set_is_compressed(true);
    kmeans.set_compression_method(protobuf_dnn::LayerParameter::KMEANS_COMPRESSION);
    for (float c : centres)
        kmeans.mutable_centers()->add_data(c);
    auto* w = kmeans.add_blobs();
    setDims(w, O, C, k, k);
    w->set_quantized_data(kmeansIndices);

    // Legacy indices are already in (kernel row, kernel column, channel) order.
    std::string legacyIndices;
    // Moves the channel loop innermost. The legacy index at place 3 (output 0, cell 1, channel 1)
    // comes from place (0 * 2 + 1) * 9 + 1 = 10, which holds 10 % 3 = 1, the centre 0.25.
    for (int o = 0; o < O; ++o)
        for (int t = 0; t < k * k; ++t)
            for (int c = 0; c < C; ++c)
                legacyIndices.push_back(kmeansIndices[static_cast<std::size_t>((o * C + c) * k * k + t)]);
    // The copy keeps the centres and sizes. The blob goes, because this method has its indices in
    // the layer itself.
    protobuf_dnn::LayerParameter legacy = kmeans;
    legacy.clear_blobs();
    legacy.set_compression_method(protobuf_dnn::LayerParameter::LEGACY_COMPRESSION);
    legacy.set_indices(legacyIndices);

    std::vector<float> image = seededValues(5 * 5 * C, 61);
    // Both layers are held to one reference made from the plain weights, so they are also compared
    // with each other.
    const auto expected = convNHWC(image, plain, {}, ConvShape{1, 5, 5, C, O, k, k, 1, 1, 0, 0, 3, 3});
    for (const auto* layer : {&kmeans, &legacy}) {
        auto node = build(*layer, ws);
        expectClose(expected, *run(*node, std::make_shared<Buffer>(Dimensions{1, 5, 5, C}, image.data(), true)));
    }
    // The indices are checked while the node is built, so the throw comes before any run.
    kmeans.clear_centers();
    EXPECT_THROW(build(kmeans, ws), std::runtime_error);  // indices past an empty codebook
}

TEST(ConvNodeTest, RefusesMixedKindsAndMismatchedChannels) {
    auto ws = std::make_shared<Workspace>();
    protobuf_dnn::LayerParameter l;
    l.set_type("conv");
    // Two outputs, three input channels and a 3 x 3 kernel make the 54 weights.
    makeConv(&l, 2, 3, 3, std::vector<float>(54, 0.5f), {});
    auto node = build(l, ws);
    std::vector<float> wrongChannels(4 * 4 * 2, 1.0f);
    // The input has two channels where the weights want three; this can only show at run time, as
    // the layer is built without an input.
    EXPECT_THROW(run(*node, std::make_shared<Buffer>(Dimensions{1, 4, 4, 2}, wrongChannels.data(), false)),
                 std::runtime_error);
    // The channel count fits this time, but 8-bit codes meet float weights.
    std::vector<std::uint8_t> codes(4 * 4 * 3, 1);
    EXPECT_THROW(run(*node, std::make_shared<Buffer>(Dimensions{1, 4, 4, 3}, codes.data(), false)), std::runtime_error);
}

}  // namespace
}  // namespace dnn
