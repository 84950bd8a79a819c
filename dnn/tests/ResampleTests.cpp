/*
 * Checks the resize node, in bilinear and nearest-neighbour modes on floats and 8-bit codes, and
 * the grid sample node. Layers come from resizeLayer or gridLayer, and a NodeHarness builds and
 * runs them. Bilinear results are compared with bilinearReference, to which a test passes the
 * sampling step it expects, so the choice between aligned corners, half-pixel centres and plain
 * scaling is spelled out in the tests. Refusals are split between those made when a layer is built
 * and those that need an input's size or type.
 */
#include "dnn/ResampleNodes.h"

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

Layer resizeLayer(float ratio, bool nearest, bool alignCorners = false) {
    Layer l;
    l.set_type("resize");
    l.set_resize_ratio(ratio);
    // Bilinear is left unset and not written, so the bilinear tests also rely on it being the
    // layer's default.
    if (nearest)
        l.set_resize_mode(Layer::NEAREST_NEIGHBOUR);
    l.set_align_corners(alignCorners);
    return l;
}

// Bilinear sampling at source position i x step (or, at half-pixel centres,
// (i + 0.5) x step - 0.5 clamped at 0), the upper neighbour clamped to the
// last pixel.
std::vector<double> bilinearReference(const std::vector<float>& in, int N, int H, int W, int C, int OH, int OW,
                                      double stepY, double stepX, bool halfPixel = false) {
    std::vector<double> out;
    for (int n = 0; n < N; ++n)
        for (int i = 0; i < OH; ++i)
            for (int j = 0; j < OW; ++j) {
                // With step 0.5 and half-pixel centres, output 0 falls on -0.25 and is clamped to
                // 0, output 1 on 0.25 and output 2 on 0.75. Without them the positions are 0, 0.5
                // and 1.
                const double y = halfPixel ? std::max(0.0, (i + 0.5) * stepY - 0.5) : i * stepY;
                const double x = halfPixel ? std::max(0.0, (j + 0.5) * stepX - 0.5) : j * stepX;
                // Truncation equals rounding down only because the positions are never negative,
                // which the clamp at 0 ensures.
                const int y0 = static_cast<int>(y), x0 = static_cast<int>(x);
                // At the last pixel both neighbours are the same, so the weights blend a value
                // with itself and the edge is repeated. The lower neighbour is not clamped: the
                // caller's steps have to keep positions inside the image.
                const int y1 = std::min(y0 + 1, H - 1), x1 = std::min(x0 + 1, W - 1);
                const double fy = y - y0, fx = x - x0;
                for (int c = 0; c < C; ++c) {
                    const auto v = [&](int r, int q) {
                        return double(in[static_cast<std::size_t>(((n * H + r) * W + q) * C + c)]);
                    };
                    out.push_back((1 - fy) * ((1 - fx) * v(y0, x0) + fx * v(y0, x1)) +
                                  fy * ((1 - fx) * v(y1, x0) + fx * v(y1, x1)));
                }
            }
    return out;
}

TEST(ResizeNodeTest, FloatBilinearMatchesTheReference) {
    struct Case {
        float ratio;
        int h, w;
        bool align;
    };
    for (const Case t :
         {Case{2.0f, 4, 4, false}, Case{1.5f, 5, 5, false}, Case{2.0f, 4, 6, true}, Case{0.5f, 8, 6, false}}) {
        SCOPED_TRACE(t.ratio * 100 + t.h);
        NodeHarness h;
        auto node = h.build(resizeLayer(t.ratio, false, t.align));
        const int N = 2, C = 3;
        // Output sizes are cut to whole pixels: 5 x 1.5 = 7.5 gives 7.
        const int OH = static_cast<int>(t.h * t.ratio), OW = static_cast<int>(t.w * t.ratio);
        const auto image = seededValues(static_cast<std::size_t>(N * t.h * t.w * C), 31);
        const auto out = h.runOne(*node, floatBuffer(Dimensions{N, t.h, t.w, C}, image));
        expectDims(*out, Dimensions{N, OH, OW, C});
        // The step comes from the real sizes and not from the ratio, so 5 to 7 steps by 5 / 7.
        // With aligned corners the first and last pixels of both images coincide, and 4 to 8 rows
        // steps by 3 / 7.
        const double sy = t.align ? double(t.h - 1) / (OH - 1) : double(t.h) / OH;
        const double sx = t.align ? double(t.w - 1) / (OW - 1) : double(t.w) / OW;
        expectNear(bilinearReference(image, N, t.h, t.w, C, OH, OW, sy, sx), *out, 1e-5);
    }
}

