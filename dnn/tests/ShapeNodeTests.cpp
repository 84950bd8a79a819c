#include "dnn/ShapeNodes.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "dnn/tests/ModelWriter.h"
#include "dnn/tests/NodeHarness.h"

namespace dnn {
namespace {

using namespace dnn::testing;
using Layer = protobuf_dnn::LayerParameter;

Layer typed(const char* type) {
    Layer l;
    l.set_type(type);
    l.set_name(std::string(type) + "1");
    return l;
}

std::vector<float> iota(int n, float from = 0.0f) {
    std::vector<float> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(ShapeNodeTest, ConcatJoinsChannelsOrBatches) {
    NodeHarness h;
    Layer l = typed("concat");
    auto a = floatBuffer(Dimensions{1, 2, 2, 3}, iota(12)), b = floatBuffer(Dimensions{1, 2, 2, 3}, iota(12, 100));
    for (const std::uint32_t dim : {1u, 2u, 3u}) {
        l.set_concat_dim(dim);
        auto node = h.build(l);
        const auto out = h.run(*node, {a, b}).at(0);
        expectDims(*out, Dimensions{1, 2, 2, 6});
        EXPECT_EQ(out->as<float>()[3], 100.0f);
    }
    l.set_concat_dim(0);
    auto node = h.build(l);
    const auto out = h.run(*node, {a, b}).at(0);
    expectDims(*out, Dimensions{2, 2, 2, 3});
    EXPECT_EQ(out->as<float>()[12], 100.0f);
    EXPECT_THROW(h.run(*node, {}), std::runtime_error);
}

TEST(ShapeNodeTest, ConstantsAreCopiedAtEveryRun) {
    NodeHarness h;
    Layer c = typed("const");
    auto* b = c.add_blobs();
    setDims(b, 1, 2, 1, 2);
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f})
        b->add_data(v);
    auto node = h.build(c);
    const auto first = h.run(*node, {}).at(0);
    expectDims(*first, Dimensions{1, 2, 1, 2});
    EXPECT_EQ(valuesOf(*first), (std::vector<float>{1, 2, 3, 4}));
    first->as<float>()[0] = -1.0f;
    EXPECT_EQ(h.run(*node, {}).at(0)->as<float>()[0], 1.0f);
    Layer v2 = typed("const_v2");
    setDims(v2.add_blobs(), 1, 2, 1, 2);
    packHalves(v2.mutable_blobs(0), {1, 2, 3, 4});
    auto node2 = h.build(v2);
    const auto out = h.run(*node2, {}).at(0);
    expectDims(*out, Dimensions{1, 1, 2, 2});
    EXPECT_EQ(valuesOf(*out), (std::vector<float>{1, 3, 2, 4}));
    b->clear_data();
    b->add_data(1.0f);
    EXPECT_THROW(h.build(c), std::runtime_error);
}

TEST(ShapeNodeTest, FlattenAndReshapeChangeSizesOnly) {
    NodeHarness h;
    auto flat = h.build(typed("flat"));
    expectDims(*h.runOne(*flat, floatBuffer(Dimensions{2, 3, 4, 5}, iota(120))), Dimensions{2, 1, 1, 60});
    expectDims(*h.runOne(*flat, floatBuffer(Dimensions{2, 5, 3, 4}, iota(120), Buffer::NCHW)), Dimensions{2, 60, 1, 1});
    expectDims(*h.runOne(*flat, floatBuffer(Dimensions{7}, iota(7))), Dimensions{7});

    Layer legacy = typed("reshape");
    for (std::uint32_t d : {3u, 4u, 5u})
        legacy.add_dims(d);
    auto reshape = h.build(legacy);
    const auto out = h.runOne(*reshape, floatBuffer(Dimensions{1, 60}, iota(60)));
    expectDims(*out, Dimensions{1, 3, 4, 5});
    EXPECT_EQ(valuesOf(*out), iota(60));
    EXPECT_THROW(h.runOne(*reshape, floatBuffer(Dimensions{1, 60}, iota(60), Buffer::NCHW)), std::out_of_range);
    // The copy is in the output before the target is looked up.
    BufferList refused;
    EXPECT_THROW(reshape->run({floatBuffer(Dimensions{1, 60}, iota(60), Buffer::NCHW)}, &refused), std::out_of_range);
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_NE(refused[0], nullptr);
    EXPECT_EQ(valuesOf(*refused[0]), iota(60));
    // The target must hold the input's element count.
    EXPECT_THROW(h.runOne(*reshape, floatBuffer(Dimensions{1, 59}, iota(59))), std::runtime_error);

    legacy.add_dims(1);
    legacy.add_dims(1);
    EXPECT_EQ(thrownMessage([&] { h.build(legacy); }), "For legacy reshape, layer's dimensions sizes must be 3 or 4");
    legacy.add_dims(1);
    EXPECT_EQ(thrownMessage([&] { h.build(legacy); }), "Layer's dimension sizes are not supported by reshape node");
    Layer both = typed("reshape");
    for (std::uint32_t d : {1u, 2u, 3u})
        both.add_reshape_dimensions_nchw(d);
    both.add_reshape_dimensions_nhwc(1);
    EXPECT_THROW(h.build(both), std::runtime_error);

    // 8-bit codes pass only with the node's own quantisation.
    Layer q = typed("flat");
    q.set_is_compressed(true);
    q.set_compression_method(Layer::LINEAR_SYMMETRIC_UNSIGNED_COMPRESSION);
    q.set_output_scale(0.02f);
    q.set_output_zero_point(3);
    auto qflat = h.build(q);
    EXPECT_EQ(h.runOne(*qflat, codeBuffer(Dimensions{1, 2, 2, 1}, {1, 2, 3, 4}, 0.0200003f, 3))->dataType,
              DataType::UINT8);
    EXPECT_EQ(thrownMessage([&] {
                  h.runOne(*qflat, codeBuffer(Dimensions{1, 2, 2, 1}, {1, 2, 3, 4}, 0.02f, 4));
              }),
              "FlatNode: input zero point and scale must match output zero point and scale!");
    q.set_compression_method(Layer::KMEANS_COMPRESSION);
    for (const char* type : {"flat", "reshape", "concat"}) {
        q.set_type(type);
        if (q.type() == "reshape")
            for (std::uint32_t d : {1u, 2u, 3u})
                q.add_dims(d);
        EXPECT_EQ(thrownMessage([&] { h.build(q); }),
                  "Couldn't find a factory fuction for node using compression method other than Linear Symmetric "
                  "Unsigned")
            << type;
    }
}

TEST(ShapeNodeTest, PermuteReordersAxesOrPassesThrough) {
    NodeHarness h;
    Layer l = typed("permute");
    l.set_permute_type(Layer::NativeToCHW);
    auto node = h.build(l);
    auto input = floatBuffer(Dimensions{1, 2, 2, 3}, iota(12));
    const auto out = h.runOne(*node, input);
    expectDims(*out, Dimensions{1, 3, 2, 2});
    EXPECT_EQ(valuesOf(*out), (std::vector<float>{0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11}));
    EXPECT_EQ(out->format, Buffer::NHWC);
    l.set_permute_type(Layer::NativeToHWC);
    auto passThrough = h.build(l);
    EXPECT_EQ(h.runOne(*passThrough, input).get(), input.get());

    // A five-axis order against a direct index computation.
    Layer five = typed("permute");
    const std::vector<std::uint32_t> order = {4, 0, 3, 1, 2};
    for (std::uint32_t a : order) {
        five.add_axis_order_nchw(a);
        five.add_axis_order_nhwc(a);
    }
    auto fiveNode = h.build(five);
    const int S[5] = {2, 3, 1, 4, 2};
    const auto big = h.runOne(*fiveNode, floatBuffer(Dimensions{2, 3, 1, 4, 2}, iota(48)));
    expectDims(*big, Dimensions{2, 2, 4, 3, 1});
    int index = 0;
    for (int a = 0; a < S[4]; ++a)
        for (int b = 0; b < S[0]; ++b)
            for (int c = 0; c < S[3]; ++c)
                for (int d = 0; d < S[1]; ++d)
                    for (int e = 0; e < S[2]; ++e)
                        ASSERT_EQ(big->as<float>()[index++],
                                  static_cast<float>((((b * 3 + d) * 1 + e) * 4 + c) * 2 + a));
    EXPECT_EQ(thrownMessage([&] { h.runOne(*fiveNode, input); }),
              "Input dimension length and axisOrder dimension length are not the same");
    // A rank outside 1 to 5 is refused once the output is made.
    Layer rankless = typed("permute");
    rankless.add_axis_order_nchw(0);  // and no order for NHWC inputs
    auto ranklessNode = h.build(rankless);
    BufferList made;
    EXPECT_EQ(thrownMessage([&] { ranklessNode->run({floatBuffer(Dimensions{}, {})}, &made); }),
              "Permute node only support layer's dimension sizes from 1 to 5");
    ASSERT_EQ(made.size(), 1u);
    ASSERT_NE(made[0], nullptr);
    EXPECT_EQ(made[0]->dims.rank, 0);
    Layer bad = typed("permute");
    for (std::uint32_t a : {0u, 1u, 1u}) {
        bad.add_axis_order_nchw(a);
        bad.add_axis_order_nhwc(a);
    }
    EXPECT_THROW(h.build(bad), std::runtime_error);
}

TEST(ShapeNodeTest, SlicesAndSliceMaximum) {
    NodeHarness h;
    Layer slice = typed("slice");
    slice.add_slice_point(1);
    slice.add_slice_point(4);
    auto node = h.build(slice);
    const auto pieces = h.run(*node, {floatBuffer(Dimensions{1, 1, 2, 6}, iota(12))});
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0]->dims.sizes[3], 1);
    EXPECT_EQ(pieces[1]->dims.sizes[3], 3);
    EXPECT_EQ(pieces[2]->dims.sizes[3], 2);
    EXPECT_THROW(h.run(*node, {floatBuffer(Dimensions{1, 1, 1, 4}, iota(4))}), std::runtime_error);
    // Points must be positive and strictly increasing: a repeated point would make an
    // empty piece.
    for (const std::vector<int>& points : {std::vector<int>{1, 0}, std::vector<int>{2, 2}, std::vector<int>{3, 2},
                                           std::vector<int>{1, 3, 3}, std::vector<int>{0, 2}}) {
        Layer bad = typed("slice");
        for (int p : points)
            bad.add_slice_point(p);
        EXPECT_THROW(h.build(bad), std::runtime_error) << ::testing::PrintToString(points);
    }

    Layer range = typed("slicerange");
    range.add_slice_point(2);
    range.add_slice_point(5);
    auto rangeNode = h.build(range);
    const auto channels = h.run(*rangeNode, {floatBuffer(Dimensions{1, 2, 2, 8}, iota(32))}).at(0);
    expectDims(*channels, Dimensions{1, 2, 2, 3});
    EXPECT_EQ(valuesOf(*channels), (std::vector<float>{2, 3, 4, 10, 11, 12, 18, 19, 20, 26, 27, 28}));
    EXPECT_THROW(h.run(*rangeNode, {floatBuffer(Dimensions{1, 1, 1, 4}, iota(4))}), std::runtime_error);

    Layer strided = typed("slicerange");
    for (int v : {0, 0, 0, 0})
        strided.add_slice_begin(v);
    for (int v : {1, 4, 4, 3})
        strided.add_slice_end(v);
    for (int v : {1, 2, 2, 1})
        strided.add_slice_stride(v);
    auto stridedNode = h.build(strided);
    const auto cut = h.run(*stridedNode, {floatBuffer(Dimensions{1, 3, 4, 4}, iota(48), Buffer::NCHW)}).at(0);
    expectDims(*cut, Dimensions{1, 3, 2, 2});
    EXPECT_EQ(cut->as<float>()[1], 2.0f);
    strided.set_slice_end(1, 9);
    auto outside = h.build(strided);
    EXPECT_THROW(h.run(*outside, {floatBuffer(Dimensions{1, 4, 4, 3}, iota(48))}), std::runtime_error);

    auto maxNode = h.build(typed("slicemax"));
    const auto halves = h.runOne(*maxNode, floatBuffer(Dimensions{1, 1, 2, 4}, {1, 5, 3, 2, 0, 0, -1, 7}));
    expectDims(*halves, Dimensions{1, 1, 2, 2});
    EXPECT_EQ(valuesOf(*halves), (std::vector<float>{3, 5, 0, 7}));
    // Odd rows are read a whole row apart: the second row starts at its own first value.
    const auto odd = h.runOne(*maxNode, floatBuffer(Dimensions{1, 1, 2, 3}, {1, 4, 9, 2, 0, 9}));
    EXPECT_EQ(valuesOf(*odd), (std::vector<float>{4, 2}));
}

TEST(ShapeNodeTest, PadAndFloatOnlyKinds) {
    NodeHarness h;
    Layer pad = typed("pad");
    pad.set_top_padding(1);
    pad.set_right_padding(2);
    pad.set_padding_type(Layer::REFLECT);
    auto node = h.build(pad);
    const auto out = h.runOne(*node, floatBuffer(Dimensions{1, 2, 3, 1}, iota(6)));
    expectDims(*out, Dimensions{1, 3, 5, 1});
    EXPECT_EQ(valuesOf(*out), (std::vector<float>{3, 4, 5, 4, 3, 0, 1, 2, 1, 0, 3, 4, 5, 4, 3}));
    for (const char* type : {"pad", "slicemax", "slicerange"}) {
        Layer l = typed(type);
        auto n = h.build(l);
        EXPECT_THROW(h.run(*n, {codeBuffer(Dimensions{1, 1, 2, 2}, {1, 2, 3, 4}, 1.0f, 0)}), std::runtime_error)
            << type;
    }
}

}  // namespace
}  // namespace dnn
