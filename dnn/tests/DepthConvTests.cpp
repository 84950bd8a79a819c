/*
 * Checks depthwise convolution in float and 8-bit form against a plain double-precision loop over
 * the same weights. Layers are assembled in memory with one weight blob and an optional bias,
 * built into nodes by the harness and run on generated images in NHWC or NCHW order. Other tests
 * compare the image filter exactly with a direct loop, the two layouts under mirrored padding, and
 * the node's counters of operator creations and set-ups over repeated runs. Those counter checks
 * depend on when pooled output buffers are released, so the order of runs and resets matters.
 */
#include "dnn/DepthConvNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dnn/internal/LayerReading.h"
#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/NodeHarness.h"

namespace dnn {
namespace {

using namespace dnn::testing;
using Layer = protobuf_dnn::LayerParameter;

// Sizes for one reference run, filled by position. Stride and dilation are shared by both axes,
// while kernel and padding are given per axis. Just the leading padding is stored: the trailing
// side follows from outH and outW, which decide how far the window travels.
struct DepthShape {
    int n, h, w, c, kh, kw, stride, dilation, padTop, padLeft, outH, outW;
};

// weights (C, kh, kw) as the blob holds them; NHWC in and out.
std::vector<double> depthwiseReference(const std::vector<float>& in, const std::vector<float>& weights,
                                       const std::vector<float>& bias, const DepthShape& s) {
    std::vector<double> out(static_cast<std::size_t>(s.n * s.outH * s.outW * s.c));
    for (int n = 0; n < s.n; ++n)
        for (int oy = 0; oy < s.outH; ++oy)
            for (int ox = 0; ox < s.outW; ++ox)
                for (int c = 0; c < s.c; ++c) {
                    // Gather form: an output cell starts from its bias and collects the inputs
                    // under the kernel. Positions outside the image are skipped, which equals
                    // padding with zeros, so this reference cannot stand in for mirrored borders.
                    double sum = bias.empty() ? 0.0 : bias[static_cast<std::size_t>(c)];
                    for (int ky = 0; ky < s.kh; ++ky)
                        for (int kx = 0; kx < s.kw; ++kx) {
                            // With kernel 5, dilation 2 and 2 rows of padding, output row 0 reads
                            // input rows -2, 0, 2, 4 and 6, and the first of them is skipped.
                            const int y = oy * s.stride + ky * s.dilation - s.padTop;
                            const int x = ox * s.stride + kx * s.dilation - s.padLeft;
                            if (y >= 0 && y < s.h && x >= 0 && x < s.w)
                                sum += double(in[static_cast<std::size_t>(((n * s.h + y) * s.w + x) * s.c + c)]) *
                                       weights[static_cast<std::size_t>((c * s.kh + ky) * s.kw + kx)];
                        }
                    out[static_cast<std::size_t>(((n * s.outH + oy) * s.outW + ox) * s.c + c)] = sum;
                }
    return out;
}

// Leaves stride, dilation, pad and padding type unset, so a caller that sets none of them gets the
// message's defaults. An empty bias adds no second blob.
Layer depthLayer(int c, int kh, int kw, const std::vector<float>& weights, const std::vector<float>& bias) {
    Layer l;
    l.set_type("depthconv");
    l.set_name("dw");
    // x takes the width and y the height, while the blob dimensions below list height first. A
    // square kernel would hide a swap; the 3x5 case in the table does not.
    l.set_kernelsizex(static_cast<std::uint32_t>(kw));
    l.set_kernelsizey(static_cast<std::uint32_t>(kh));
    auto* w = l.add_blobs();
    setDims(w, c, 1, kh, kw);
    packHalves(w, weights);
    if (!bias.empty()) {
        auto* b = l.add_blobs();
        setDims(b, 1, c, 1, 1);
        packHalves(b, bias);
    }
    return l;
}

// caffe and tensorflow go both to the node's build and to windowGeometry, so node and reference
// place the window under the same rules.
struct FloatDepthCase {
    const char* what;
    int h, w, c, kh, kw, stride, dilation, pad;
    Layer::PadMode mode;
    bool caffe, tensorflow, nchw;
};

// Float depthwise convolution against the double loop: NHWC through
// XNNPACK, NCHW through the image filters (odd kernels at stride 1) or the
// direct loop.
TEST(DepthConvNodeTest, FloatPathsMatchTheReference) {
    // The NCHW rows are picked by kernel and step: odd kernels at stride 1 and dilation 1 are
    // meant for the filter, while an even kernel, stride 2 or dilation 2 is meant for the direct
    // loop. The 2x3 plane is lower than the 3-row kernel, so no output cell there has its whole
    // window inside the image.
    const FloatDepthCase cases[] = {
        {"nhwc 3x3 stride 2 same", 8, 8, 16, 3, 3, 2, 1, 0, Layer::SAME, true, false, false},
        {"nhwc 3x3 pad 1", 7, 6, 5, 3, 3, 1, 1, 1, Layer::LEGACY, true, false, false},
        {"nhwc 5x5 dilation 2", 11, 9, 3, 5, 5, 1, 2, 2, Layer::LEGACY, true, false, false},
        {"nhwc 3x3 tensorflow same", 7, 7, 4, 3, 3, 2, 1, 1, Layer::SAME, false, true, false},
        {"nchw 3x3 filter", 6, 6, 2, 3, 3, 1, 1, 1, Layer::LEGACY, true, false, true},
        {"nchw 5x5 filter", 9, 8, 3, 5, 5, 1, 1, 2, Layer::LEGACY, true, false, true},
        {"nchw 3x5 general filter", 6, 9, 2, 3, 5, 1, 1, 1, Layer::LEGACY, true, false, true},
        {"nchw 3x3 on a narrow plane", 2, 3, 2, 3, 3, 1, 1, 1, Layer::LEGACY, true, false, true},
        {"nchw 1x1 filter", 5, 6, 3, 1, 1, 1, 1, 0, Layer::LEGACY, true, false, true},
        {"nchw 2x2 direct", 6, 6, 3, 2, 2, 1, 1, 0, Layer::LEGACY, true, false, true},
        {"nchw 3x3 stride 2 direct", 9, 9, 2, 3, 3, 2, 1, 1, Layer::LEGACY, false, false, true},
        {"nchw 3x3 dilation 2 direct", 9, 9, 2, 3, 3, 1, 2, 2, Layer::LEGACY, true, false, true},
    };
    for (const FloatDepthCase& t : cases) {
        SCOPED_TRACE(t.what);
        NodeHarness h;
        const auto weights = seededValues(static_cast<std::size_t>(t.c * t.kh * t.kw), 7);
        const auto bias = seededValues(static_cast<std::size_t>(t.c), 8);
        Layer l = depthLayer(t.c, t.kh, t.kw, weights, bias);
        l.set_stride(static_cast<std::uint32_t>(t.stride));
        l.set_dilation(static_cast<std::uint32_t>(t.dilation));
        l.set_pad(static_cast<std::uint32_t>(t.pad));
        l.set_pad_mode(t.mode);
        auto node = h.build(l, t.caffe, t.tensorflow);
        const int N = 2;
        const auto image = seededValues(static_cast<std::size_t>(N * t.h * t.w * t.c), 9);
        // Translates the layer's enumeration into the one windowGeometry takes. Whatever is not
        // SAME becomes LEGACY, so a table row with a further mode needs this line extended.
        const auto mode = t.mode == Layer::SAME ? PadMode::SAME : PadMode::LEGACY;
        // Output size and leading padding come from windowGeometry rather than from the table. The
        // test therefore checks the convolved values and that the node agrees with this geometry,
        // but does not pin the geometry to fixed numbers.
        const WindowAxis v = windowGeometry(t.h, t.kh, t.dilation, t.pad, t.stride, mode, t.caffe, t.tensorflow);
        const WindowAxis hz = windowGeometry(t.w, t.kw, t.dilation, t.pad, t.stride, mode, t.caffe, t.tensorflow);
        const DepthShape s{N, t.h, t.w, t.c, t.kh, t.kw, t.stride, t.dilation, v.begin, hz.begin, v.out, hz.out};
        const auto expected = depthwiseReference(image, weights, bias, s);
        if (!t.nchw) {
            const auto out = h.runOne(*node, floatBuffer(Dimensions{N, t.h, t.w, t.c}, image));
            expectDims(*out, Dimensions{N, v.out, hz.out, t.c});
            expectNear(expected, *out);
        } else {
            const auto out = h.runOne(
                *node, floatBuffer(Dimensions{N, t.c, t.h, t.w}, nhwcToNchw(image, N, t.h, t.w, t.c), Buffer::NCHW));
            expectDims(*out, Dimensions{N, t.c, v.out, hz.out});
            EXPECT_EQ(out->format, Buffer::NCHW);
            const auto nchwExpected =
                nhwcToNchw(std::vector<float>(expected.begin(), expected.end()), N, v.out, hz.out, t.c);
            expectNear(std::vector<double>(nchwExpected.begin(), nchwExpected.end()), *out);
        }
    }
}

// The image-filter path gives exactly what the direct loop gives: the same
// products summed in the same order.
TEST(DepthConvNodeTest, ImageFilterEqualsTheDirectLoopExactly) {
    NodeHarness h;
    const int C = 3, H = 7, W = 8;
    const auto weights = seededValues(static_cast<std::size_t>(C * 9), 3);
    Layer l = depthLayer(C, 3, 3, weights, {});
    auto node = h.build(l);
    auto* dw = static_cast<DepthConvNode*>(node.get());
    const auto image =
        floatBuffer(Dimensions{1, C, H, W}, seededValues(static_cast<std::size_t>(C * H * W), 4), Buffer::NCHW);
    // The filter is called directly rather than through a run, so the test supplies the output
    // size and buffer itself. A 3x3 kernel without padding turns the 7x8 plane into 5x6, which
    // keeps border handling out of the comparison.
    Buffer filtered(Dimensions{1, C, H - 2, W - 2}, DataType::FLOAT), direct(filtered);
    // Starting from zeros means that a cell the filter failed to write would compare as 0 and not
    // as leftover memory.
    std::fill(filtered.as<float>(), filtered.as<float>() + filtered.elementCount(), 0.0f);
    std::fill(direct.as<float>(), direct.as<float>() + direct.elementCount(), 0.0f);
    dw->ConvOddFilterNCHWS1D1(image, 1, H - 2, W - 2, C, &filtered);
    // The direct loop in single precision, as the node's NCHW kernel runs it
    // (the seeded weights are exact in half precision).
    for (int c = 0; c < C; ++c)
        for (int oy = 0; oy < H - 2; ++oy)
            for (int ox = 0; ox < W - 2; ++ox) {
                // The sum stays in float and runs over rows, then columns. Floating-point addition
                // depends on order and precision, so a double sum or swapped loops could change
                // the last bits and break the exact comparison below.
                float sum = 0.0f;
                for (int ky = 0; ky < 3; ++ky)
                    for (int kx = 0; kx < 3; ++kx)
                        sum += image->as<float>()[(c * H + oy + ky) * W + ox + kx] *
                               weights[static_cast<std::size_t>((c * 3 + ky) * 3 + kx)];
                // Output planes are 5x6, so the steps differ from the input's: c = 1, oy = 2, ox =
                // 3 lands at (1 * 5 + 2) * 6 + 3 = 45.
                direct.as<float>()[(c * (H - 2) + oy) * (W - 2) + ox] = sum;
            }
    EXPECT_EQ(valuesOf(filtered), valuesOf(direct));
}

// Mirrored padding gives the same result in both layouts (XNNPACK itself
// pads with zeros, so the NHWC path pads first).
TEST(DepthConvNodeTest, ReflectPaddingAgreesAcrossLayouts) {
    NodeHarness h;
    const int C = 3, H = 5, W = 6;
    Layer l = depthLayer(C, 3, 3, seededValues(C * 9, 61), seededValues(C, 62));
    l.set_pad(1);
    l.set_padding_type(Layer::REFLECT);
    auto node = h.build(l);
    const auto image = seededValues(static_cast<std::size_t>(H * W * C), 63);
    const auto nhwc = h.runOne(*node, floatBuffer(Dimensions{1, H, W, C}, image));
    const auto nchw = h.runOne(*node, floatBuffer(Dimensions{1, C, H, W}, nhwcToNchw(image, 1, H, W, C), Buffer::NCHW));
    // Kernel 3 with pad 1 keeps the 5x6 size, so the input's H and W also describe the output
    // being transposed.
    const auto fromNhwc = nhwcToNchw(valuesOf(*nhwc), 1, H, W, C);
    expectNear(std::vector<double>(fromNhwc.begin(), fromNhwc.end()), *nchw);
    // A zero-padded run differs at the border.
    l.set_padding_type(Layer::CONSTANT);
    // Same weights, bias and image, with just the padding type changed. Without this check, a node
    // that ignored REFLECT in both layouts would still pass the agreement test above.
    auto zeros = h.build(l);
    EXPECT_NE(valuesOf(*h.runOne(*zeros, floatBuffer(Dimensions{1, H, W, C}, image))), valuesOf(*nhwc));
}

// A quantised depthwise layer with a k x k kernel, same-size output and no bias blob.
Layer quantisedDepthLayer(int c, int k, const std::vector<std::uint8_t>& weights, float weightScale, int weightZero,
                          float outScale, int outZero) {
    Layer l;
    l.set_type("depthconv");
    l.set_kernelsize(static_cast<std::uint32_t>(k));
    // Half the kernel on either side keeps the size when k is odd and the stride is 1: 8 rows with
    // k = 5 give 8 + 2 * 2 - 5 + 1 = 8. An even k would give one row more, so callers pass odd
    // kernels.
    l.set_pad(static_cast<std::uint32_t>(k / 2));
    l.set_is_compressed(true);
    l.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    l.set_output_scale(outScale);
    l.set_output_zero_point(outZero);
    auto* w = l.add_blobs();
    setDims(w, c, 1, k, k);
    setQuantized(w, weights, weightScale, weightZero);
    return l;
}

std::vector<std::uint8_t> patternCodes(std::size_t n, std::size_t step, std::size_t offset) {
    // Codes lie between 0 and 250. Because 251 is prime, a step that is not a multiple of it
    // visits 251 different codes before repeating; step 37 with offset 11 begins 11, 48, 85.
    std::vector<std::uint8_t> codes(n);
    for (std::size_t i = 0; i < n; ++i)
        codes[i] = static_cast<std::uint8_t>((i * step + offset) % 251);
    return codes;
}

// Float NHWC through XNNPACK, and quantised input read in place (16 channels, 3x3) or through
// the pooled padded copy (4 channels, or a 5x5 kernel): a run sets up again only for another
// size or data address. Other input of the same size moves no copy, and still gives its own result.
TEST(DepthConvNodeTest, OperatorsAreMadeOnceAndSetUpOnlyWhenSizesOrAddressesChange) {
    // copied is the expected value of lastRunCopiedInput, and it also decides the set-up counts
    // below: with a pooled copy the operator reads from the copy's address, which can stay the
    // same when the caller's buffer changes.
    struct Case {
        const char* what;
        bool quantised;
        int c, k;
        bool copied;
    };
    const Case cases[] = {
        {"float", false, 16, 3, false},
        {"quantised in place", true, 16, 3, false},
        {"quantised copy, 4 channels", true, 4, 3, true},
        {"quantised copy, 5x5", true, 16, 5, true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        NodeHarness h;
        const int H = 8, W = 8;
        // Used twice per case, so that a second node with identical weights but no earlier runs
        // can serve as the yardstick.
        const auto build = [&] {
            return t.quantised ? h.build(quantisedDepthLayer(t.c, t.k, patternCodes(t.c * t.k * t.k, 37, 11), 0.01f,
                                                             120, 0.03f, 90))
                               : h.build(depthLayer(t.c, t.k, t.k, seededValues(t.c * t.k * t.k, 1), {}));
        };
        // In quantised cases the seed is the pattern's offset, so seeds 2 and 5 give codes that
        // differ by 3, modulo 251, at each position.
        const auto inputOf = [&](int n, std::size_t seed) {
            const auto count = static_cast<std::size_t>(n * H * W * t.c);
            return t.quantised ? codeBuffer(Dimensions{n, H, W, t.c}, patternCodes(count, 53, seed), 0.02f, 128)
                               : floatBuffer(Dimensions{n, H, W, t.c}, seededValues(count, seed));
        };
        // Comparing raw bytes lets one check serve both float and 8-bit outputs, and asks for
        // identical results rather than close ones.
        const auto bytesOf = [](const Buffer& b) { return std::vector<unsigned char>(b.data, b.data + b.byteSize()); };
        auto node = build();
        auto* dw = static_cast<DepthConvNode*>(node.get());
        const auto input = inputOf(1, 2);
        auto out = h.runOne(*node, input);
        // Copied out now, because the memory goes back to the pool at the reset and the next run
        // writes over it. Keeping out alive instead would push the next output to another address
        // and cost an extra set-up.
        const auto firstBytes = bytesOf(*out);
        out.reset();  // the pooled output comes back at the same address
        out = h.runOne(*node, input);
        // Two runs with equal sizes and addresses: the first created the operator and set it up,
        // the second reused both.
        EXPECT_EQ(dw->lastRunCopiedInput, t.copied);
        EXPECT_EQ(dw->operatorCreations, 1);
        EXPECT_EQ(dw->operatorSetups, 1);
        EXPECT_EQ(bytesOf(*out), firstBytes);
        out.reset();

        // Another buffer of the same size: read in place it is a new address; copied, it is not.
        const auto other = inputOf(1, 5);
        // input is still held, so other cannot sit at the same address, and reading in place must
        // cost a second set-up.
        out = h.runOne(*node, other);
        EXPECT_EQ(dw->operatorSetups, t.copied ? 1 : 2);
        // The counts alone would also pass if stale data were used. Matching a fresh node and
        // differing from the first result shows that the new input was really read. out stays held
        // until both comparisons are done, so the fresh node's output cannot take its memory.
        auto fresh = build();
        EXPECT_EQ(bytesOf(*out), bytesOf(*h.runOne(*fresh, other)));
        EXPECT_NE(bytesOf(*out), firstBytes);
        out.reset();

        // Taken as a baseline, since the count so far is 1 or 2 depending on the case. Doubling
        // the batch must then add exactly one set-up and no new operator.
        const int setups = dw->operatorSetups;
        h.runOne(*node, inputOf(2, 2));
        EXPECT_EQ(dw->operatorCreations, 1);
        EXPECT_EQ(dw->operatorSetups, setups + 1);
    }
}

// 8-bit codes through QNNPACK within one code of the real-valued reference;
// small channel counts and 5x5 kernels go through a padded copy of the input.
TEST(DepthConvNodeTest, QuantisedPathMatchesWithinOneCode) {
    struct Case {
        int c, k;
        bool copied;
    };
    for (const Case t : {Case{4, 3, true}, Case{16, 3, false}, Case{16, 5, true}}) {
        // Folds channels and kernel into one label: 4 channels with k = 3 print 43, and 16 with k
        // = 5 print 165.
        SCOPED_TRACE(t.c * 10 + t.k);
        NodeHarness h;
        const int H = 6, W = 7;
        std::vector<std::uint8_t> wq(static_cast<std::size_t>(t.c * t.k * t.k));
        for (std::size_t i = 0; i < wq.size(); ++i)
            wq[i] = static_cast<std::uint8_t>((i * 37 + 11) % 251);
        const float wScale = 0.01f, outScale = 0.03f;
        const int wZero = 120, inZero = 128, outZero = 90;
        Layer l;
        l.set_type("depthconv");
        l.set_kernelsize(static_cast<std::uint32_t>(t.k));
        l.set_pad(static_cast<std::uint32_t>(t.k / 2));
        l.set_is_compressed(true);
        l.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
        l.set_output_scale(outScale);
        l.set_output_zero_point(outZero);
        auto* w = l.add_blobs();
        setDims(w, t.c, 1, t.k, t.k);
        setQuantized(w, wq, wScale, wZero);
        auto node = h.build(l);
        std::vector<std::uint8_t> codes(static_cast<std::size_t>(H * W * t.c));
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<std::uint8_t>((i * 53) % 256);
        // A second run with another input scale must not reuse the first run's requantisation.
        for (const float inScale : {0.02f, 0.005f}) {
            // Requantisation scales by input scale * weight scale / output scale, about 0.0067 for
            // 0.02 and 0.0017 for 0.005. Keeping the first factor would make the second run's
            // offsets from the zero point four times too large, far beyond one code.
            SCOPED_TRACE(inScale);
            const auto out = h.runOne(*node, codeBuffer(Dimensions{1, H, W, t.c}, codes, inScale, inZero));
            ASSERT_EQ(out->dataType, DataType::UINT8);
            EXPECT_EQ(out->scale, outScale);
            EXPECT_EQ(out->zeroPoint, outZero);
            EXPECT_EQ(static_cast<DepthConvNode*>(node.get())->lastRunCopiedInput, t.copied);
            std::vector<float> realIn(codes.size()), realW(wq.size());
            for (std::size_t i = 0; i < codes.size(); ++i)
                realIn[i] = inScale * (codes[i] - inZero);
            for (std::size_t i = 0; i < wq.size(); ++i)
                realW[i] = wScale * (wq[i] - wZero);
            // No bias blob: a zero integer bias.
            const auto expected =
                depthwiseReference(realIn, realW, {}, DepthShape{1, H, W, t.c, t.k, t.k, 1, 1, t.k / 2, t.k / 2, H, W});
            for (std::size_t i = 0; i < expected.size(); ++i) {
                // A real value of 0.3 becomes 10 + 90 = 100, and -3.0 becomes -100 + 90 = -10,
                // clamped to 0. Integer and real arithmetic may round to neighbouring codes, hence
                // the tolerance of 1.
                const double code = std::clamp(std::nearbyint(expected[i] / outScale) + outZero, 0.0, 255.0);
                ASSERT_LE(std::fabs(code - out->data[i]), 1.0) << i;
            }
        }
    }
}

TEST(DepthConvNodeTest, RefusedLayersAndInputs) {
    NodeHarness h;
    Layer l = depthLayer(4, 3, 3, seededValues(36, 1), {});
    l.set_is_compressed(true);
    const std::string compression =
        "new_depthconvnode_from_proto: Couldn't find a factory fuction for depthconv node using compression method "
        "other than kmeans";
    l.set_compression_method(Layer::LEGACY_COMPRESSION);
    EXPECT_EQ(thrownMessage([&] { h.build(l); }), compression);
    // A method outside the enumeration (field 116 = 7 on the wire) reads as the default, legacy.
    Layer unknown;
    // Protobuf merges fields that follow a complete serialised message, so the appended bytes
    // parse as one more field of the same layer.
    ASSERT_TRUE(unknown.ParseFromString(l.SerializeAsString() + std::string("\xa0\x07\x07", 3)));
    EXPECT_EQ(thrownMessage([&] { h.build(unknown); }), compression);
    Layer noBlob = depthLayer(4, 3, 3, {}, {});
    noBlob.clear_blobs();
    EXPECT_THROW(h.build(noBlob), std::runtime_error);
    Layer wrongKernel = depthLayer(4, 3, 3, seededValues(36, 1), {});
    // The blob now says 5 rows while the layer's kernel has 3.
    wrongKernel.mutable_blobs(0)->set_height(5);
    EXPECT_THROW(h.build(wrongKernel), std::runtime_error);
    auto node = h.build(depthLayer(4, 3, 3, seededValues(36, 1), {}));
    // 75 values make a 5x5 image with 3 channels, where the layer takes 4.
    EXPECT_THROW(h.runOne(*node, floatBuffer(Dimensions{1, 5, 5, 3}, std::vector<float>(75))), std::runtime_error);
    // The channel count matches this time, so the data type is what gets refused: a layer with
    // uncompressed weights does not take 8-bit input.
    EXPECT_THROW(h.runOne(*node, codeBuffer(Dimensions{1, 5, 5, 4}, std::vector<std::uint8_t>(100), 1.0f, 0)),
                 std::runtime_error);

    // QNNPACK pads codes with zeros only: a quantised layer of another padding type is
    // refused at run rather than given wrong borders.
    Layer mirrored;
    mirrored.set_type("depthconv");
    // The name matters here, because the expected message quotes it.
    mirrored.set_name("mirrored");
    mirrored.set_kernelsize(3);
    mirrored.set_pad(1);
    mirrored.set_padding_type(Layer::REFLECT);
    mirrored.set_is_compressed(true);
    mirrored.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    mirrored.set_output_scale(0.1f);
    setDims(mirrored.add_blobs(), 4, 1, 3, 3);
    setQuantized(mirrored.mutable_blobs(0), std::vector<std::uint8_t>(36, 130), 0.01f, 128);
    // The build has to succeed: the padding type is checked when the node runs, and the whole
    // message is compared.
    auto quantised = h.build(mirrored);
    EXPECT_EQ(thrownMessage([&] {
                  h.runOne(*quantised, codeBuffer(Dimensions{1, 5, 5, 4}, std::vector<std::uint8_t>(100, 7), 0.1f, 0));
              }),
              "DepthConvNode::run(): quantised layer mirrored supports constant padding only");
}

}  // namespace
}  // namespace dnn
