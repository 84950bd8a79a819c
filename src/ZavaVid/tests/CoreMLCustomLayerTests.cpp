#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "dnn/tests/NodeHarness.h"
#include "src/ZavaVid/CoreMLCustomLayers.h"

using namespace ZavaVid::CoreMLCustomLayers;
using dnn::testing::NodeHarness;
using P = protobuf_dnn::LayerParameter;

namespace {
std::vector<float> randomValues(std::size_t n, unsigned seed, float low = -4.0f, float high = 8.0f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> pick(low, high);
    std::vector<float> v(n);
    for (float& x : v)
        x = pick(gen);
    return v;
}

// NHWC (engine) values of N images into planes [N, C, H, W] and back.
std::vector<float> planar(const std::vector<float>& nhwc, int n, int h, int w, int c) {
    std::vector<float> out(nhwc.size());
    for (int i = 0; i < n; ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < c; ++k)
                    out[((static_cast<std::size_t>(i) * c + k) * h + y) * w + x] =
                        nhwc[((static_cast<std::size_t>(i) * h + y) * w + x) * c + k];
    return out;
}

MultiArray view(std::vector<float>& values, Shape shape) {
    return MultiArray{shape, MultiArray::DenseStrides(shape), values.data()};
}

// Runs one engine node on NHWC inputs; its output as planes.
std::vector<float> engine(const P& layer, const std::vector<std::pair<dnn::Dimensions, std::vector<float>>>& inputs) {
    NodeHarness harness;
    auto node = harness.build(layer);
    dnn::BufferList buffers;
    for (const auto& [dims, values] : inputs)
        buffers.push_back(dnn::testing::floatBuffer(dims, values));
    auto out = NodeHarness::run(*node, buffers).at(0);
    const auto& d = out->dims;
    return planar(dnn::testing::valuesOf(*out), d.sizes[0], d.sizes[1], d.sizes[2], d.sizes[3]);
}

void expectClose(const std::vector<float>& expected, const std::vector<float>& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(expected[i], actual[i], 1e-5f * (1.0f + std::fabs(expected[i]))) << i;
}
}  // namespace

// The engine's batch travels in S; B is 1.
TEST(CoreMLCustomLayers, ClipAndConcatMatchTheEngine) {
    auto clip = Create("Clip", {{"minValue", 0.0}, {"maxValue", 6.0}});
    ASSERT_NE(clip, nullptr);
    std::vector<float> in = randomValues(2 * 3 * 4 * 5, 1, -3.0f, 9.0f);
    in[0] = -1.0f, in[1] = 3.0f, in[2] = 7.0f;
    const Shape shape{2, 1, 5, 3, 4};
    EXPECT_EQ(clip->OutputShapesForInputShapes({shape}), std::vector<Shape>{shape});
    std::vector<float> out(in.size());
    clip->EvaluateOnCPU({view(in, shape)}, {view(out, shape)});
    P relu6;
    relu6.set_type("relu6");
    const std::vector<float> nhwc = in;  // the same values read as NHWC 2x3x4x5
    std::vector<float> planes = planar(nhwc, 2, 3, 4, 5);
    clip->EvaluateOnCPU({view(planes, shape)}, {view(out, shape)});
    expectClose(engine(relu6, {{{2, 3, 4, 5}, nhwc}}), out);
    std::vector<float> three{-1.0f, 3.0f, 7.0f}, clipped(3);
    clip->EvaluateOnCPU({view(three, {1, 1, 3, 1, 1})}, {view(clipped, {1, 1, 3, 1, 1})});
    EXPECT_EQ(clipped, (std::vector<float>{0.0f, 3.0f, 6.0f}));

    // Batch concatenation: S 1 and 2 give S 3, the second's data after the first's.
    auto concat = Create("Concat", {});
    const std::vector<float> a = randomValues(1 * 2 * 2 * 3, 2), b = randomValues(2 * 2 * 2 * 3, 3);
    std::vector<float> pa = planar(a, 1, 2, 2, 3), pb = planar(b, 2, 2, 2, 3);
    EXPECT_EQ(concat->OutputShapesForInputShapes({{1, 1, 3, 2, 2}, {2, 1, 3, 2, 2}}),
              (std::vector<Shape>{{3, 1, 3, 2, 2}}));
    std::vector<float> joined(pa.size() + pb.size());
    concat->EvaluateOnCPU({view(pa, {1, 1, 3, 2, 2}), view(pb, {2, 1, 3, 2, 2})}, {view(joined, {3, 1, 3, 2, 2})});
    P batchConcat;
    batchConcat.set_type("concat");
    batchConcat.set_concat_dim(0);
    expectClose(engine(batchConcat, {{{1, 2, 2, 3}, a}, {{2, 2, 2, 3}, b}}), joined);
    EXPECT_EQ(Create("Softmax", {}), nullptr);
    EXPECT_THROW(clip->EncodeToCommandBuffer(), std::runtime_error);
}

