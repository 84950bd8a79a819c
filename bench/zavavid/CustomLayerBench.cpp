// Interleaved in one run (see PairedRatio.h): the CPU evaluations of the Core
// ML custom layers against the engine node of the same operation on the same
// values (clip against relu6, element-wise with a per-channel second input,
// the batch reduction and grid sampling).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "dnn/BaseNode.h"
#include "dnn/NodeFactory.h"
#include "dnn/Workspace.h"
#include "dnn/dnn.pb.h"
#include "src/ZavaVid/CoreMLCustomLayers.h"

namespace {
using BenchSupport::runPaired;
using BenchSupport::secondsOf;
using namespace ZavaVid::CoreMLCustomLayers;
using P = protobuf_dnn::LayerParameter;

std::vector<float> filled(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>((i * 37) % 101) / 10.0f - 3.0f;
    return v;
}

MultiArray view(std::vector<float>& values, Shape shape) {
    return MultiArray{shape, MultiArray::DenseStrides(shape), values.data()};
}

struct EngineNode {
    std::shared_ptr<dnn::Workspace> workspace = std::make_shared<dnn::Workspace>();
    std::unique_ptr<dnn::BaseNode> node;
    explicit EngineNode(const P& layer) : node(dnn::new_node_from_proto(layer, workspace)) {
        node->workspace = workspace;
        node->setInPlace(false);
    }
    void run(const dnn::BufferList& inputs) {
        dnn::BufferList out;
        node->run(inputs, &out);
        benchmark::DoNotOptimize(out);
    }
};

std::shared_ptr<dnn::Buffer> buffer(const dnn::Dimensions& dims, std::vector<float>& values) {
    return std::make_shared<dnn::Buffer>(dims, values.data(), false);
}

// [S, 1, C, H, W] custom-layer shapes against NHWC engine buffers of the same values.
void pair(benchmark::State& state, const char* className, const ParameterDictionary& parameters, const P& layer,
          const std::vector<Shape>& shapes, const Shape& outShape, const std::vector<dnn::Dimensions>& dims) {
    auto custom = Create(className, parameters);
    std::vector<std::vector<float>> values;
    for (const Shape& s : shapes)
        values.push_back(filled(static_cast<std::size_t>(s[0] * s[1] * s[2] * s[3] * s[4])));
    std::vector<MultiArray> inputs;
    for (std::size_t i = 0; i < shapes.size(); ++i)
        inputs.push_back(view(values[i], shapes[i]));
    custom->OutputShapesForInputShapes(shapes);
    std::vector<float> out(
        static_cast<std::size_t>(outShape[0] * outShape[1] * outShape[2] * outShape[3] * outShape[4]));
    EngineNode engine(layer);
    dnn::BufferList buffers;
    for (std::size_t i = 0; i < dims.size(); ++i)
        buffers.push_back(buffer(dims[i], values[i]));
    runPaired(
        state,
        [&] {
            return secondsOf([&] {
                custom->EvaluateOnCPU(inputs, {view(out, outShape)});
                benchmark::DoNotOptimize(out.data());
            });
        },
        [&] { return secondsOf([&] { engine.run(buffers); }); });
}

void BM_ClipVersusRelu6Node(benchmark::State& state) {
    P layer;
    layer.set_type("relu6");
    pair(state, "Clip", {{"minValue", 0.0}, {"maxValue", 6.0}}, layer, {{1, 1, 32, 64, 64}}, {1, 1, 32, 64, 64},
         {{1, 64, 64, 32}});
}

void BM_EltwiseVersusEltwiseNode(benchmark::State& state) {
    P layer;
    layer.set_type("eltwise");
    layer.set_operation(P::PROD);
    pair(state, "Eltwise", {{"opType", std::int64_t{0}}}, layer, {{1, 1, 32, 64, 64}, {1, 1, 32, 1, 1}},
         {1, 1, 32, 64, 64}, {{1, 64, 64, 32}, {1, 1, 1, 32}});
}

void BM_ReduceVersusReduceNode(benchmark::State& state) {
    P layer;
    layer.set_type("reduce");
    layer.set_reduction_operation(P::AVG_REDUCTION);
    layer.set_reduction_axis(P::N);
    pair(state, "Reduce", {{"opType", std::int64_t{1}}}, layer, {{8, 1, 16, 32, 32}}, {1, 1, 16, 32, 32},
         {{8, 32, 32, 16}});
}

void BM_GridSampleVersusGridSampleNode(benchmark::State& state) {
    P layer;
    layer.set_type("gridsample");
    layer.set_resize_mode(P::BILINEAR);
    layer.set_padding_type(P::CONSTANT);
    pair(state, "GridSample", {}, layer, {{1, 1, 16, 48, 48}, {1, 1, 2, 48, 48}}, {1, 1, 16, 48, 48},
         {{1, 48, 48, 16}, {1, 48, 48, 2}});
}
}  // namespace

BENCHMARK(BM_ClipVersusRelu6Node)->UseManualTime();
BENCHMARK(BM_EltwiseVersusEltwiseNode)->UseManualTime();
BENCHMARK(BM_ReduceVersusReduceNode)->UseManualTime();
BENCHMARK(BM_GridSampleVersusGridSampleNode)->UseManualTime();