// TensorFlow's half_pixel_centers, as graph models of image decoders use it.
TEST(ResizeNodeTest, HalfPixelCentresMatchTheReference) {
    NodeHarness h;
    Layer l = resizeLayer(2.0f, false);
    l.set_half_pixel_centers(true);
    auto node = h.build(l);
    const int N = 1, H = 3, W = 5, C = 2;
    const auto image = seededValues(static_cast<std::size_t>(N * H * W * C), 7);
    const auto out = h.runOne(*node, floatBuffer(Dimensions{N, H, W, C}, image));
    expectDims(*out, Dimensions{N, 6, 10, C});
    // Doubling the size gives a step of 0.5 on both axes, and the half-pixel shift is turned on in
    // the reference.
    expectNear(bilinearReference(image, N, H, W, C, 6, 10, 0.5, 0.5, true), *out, 1e-5);

    l.set_is_compressed(true);
    l.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    auto coded = h.build(l);
    // Output pixel 1 sits a quarter of the way from source pixel 0 to 1, pixel 0 clamps to source 0.
    const auto codes = h.runOne(*coded, codeBuffer(Dimensions{1, 1, 2, 1}, {10, 50}, 1.0f, 0));
    // Output pixels 1 and 2 sit at 0.25 and 0.75: 10 + 0.25 x 40 is 20 and 10 + 0.75 x 40 is 40.
    // Pixel 3 at 1.25 has no right neighbour and keeps 50. Only the first of two equal rows is
    // compared.
    EXPECT_EQ(std::vector<int>(codes->data, codes->data + 4), (std::vector<int>{10, 20, 40, 50}));

    Layer aligned = resizeLayer(2.0f, false, true);
    aligned.set_half_pixel_centers(true);
    // Aligned corners and half-pixel centres define different sample positions, so a layer that
    // asks for both is refused.
    EXPECT_THROW(h.build(aligned), std::runtime_error);
}

TEST(ResizeNodeTest, EightBitBilinearUsesItsTables) {
    NodeHarness h;
    Layer l = resizeLayer(2.0f, false);
    l.set_is_compressed(true);
    l.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    auto node = h.build(l);
    // Equal quantisation: a sample on a source pixel keeps it, a halfway one averages.
    const auto out = h.runOne(*node, codeBuffer(Dimensions{1, 1, 2, 1}, {10, 20}, 1.0f, 0));
    expectDims(*out, Dimensions{1, 2, 4, 1});
    // The positions are 0, 0.5, 1 and 1.5, and the last one repeats the edge pixel 20.
    EXPECT_EQ(std::vector<int>(out->data, out->data + 4), (std::vector<int>{10, 15, 20, 20}));
    // A single pixel has no neighbour on either axis, which tests the edge clamp in both
    // directions at once.
    const auto same = h.runOne(*node, codeBuffer(Dimensions{1, 1, 1, 1}, {100}, 1.0f, 0));
    EXPECT_EQ(same->data[0], 100);
    // Other quantisations, within one code of the real-valued result at the table positions (1 / ratio).
    Layer q = resizeLayer(1.5f, false);
    q.set_is_compressed(true);
    q.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    q.set_output_scale(0.05f);
    q.set_output_zero_point(20);
    auto scaled = h.build(q);
    const int H = 4, W = 5, C = 3;
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(H * W * C));
    std::vector<float> real(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Multiplying by 67 scatters the codes over the 8-bit range, so neighbouring pixels differ
        // strongly and a wrong weight or neighbour shows.
        codes[i] = static_cast<std::uint8_t>((i * 67 + 5) % 256);
        real[i] = 0.03f * (codes[i] - 110);
    }
    const auto coded = h.runOne(*scaled, codeBuffer(Dimensions{1, H, W, C}, codes, 0.03f, 110));
    EXPECT_EQ(coded->scale, 0.05f);
    EXPECT_EQ(coded->zeroPoint, 20);
    // The step is 1 / 1.5 here and not 5 / 7 as in the float test. Over seven columns the
    // difference adds up: the last column samples position 4.0 instead of about 4.29.
    const auto expected = bilinearReference(real, 1, H, W, C, 6, 7, 1 / 1.5, 1 / 1.5);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_LE(std::fabs(std::clamp(std::nearbyint(expected[i] / 0.05) + 20, 0.0, 255.0) - coded->data[i]), 1.0)
            << i;
}