TEST(CoreMLCustomLayers, EltwiseMatchesTheEngineForEveryOperationAndBroadcast) {
    struct Case {
        const char* what;
        dnn::Dimensions second;  // NHWC
        bool channelBroadcast;
        std::int32_t perHeight, perWidth;
    };
    const Case cases[] = {{"same shape", {2, 3, 4, 8}, false, 1, 1},
                          {"one value per channel", {2, 1, 1, 8}, false, 3, 4},
                          {"one channel for all", {2, 3, 4, 1}, true, 1, 1}};
    const std::vector<float> first = randomValues(2 * 3 * 4 * 8, 4, 0.5f, 4.0f);
    std::vector<float> firstPlanes = planar(first, 2, 3, 4, 8);
    const Shape firstShape{2, 1, 8, 3, 4};
    for (const Case& c : cases)
        for (int op = 0; op < 4; ++op) {
            SCOPED_TRACE(std::string(c.what) + " op " + std::to_string(op));
            const auto& d = c.second.sizes;
            const std::vector<float> second =
                randomValues(static_cast<std::size_t>(d[0] * d[1] * d[2] * d[3]), 5, 0.5f, 4.0f);
            std::vector<float> secondPlanes = planar(second, d[0], d[1], d[2], d[3]);
            const Shape secondShape{d[0], 1, d[3], d[1], d[2]};
            auto layer = Create("Eltwise", {{"opType", std::int64_t{op}}});
            ASSERT_EQ(layer->OutputShapesForInputShapes({firstShape, secondShape}), std::vector<Shape>{firstShape});
            std::vector<float> out(firstPlanes.size());
            layer->EvaluateOnCPU({view(firstPlanes, firstShape), view(secondPlanes, secondShape)},
                                 {view(out, firstShape)});
            P eltwise;
            eltwise.set_type("eltwise");
            eltwise.set_operation(static_cast<P::EltwiseOp>(op));
            expectClose(engine(eltwise, {{{2, 3, 4, 8}, first}, {c.second, second}}), out);
        }
    auto unsupported = Create("Eltwise", {{"opType", std::int64_t{4}}});
    std::vector<float> one{1.0f}, result(1);
    EXPECT_THAT(
        [&] {
            unsupported->EvaluateOnCPU({view(one, {1, 1, 1, 1, 1}), view(one, {1, 1, 1, 1, 1})},
                                       {view(result, {1, 1, 1, 1, 1})});
        },
        ::testing::ThrowsMessage<std::runtime_error>("Eltwise: unsupported operation"));
}

TEST(CoreMLCustomLayers, ReduceOverTheBatchMatchesTheEngine) {
    // Mean of 1, 2, 3, 6 is 3, the maximum 6; each of B = 2 entries reduces on its own.
    std::vector<float> values{1, 10, 2, 20, 3, 30, 6, 60};
    for (const auto& [op, expected] :
         {std::pair{1, std::vector<float>{3, 30}}, std::pair{2, std::vector<float>{6, 60}},
          std::pair{3, std::vector<float>{1, 10}}, std::pair{0, std::vector<float>{12, 120}}}) {
        auto reduce = Create("Reduce", {{"opType", std::int64_t{op}}});
        EXPECT_EQ(reduce->OutputShapesForInputShapes({{4, 2, 1, 1, 1}}), (std::vector<Shape>{{1, 2, 1, 1, 1}}));
        std::vector<float> out(2);
        reduce->EvaluateOnCPU({view(values, {4, 2, 1, 1, 1})}, {view(out, {1, 2, 1, 1, 1})});
        EXPECT_EQ(out, expected) << op;
    }
    const std::vector<float> batch = randomValues(3 * 2 * 3 * 4, 6);
    std::vector<float> planes = planar(batch, 3, 2, 3, 4);
    for (int op = 0; op < 4; ++op) {
        auto reduce = Create("Reduce", {{"opType", std::int64_t{op}}});
        std::vector<float> out(2 * 3 * 4);
        reduce->EvaluateOnCPU({view(planes, {3, 1, 4, 2, 3})}, {view(out, {1, 1, 4, 2, 3})});
        P layer;
        layer.set_type("reduce");
        layer.set_reduction_operation(static_cast<P::ReductionOp>(op));
        layer.set_reduction_axis(P::N);
        expectClose(engine(layer, {{{3, 2, 3, 4}, batch}}), out);
    }
    auto argmax = Create("Reduce", {{"opType", std::int64_t{4}}});
    std::vector<float> out(2);
    EXPECT_THROW(argmax->EvaluateOnCPU({view(values, {4, 2, 1, 1, 1})}, {view(out, {1, 2, 1, 1, 1})}),
                 std::runtime_error);
}

