/*
 * Checks transposed convolution, dense and depthwise, by running nodes built from small in-memory
 * layers and comparing their output with a plain scatter loop. A layer builder packs the weights,
 * the harness turns the layer into a node and runs it, and the reference recomputes the result in
 * double precision from the same numbers. The reference works in NHWC order, so NCHW cases
 * transpose its result before comparing. Quantised cases turn codes into real values first and
 * allow a difference of one output code. Malformed layers and unsuitable inputs are expected to
 * throw.
 */
#include "dnn/DeconvNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/NodeHarness.h"

namespace dnn {
namespace {

using namespace dnn::testing;
using Layer = protobuf_dnn::LayerParameter;

// Sizes for one reference run, filled by position, so the field order matters to the initialisers
// below. shiftH and shiftW move the scattered window down and right before pad is taken off; with
// both at 0 the crop removes pad rows at the top and pad columns at the left.
struct DeconvShape {
    int n, h, w, c, o, k, stride, pad, outH, outW, shiftH, shiftW;
    bool depthwise;
};

// NHWC in and out; weights (Cin, O, k, k) for the dense kind, (C, 1, k, k)
// for the depthwise kind, as the blobs hold them.
std::vector<double> transposedReference(const std::vector<float>& in, const std::vector<float>& weights,
                                        const std::vector<float>& bias, const DeconvShape& s) {
    const int O = s.depthwise ? s.c : s.o;
    std::vector<double> out(static_cast<std::size_t>(s.n * s.outH * s.outW * O));
    // Bias goes in first, once per output cell, because the scatter below may add to a cell
    // several times or not at all. Adding it there would count it once per kernel hit and miss the
    // cells that no kernel reaches.
    for (int n = 0; n < s.n; ++n)
        for (int y = 0; y < s.outH; ++y)
            for (int x = 0; x < s.outW; ++x)
                for (int o = 0; o < O; ++o)
                    out[static_cast<std::size_t>(((n * s.outH + y) * s.outW + x) * O + o)] =
                        bias.empty() ? 0.0 : bias[static_cast<std::size_t>(o)];
    // Scatter form: an input pixel adds its value times the whole kernel to the output. With
    // kernel 3, stride 2 and pad 1, input row 0 covers output rows -1 to 1 and input row 1 covers
    // rows 1 to 3, so row 1 gets a share from both and the update has to accumulate.
    for (int n = 0; n < s.n; ++n)
        for (int iy = 0; iy < s.h; ++iy)
            for (int ix = 0; ix < s.w; ++ix)
                for (int c = 0; c < s.c; ++c)
                    for (int ky = 0; ky < s.k; ++ky)
                        for (int kx = 0; kx < s.k; ++kx) {
                            // For 8 input rows, kernel 4, stride 2 and pad 1, y runs from -1 to 16
                            // with shift 0 and from 1 to 18 with shift 2. Given 16 output rows,
                            // the first crops one row at either end, while the second leaves row 0
                            // with its bias alone.
                            const int y = iy * s.stride + ky + s.shiftH - s.pad;
                            const int x = ix * s.stride + kx + s.shiftW - s.pad;
                            if (y < 0 || y >= s.outH || x < 0 || x >= s.outW)
                                continue;
                            const double v = in[static_cast<std::size_t>(((n * s.h + iy) * s.w + ix) * s.c + c)];
                            if (s.depthwise) {
                                // Channel c feeds output channel c alone, so its kernel starts at
                                // c * k * k.
                                out[static_cast<std::size_t>(((n * s.outH + y) * s.outW + x) * O + c)] +=
                                    v * weights[static_cast<std::size_t>((c * s.k + ky) * s.k + kx)];
                            } else {
                                // The input channel is the outer weight index. With O = 5 and k =
                                // 4, the kernel from c = 1 to o = 2 starts at (1 * 5 + 2) * 4 * 4
                                // = 112.
                                for (int o = 0; o < O; ++o)
                                    out[static_cast<std::size_t>(((n * s.outH + y) * s.outW + x) * O + o)] +=
                                        v * weights[static_cast<std::size_t>(((c * O + o) * s.k + ky) * s.k + kx)];
                            }
                        }
    return out;
}

// Builds an uncompressed layer. An empty bias means a layer without a bias blob, not a blob of
// zeros. The depthwise kind ignores o: its bias has c entries and num_output stays unset.
Layer deconvLayer(bool depthwise, int c, int o, int k, int stride, int pad, const std::vector<float>& weights,
                  const std::vector<float>& bias) {
    Layer l;
    l.set_type(depthwise ? "depthdeconv" : "deconv");
    l.set_name("up");
    if (!depthwise)
        l.set_num_output(static_cast<std::uint32_t>(o));
    l.set_kernelsize(static_cast<std::uint32_t>(k));
    l.set_stride(static_cast<std::uint32_t>(stride));
    l.set_pad(static_cast<std::uint32_t>(pad));
    auto* w = l.add_blobs();
    setDims(w, c, depthwise ? 1 : o, k, k);
    // Weights that half precision cannot hold exactly would reach the node rounded while the
    // reference still used the full values, so callers should pass values that survive the
    // packing.
    packHalves(w, weights);
    if (!bias.empty()) {
        auto* b = l.add_blobs();
        setDims(b, 1, depthwise ? c : o, 1, 1);
        packHalves(b, bias);
    }
    return l;
}

// One table row. The output size is written out rather than computed, so a change in the node's
// size rule shows up as a failure. Outside TensorFlow mode it is (in - 1) * stride + k - 2 * pad:
// 5 rows with kernel 3, stride 2 and pad 1 give 4 * 2 + 3 - 2 = 9. Depthwise rows leave o at 0,
// because their output channels equal c.
struct DeconvCase {
    const char* what;
    bool depthwise;
    int h, w, c, o, k, stride, pad;
    bool tensorflow, nchw, withBias;
    int outH, outW;
};

TEST(DeconvNodeTest, FloatPathsMatchTheReference) {
    const DeconvCase cases[] = {
        {"k4 s2 p1 8x8", false, 8, 8, 3, 5, 4, 2, 1, false, false, true, 16, 16},
        {"k4 s2 p1 tensorflow", false, 8, 8, 3, 5, 4, 2, 1, true, false, true, 16, 16},
        {"k4 s2 p0 tensorflow", false, 8, 8, 3, 5, 4, 2, 0, true, false, false, 18, 18},
        {"k3 s2 p1 5x6", false, 5, 6, 4, 2, 3, 2, 1, false, false, true, 9, 11},
        {"k3 s2 p1 5x6 nchw", false, 5, 6, 4, 2, 3, 2, 1, false, true, true, 9, 11},
        {"k2 s2 nchw", false, 4, 3, 2, 3, 2, 2, 0, false, true, false, 8, 6},
        {"depthwise k3 s2 p1", true, 4, 4, 8, 0, 3, 2, 1, false, false, true, 7, 7},
        {"depthwise k3 s2 p1 tensorflow", true, 4, 4, 8, 0, 3, 2, 1, true, false, true, 8, 8},
        {"depthwise k2 s2 nchw", true, 3, 5, 3, 0, 2, 2, 0, false, true, true, 6, 10},
        {"depthwise k3 s1 p1 nchw", true, 5, 4, 2, 0, 3, 1, 1, false, true, false, 5, 4},
    };
    for (const DeconvCase& t : cases) {
        SCOPED_TRACE(t.what);
        NodeHarness h;
        // A batch of two makes a wrong step from one image to the next visible, which a single
        // image would hide.
        const int O = t.depthwise ? t.c : t.o, N = 2;
        const auto weights = seededValues(static_cast<std::size_t>(t.c * (t.depthwise ? 1 : t.o) * t.k * t.k), 5);
        const auto bias = t.withBias ? seededValues(static_cast<std::size_t>(O), 6) : std::vector<float>{};
        auto node =
            h.build(deconvLayer(t.depthwise, t.c, t.o, t.k, t.stride, t.pad, weights, bias), true, t.tensorflow);
        const auto image = seededValues(static_cast<std::size_t>(N * t.h * t.w * t.c), 7);
        // The dense NHWC fold of TensorFlow mode anchors the window at the far edge.
        const bool shift = t.tensorflow && !t.depthwise && !t.nchw;
        // For 8 rows, kernel 4, stride 2 and pad 1 the full extent is 7 * 2 + 4 = 18 and 16 rows
        // are kept, so the shift is 2; with pad 0 the output has 18 rows and the shift is 0. The
        // depthwise TensorFlow case has no shift and differs from its plain twin in output size, 8
        // instead of 7.
        const DeconvShape s{N,
                            t.h,
                            t.w,
                            t.c,
                            O,
                            t.k,
                            t.stride,
                            t.pad,
                            t.outH,
                            t.outW,
                            shift ? (t.h - 1) * t.stride + t.k - t.outH : 0,
                            shift ? (t.w - 1) * t.stride + t.k - t.outW : 0,
                            t.depthwise};
        const auto expected = transposedReference(image, weights, bias, s);
        if (t.nchw) {
            // The image is generated in NHWC order, so it is transposed on the way in, just as the
            // reference result is before the comparison. The explicit layout tag is needed because
            // four dimensions alone do not tell which axis holds the channels.
            const auto out = h.runOne(
                *node, floatBuffer(Dimensions{N, t.c, t.h, t.w}, nhwcToNchw(image, N, t.h, t.w, t.c), Buffer::NCHW));
            expectDims(*out, Dimensions{N, O, t.outH, t.outW});
            const auto want = nhwcToNchw(std::vector<float>(expected.begin(), expected.end()), N, t.outH, t.outW, O);
            expectNear(std::vector<double>(want.begin(), want.end()), *out);
        } else {
            const auto out = h.runOne(*node, floatBuffer(Dimensions{N, t.h, t.w, t.c}, image));
            expectDims(*out, Dimensions{N, t.outH, t.outW, O});
            expectNear(expected, *out);
        }
    }
}

// A quantised deconvolution, stride 2 and pad 1, whose 8-bit weights follow
// one seeded pattern (scale 0.01, zero point 128) and whose output is
// requantised with scale 0.05 and zero point 100.
Layer quantisedDeconvLayer(bool depthwise, int C, int O, int k, std::vector<std::uint8_t>& wq) {
    // Hands the codes back through wq, replacing its old contents, since callers need them to
    // compute the same weights as real numbers. The step 41 is odd, so the pattern passes through
    // 256 different codes before it repeats; it begins 3, 44, 85.
    wq.assign(static_cast<std::size_t>(C * (depthwise ? 1 : O) * k * k), 0);
    for (std::size_t i = 0; i < wq.size(); ++i)
        wq[i] = static_cast<std::uint8_t>((i * 41 + 3) % 256);
    Layer l;
    l.set_type(depthwise ? "depthdeconv" : "deconv");
    l.set_num_output(static_cast<std::uint32_t>(O));
    l.set_kernelsize(k);
    l.set_stride(2);
    l.set_pad(1);
    l.set_is_compressed(true);
    l.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    l.set_output_scale(0.05f);
    l.set_output_zero_point(100);
    // This is the sole blob: the layer has no bias, so callers give the reference an empty one.
    auto* w = l.add_blobs();
    setDims(w, C, depthwise ? 1 : O, k, k);
    setQuantized(w, wq, 0.01f, 128);
    return l;
}

// A quantised layer: 8-bit input gives 8-bit output with the layer's
// quantisation, weights turn float once and a second run repeats the first.
TEST(DeconvNodeTest, QuantisedLayersComputeInFloatAndRequantise) {
    for (const bool depthwise : {false, true}) {
        SCOPED_TRACE(depthwise);
        NodeHarness h;
        const int C = 3, O = depthwise ? C : 2, k = 3, H = 4, W = 4;
        std::vector<std::uint8_t> wq;
        auto node = h.build(quantisedDeconvLayer(depthwise, C, O, k, wq));
        std::vector<std::uint8_t> codes(static_cast<std::size_t>(H * W * C));
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<std::uint8_t>((i * 29) % 256);
        // A code stands for scale * (code - zero point): here code 0 is -2.4 and code 255 is 2.7.
        auto input = codeBuffer(Dimensions{1, H, W, C}, codes, 0.02f, 120);
        const auto first = h.runOne(*node, input);
        ASSERT_EQ(first->dataType, DataType::UINT8);
        EXPECT_EQ(first->scale, 0.05f);
        EXPECT_EQ(first->zeroPoint, 100);
        const std::vector<std::uint8_t> firstCodes(first->data, first->data + first->elementCount());
        EXPECT_EQ(static_cast<DeconvNode*>(node.get())->weights->dataType, DataType::FLOAT);
        // The stored weights are float by now. Converting them a second time would change their
        // values, and with them the codes compared here.
        const auto second = h.runOne(*node, input);
        EXPECT_EQ(std::vector<std::uint8_t>(second->data, second->data + second->elementCount()), firstCodes);
        std::vector<float> realIn(codes.size()), realW(wq.size());
        for (std::size_t i = 0; i < codes.size(); ++i)
            realIn[i] = 0.02f * (codes[i] - 120);
        for (std::size_t i = 0; i < wq.size(); ++i)
            realW[i] = 0.01f * (wq[i] - 128);
        const auto expected =
            transposedReference(realIn, realW, {}, DeconvShape{1, H, W, C, O, k, 2, 1, 7, 7, 0, 0, depthwise});
        // The reference is turned into output codes before comparing: 1.0 becomes 20 + 100 = 120,
        // and -6.0 becomes -120 + 100 = -20, clamped to 0. One code of slack remains because node
        // and reference may round a value near a half step to different sides.
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_LE(std::fabs(std::clamp(std::nearbyint(expected[i] / 0.05) + 100, 0.0, 255.0) - firstCodes[i]), 1.0)
                << i;
        // A float input of the same layer stays float.
        std::vector<float> floats(realIn);
        EXPECT_EQ(h.runOne(*node, floatBuffer(Dimensions{1, H, W, C}, floats))->dataType, DataType::FLOAT);
    }
}

// The dequantised copy of an 8-bit input comes from the workspace's pool and
// carries no layout of its own: the fold and the output follow the input's.
TEST(DeconvNodeTest, AQuantisedInputKeepsItsLayout) {
    NodeHarness h;
    const int C = 3, O = 2, k = 3, H = 4, W = 4, OH = 7, OW = 7;
    std::vector<std::uint8_t> wq;
    auto node = h.build(quantisedDeconvLayer(false, C, O, k, wq));
    std::vector<float> weights(wq.size());
    for (std::size_t i = 0; i < wq.size(); ++i)
        weights[i] = 0.01f * (wq[i] - 128);
    // Codes are held as floats so that nhwcToNchw can reorder them like the other float vectors
    // here. Whole numbers up to 255 are exact in float, so toCodes gets the same codes back.
    std::vector<float> codesAsFloats(static_cast<std::size_t>(H * W * C));
    std::vector<float> realIn(codesAsFloats.size());
    for (std::size_t i = 0; i < codesAsFloats.size(); ++i) {
        codesAsFloats[i] = static_cast<float>((i * 29) % 256);
        realIn[i] = 0.02f * (codesAsFloats[i] - 120);
    }
    const auto expected =
        transposedReference(realIn, weights, {}, DeconvShape{1, H, W, C, O, k, 2, 1, OH, OW, 0, 0, false});
    std::vector<float> expectedCodes(expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expectedCodes[i] = static_cast<float>(std::clamp(std::nearbyint(expected[i] / 0.05) + 100, 0.0, 255.0));
    const auto toCodes = [](const std::vector<float>& v) { return std::vector<std::uint8_t>(v.begin(), v.end()); };
    // A failed ASSERT leaves this lambda but not the test. The type is checked before data is read
    // as one byte per element, and the loop takes its length from want, which is why expectDims
    // runs before both calls.
    const auto expectCodes = [](const std::vector<float>& want, const Buffer& out) {
        ASSERT_EQ(out.dataType, DataType::UINT8);
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_LE(std::fabs(want[i] - out.data[i]), 1.0f) << i;
    };
    // NCHW first, on a fresh workspace, then NHWC after an NCHW buffer went back to the pool.
    auto nchw = codeBuffer(Dimensions{1, C, H, W}, toCodes(nhwcToNchw(codesAsFloats, 1, H, W, C)), 0.02f, 120);
    nchw->format = Buffer::NCHW;
    const auto outNchw = h.runOne(*node, nchw);
    EXPECT_EQ(outNchw->format, Buffer::NCHW);
    expectDims(*outNchw, Dimensions{1, O, OH, OW});
    expectCodes(nhwcToNchw(expectedCodes, 1, OH, OW, O), *outNchw);
    // The same node and workspace run again, so a layout tag left over from the NCHW run would
    // show here.
    const auto outNhwc = h.runOne(*node, codeBuffer(Dimensions{1, H, W, C}, toCodes(codesAsFloats), 0.02f, 120));
    EXPECT_EQ(outNhwc->format, Buffer::NHWC);
    expectDims(*outNhwc, Dimensions{1, OH, OW, O});
    expectCodes(expectedCodes, *outNhwc);
}

// Faults visible in the layer itself must be refused at build, while those that depend on the
// input, such as its channel count or size, are refused at run.
TEST(DeconvNodeTest, RefusedLayersAndInputs) {
    NodeHarness h;
    const auto weights = seededValues(3 * 2 * 9, 1);
    Layer legacy = deconvLayer(false, 3, 2, 3, 2, 1, weights, {});
    legacy.set_is_compressed(true);
    legacy.set_compression_method(Layer::LEGACY_COMPRESSION);
    EXPECT_EQ(thrownMessage([&] { h.build(legacy); }),
              "new_deconvnode_from_proto: Couldn't find a factory fuction for deconv node using compression method "
              "other than kmeans");
    // The blob keeps its dense dimensions (3, 2, 3, 3), yet the expected error is still the one
    // about compression.
    legacy.set_type("depthdeconv");
    EXPECT_EQ(thrownMessage([&] { h.build(legacy); }),
              "new_depthdeconvnode_from_proto: Couldn't find a factory fuction for depthdeconv node using compression "
              "method other than kmeans");
    for (const bool depthwise : {false, true}) {
        Layer noBlob = deconvLayer(depthwise, 3, 2, 3, 2, 1, weights, {});
        noBlob.clear_blobs();
        EXPECT_THROW(h.build(noBlob), std::runtime_error);
        Layer wrongKernel = deconvLayer(depthwise, 3, 2, 3, 2, 1, weights, {});
        wrongKernel.mutable_blobs(0)->set_width(4);
        EXPECT_THROW(h.build(wrongKernel), std::runtime_error);
        // One value, where the dimensions call for 54 in the dense kind and 27 in the depthwise
        // kind.
        Layer shortBlob = deconvLayer(depthwise, 3, 2, 3, 2, 1, {0.5f}, {});
        EXPECT_THROW(h.build(shortBlob), std::runtime_error);
        auto node = h.build(deconvLayer(depthwise, 3, 2, 3, 2, 1, weights, {}));
        // The input has 5 channels and the layer takes 3.
        EXPECT_THROW(h.runOne(*node, floatBuffer(Dimensions{1, 4, 4, 5}, std::vector<float>(80))), std::runtime_error);
    }
    // Kernel 1, stride 1, pad 1 would make an empty image.
    auto empty = h.build(deconvLayer(false, 3, 2, 1, 1, 1, seededValues(6, 1), {}));
    // The output would have (2 - 1) * 1 + 1 - 2 * 1 = 0 rows and columns. The build before it has
    // to succeed, as no input size is known at that point.
    EXPECT_THROW(h.runOne(*empty, floatBuffer(Dimensions{1, 2, 2, 3}, std::vector<float>(12))), std::runtime_error);
}

}  // namespace
}  // namespace dnn