TEST(ResizeNodeTest, NearestNeighbourCopiesWholePixels) {
    NodeHarness h;
    auto node = h.build(resizeLayer(0.5f, true));
    std::vector<float> image(16);
    for (int i = 0; i < 16; ++i)
        image[static_cast<std::size_t>(i)] = static_cast<float>(i);
    // Half size takes rows and columns 0 and 2 unblended, which picks 0, 2, 8 and 10.
    EXPECT_EQ(valuesOf(*h.runOne(*node, floatBuffer(Dimensions{1, 4, 4, 1}, image))),
              (std::vector<float>{0, 2, 8, 10}));
    std::vector<int> ints = {1, 2, 3, 4};
    auto intInput = std::make_shared<Buffer>(Dimensions{1, 2, 2, 1}, ints.data(), true);
    auto up = h.build(resizeLayer(2.0f, true));
    const auto intOut = h.runOne(*up, intInput);
    // Copying needs no arithmetic on the values, so integers keep their type, and the top row 1 2
    // becomes 1 1 2 2. The bilinear node refuses the same buffer.
    EXPECT_EQ(intOut->dataType, DataType::INT);
    EXPECT_EQ(intOut->as<int>()[1], 1);
    EXPECT_EQ(intOut->as<int>()[2], 2);
    auto bilinear = h.build(resizeLayer(2.0f, false));
    EXPECT_EQ(thrownMessage([&] { h.runOne(*bilinear, intInput); }),
              "ResizeNode::run(): Bilinear interpolation mode only support data type float and uint8");
    Layer q = resizeLayer(2.0f, true);
    q.set_is_compressed(true);
    q.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    // Copied codes are right only if input and output share their quantisation, but the scales
    // need not be bit-equal: 0.02 against 0.0200003 passes, 0.02001 does not.
    q.set_output_scale(0.0200003f);
    auto coded = h.build(q);
    EXPECT_EQ(h.runOne(*coded, codeBuffer(Dimensions{1, 1, 1, 1}, {7}, 0.02f, 0))->data[3], 7);
    EXPECT_EQ(thrownMessage([&] {
                  h.runOne(*coded, codeBuffer(Dimensions{1, 1, 1, 1}, {7}, 0.02001f, 0));
              }),
              "ResizeNode::NearestNeighborResize(): input zero point and scale must match output zero point and "
              "scale!");
}

TEST(ResizeNodeTest, RefusedLayersAndInputs) {
    NodeHarness h;
    // Without a ratio (0) or with a negative one the image would vanish.
    EXPECT_THROW(h.build(resizeLayer(0.0f, false)), std::runtime_error);
    EXPECT_THROW(h.build(resizeLayer(-1.0f, true)), std::runtime_error);
    EXPECT_EQ(thrownMessage([&] { h.build(resizeLayer(2.0f, true, true)); }),
              "new_resizenode_from_proto: Couldn't find a factory fuction for resize node with align corners as true "
              "other than bilinear mode");
    auto node = h.build(resizeLayer(2.0f, false));
    EXPECT_EQ(thrownMessage([&] {
                  h.runOne(*node, floatBuffer(Dimensions{1, 1, 2, 2}, {1, 2, 3, 4}, Buffer::NCHW));
              }),
              "ResizeNode::run(): NCHW not implemented!");
    // The layer is acceptable in itself. Only a 2 x 2 input makes it fail, since 2 x 0.25 leaves
    // no whole pixel.
    auto shrink = h.build(resizeLayer(0.25f, false));
    EXPECT_THROW(h.runOne(*shrink, floatBuffer(Dimensions{1, 2, 2, 1}, {1, 2, 3, 4})), std::runtime_error);
    // A huge ratio on a small image is refused before XNNPACK sizes its tables for it.
    auto huge = h.build(resizeLayer(4000.0f, false));
    // The output would be 8000 pixels on a side, which is known only once the input size is.
    EXPECT_THROW(h.runOne(*huge, floatBuffer(Dimensions{1, 2, 2, 1}, {1, 2, 3, 4})), std::runtime_error);
}