TEST(CoreMLCustomLayers, GridSampleMatchesTheEngineInsideAndOutside) {
    auto sample = Create("GridSample", {{"resize", std::string("bilinear")}, {"padding", std::string("constant")}});
    const int N = 2, H = 3, W = 4, C = 3, Hg = 2, Wg = 5;
    const std::vector<float> image = randomValues(N * H * W * C, 7);
    std::vector<float> grid = randomValues(N * Hg * Wg * 2, 8, -1.6f, 1.6f);  // NHWC: (x, y) pairs
    grid[0] = -1.0f, grid[1] = -1.0f, grid[2] = 1.0f, grid[3] = 1.0f, grid[4] = 1.5f, grid[5] = 0.0f;
    std::vector<float> imagePlanes = planar(image, N, H, W, C), gridPlanes = planar(grid, N, Hg, Wg, 2);
    const Shape imageShape{N, 1, C, H, W}, gridShape{N, 1, 2, Hg, Wg}, outShape{N, 1, C, Hg, Wg};
    EXPECT_EQ(sample->OutputShapesForInputShapes({imageShape, gridShape}), std::vector<Shape>{outShape});
    std::vector<float> out(static_cast<std::size_t>(N * C * Hg * Wg));
    sample->EvaluateOnCPU({view(imagePlanes, imageShape), view(gridPlanes, gridShape)}, {view(out, outShape)});
    // -1 samples the top-left pixel, +1 the bottom-right one.
    EXPECT_FLOAT_EQ(out[0], imagePlanes[0]);
    EXPECT_FLOAT_EQ(out[1], imagePlanes[(H - 1) * W + W - 1]);
    P layer;
    layer.set_type("gridsample");
    layer.set_resize_mode(P::BILINEAR);
    layer.set_padding_type(P::CONSTANT);
    expectClose(engine(layer, {{{N, H, W, C}, image}, {{N, Hg, Wg, 2}, grid}}), out);
}

TEST(CoreMLCustomLayers, EvaluationsRefuseArraysOfOtherShapes) {
    std::vector<float> big(64, 1.0f), small(4, 1.0f), out(64);
    struct Case {
        const char* className;
        std::vector<MultiArray> inputs;
        MultiArray output;
    };
    const Case cases[] = {
        {"Clip", {view(big, {1, 1, 4, 4, 4})}, view(out, {1, 1, 1, 2, 2})},
        {"Concat", {view(small, {1, 1, 1, 2, 2}), view(big, {1, 1, 4, 4, 4})}, view(out, {2, 1, 1, 2, 2})},
        {"GridSample", {view(big, {1, 1, 4, 4, 4}), view(small, {1, 1, 1, 2, 2})}, view(out, {1, 1, 4, 2, 2})},
        {"Reduce", {view(big, {1, 1, 4, 4, 4})}, view(out, {1, 1, 1, 2, 2})},
    };
    for (const Case& c : cases) {
        auto layer = Create(c.className, {});
        EXPECT_THAT([&] { layer->EvaluateOnCPU(c.inputs, {c.output}); },
                    ::testing::ThrowsMessage<std::runtime_error>(
                        ::testing::HasSubstr(std::string(c.className) + ": unexpected array shapes")))
            << c.className;
    }
}