// The mode is set explicitly because, unlike the resize layer, this one is refused when it is
// missing.
Layer gridLayer() {
    Layer l;
    l.set_type("gridsample");
    l.set_resize_mode(Layer::BILINEAR);
    return l;
}

TEST(GridSampleNodeTest, SamplesCornersCentreAndZerosOutside) {
    NodeHarness h;
    auto node = h.build(gridLayer());
    const int H = 3, W = 3, C = 2;
    const auto image = seededValues(static_cast<std::size_t>(H * W * C), 41);
    // Five points as x, y pairs, with -1 and 1 on the centres of the outermost pixels. For three
    // columns, x = 1.5 maps to (1.5 + 1) x (3 - 1) / 2 = 2.5, and y = 0 to row 1. That last point
    // is asymmetric, so it also catches a swap of x and y.
    const std::vector<float> grid = {-1, -1, 1, 1, 0, 0, 50, 50, 1.5f, 0};
    const auto out =
        h.run(*node, {floatBuffer(Dimensions{1, H, W, C}, image), floatBuffer(Dimensions{1, 1, 5, 2}, grid)}).at(0);
    expectDims(*out, Dimensions{1, 1, 5, C});
    const auto pixel = [&](int r, int c, int k) { return image[static_cast<std::size_t>((r * W + c) * C + k)]; };
    for (int k = 0; k < C; ++k) {
        EXPECT_FLOAT_EQ(out->as<float>()[k], pixel(0, 0, k));
        EXPECT_FLOAT_EQ(out->as<float>()[C + k], pixel(2, 2, k));
        EXPECT_FLOAT_EQ(out->as<float>()[2 * C + k], pixel(1, 1, k));
        EXPECT_EQ(out->as<float>()[3 * C + k], 0.0f);
        // x = 2.5: half of the last column, half of the zeros beyond it.
        EXPECT_NEAR(out->as<float>()[4 * C + k], 0.5f * pixel(1, 2, k), 1e-6);
    }
    // Runs the same node on larger inputs, so nothing sized for the first run may be kept. The
    // output takes height and width from the grid and channels from the image.
    const auto big = h.run(*node, {floatBuffer(Dimensions{1, 10, 10, 3}, std::vector<float>(300, 1.0f)),
                                   floatBuffer(Dimensions{1, 5, 7, 2}, std::vector<float>(70, 0.0f))})
                         .at(0);
    expectDims(*big, Dimensions{1, 5, 7, 3});
}

TEST(GridSampleNodeTest, RefusedLayersAndInputs) {
    NodeHarness h;
    Layer unset;
    unset.set_type("gridsample");
    EXPECT_EQ(thrownMessage([&] { h.build(unset); }),
              "new_gridsamplenode_from_proto(): Only support bilinear interpolation");
    Layer reflect = gridLayer();
    reflect.set_padding_type(Layer::REFLECT);
    EXPECT_EQ(thrownMessage([&] { h.build(reflect); }),
              "new_gridsamplenode_from_proto(): Only support constant padding");
    auto node = h.build(gridLayer());
    const auto image = floatBuffer(Dimensions{1, 2, 2, 1}, {1, 2, 3, 4});
    // The node needs two inputs, the image first and then the grid.
    EXPECT_THROW(h.run(*node, {image}), std::runtime_error);
    EXPECT_EQ(thrownMessage([&] {
                  h.run(*node, {image, floatBuffer(Dimensions{1, 1, 1, 3}, {0, 0, 0})});
              }),
              "GridSampleNode::run(): Grid's channel must be 2!");
    EXPECT_EQ(thrownMessage([&] {
                  // This grid also lacks two channels in either reading of its dimensions, so the
                  // message shows that the format is checked before the channel count.
                  h.run(*node, {image, floatBuffer(Dimensions{1, 1, 2, 1}, {0, 0}, Buffer::NCHW)});
              }),
              "GridSampleNode::run(): GridSampleNode only supports NHWC format!");
    // A grid for one image cannot serve a batch of two.
    EXPECT_THROW(h.run(*node, {floatBuffer(Dimensions{2, 2, 2, 1}, std::vector<float>(8)),
                               floatBuffer(Dimensions{1, 1, 1, 2}, {0, 0})}),
                 std::runtime_error);
}

}  // namespace
}  // namespace dnn
