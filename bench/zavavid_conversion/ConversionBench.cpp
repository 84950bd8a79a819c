// Interleaved in one run (see PairedRatio.h): ONNX to engine conversion
// against parsing the same ONNX bytes alone (what the reader, the optimiser,
// the converters and finishing cost over protobuf parsing), and the weight
// compressor's one-dimensional k-means against cv::kmeans on the same data
// (generator state 1, k-means++ seeding, the same criteria).

#include <benchmark/benchmark.h>
#include <onnx/onnx_pb.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "bench/support/PairedRatio.h"
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "src/ZavaVid/ModelConversion/Kmeans1D.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "tensorflow/graph.pb.h"

namespace {

using BenchSupport::runPaired;
using BenchSupport::secondsOf;

void value(google::protobuf::RepeatedPtrField<onnx::ValueInfoProto>* list, const std::string& name,
           std::initializer_list<std::int64_t> dims) {
    auto* v = list->Add();
    v->set_name(name);
    v->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
    for (auto d : dims)
        v->mutable_type()->mutable_tensor_type()->mutable_shape()->add_dim()->set_dim_value(d);
}

void ints(onnx::NodeProto* n, const std::string& name, std::initializer_list<std::int64_t> v) {
    auto* a = n->add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::INTS);
    for (auto x : v)
        a->add_ints(x);
}

// Eight blocks of conv 3x3 (16 channels) -> relu, then a max pool.
std::string modelBytes() {
    onnx::ModelProto model;
    auto* g = model.mutable_graph();
    value(g->mutable_input(), "x", {1, 16, 32, 32});
    std::string last = "x";
    for (int i = 0; i < 8; ++i) {
        const std::string index = std::to_string(i);
        std::string w = "w", c = "c", r = "r";
        w += index;
        c += index;
        r += index;
        auto* t = g->add_initializer();
        t->set_name(w);
        t->set_data_type(onnx::TensorProto::FLOAT);
        for (std::int64_t d : {16, 16, 3, 3})
            t->add_dims(d);
        for (int k = 0; k < 16 * 16 * 9; ++k)
            t->add_float_data(static_cast<float>(k % 11) / 11.0f);
        auto* conv = g->add_node();
        conv->set_op_type("Conv");
        conv->add_input(last);
        conv->add_input(w);
        conv->add_output(c);
        ints(conv, "kernel_shape", {3, 3});
        ints(conv, "strides", {1, 1});
        ints(conv, "pads", {1, 1, 1, 1});
        auto* relu = g->add_node();
        relu->set_op_type("Relu");
        relu->add_input(c);
        relu->add_output(r);
        last = r;
    }
    auto* pool = g->add_node();
    pool->set_op_type("MaxPool");
    pool->add_input(last);
    const std::string output = "y";
    pool->add_output(output);
    ints(pool, "kernel_shape", {2, 2});
    ints(pool, "strides", {2, 2});
    value(g->mutable_output(), output, {1, 16, 16, 16});
    return model.SerializeAsString();
}

void BM_ConvertVersusParse(benchmark::State& state) {
    const std::string bytes = modelBytes();
    const ZavaVid::ModelConversion::ModelConverter converter(ZavaVid::Backend::ONNX, ZavaVid::Backend::DarIDO);
    runPaired(
        state,
        [&] {
            return secondsOf([&] {
                std::istringstream stream(bytes);
                benchmark::DoNotOptimize(converter.Convert(stream, {}, {}));
            });
        },
        [&] {
            return secondsOf([&] {
                onnx::ModelProto parsed;
                benchmark::DoNotOptimize(parsed.ParseFromString(bytes));
            });
        });
}

void BM_Kmeans1DVersusCvKmeans(benchmark::State& state) {
    std::vector<float> data(20000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<float>((i * 7919) % 1000) / 500.0f - 1.0f;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-3);
    constexpr int K = 16;
    runPaired(
        state,
        [&] {
            return secondsOf([&] {
                std::vector<int> labels;
                std::vector<float> centers;
                benchmark::DoNotOptimize(ZavaVid::ModelConversion::Utils::Kmeans1D(
                    data, K, labels, criteria, 1, ZavaVid::ModelConversion::Utils::KmeansFlags::PP_CENTERS, centers));
            });
        },
        [&] {
            return secondsOf([&] {
                cv::theRNG().state = 1;
                cv::Mat points(static_cast<int>(data.size()), 1, CV_32F, data.data());
                cv::Mat labels, centers;
                benchmark::DoNotOptimize(cv::kmeans(points, K, labels, criteria, 1, cv::KMEANS_PP_CENTERS, centers));
            });
        });
}

// A graph model whose input reaches its one operation through `length`
// identities (what exported graphs hold around renamed outputs).
std::string identityChain(int length) {
    std::ostringstream json;
    json << R"({"format": "graph-model", "weightsManifest": [], "modelTopology": {"node": [)"
         << R"({"name": "x", "op": "Placeholder", "attr": {"dtype": {"type": "DT_FLOAT"}, "shape": {"shape":)"
         << R"( {"dim": [{"size": "1"}, {"size": "4"}, {"size": "4"}, {"size": "1"}]}}}})";
    // Node i reads node i - 1, the first reads the placeholder.
    json << R"(, {"name": "i0", "op": "Identity", "input": ["x"], "attr": {"T": {"type": "DT_FLOAT"}}})";
    for (int i = 1; i < length; ++i)
        json << R"(, {"name": "i)" << i << R"(", "op": "Identity", "input": ["i)" << i - 1
             << R"("], "attr": {"T": {"type": "DT_FLOAT"}}})";
    json << R"(, {"name": "out", "op": "Relu", "input": ["i)" << length - 1
         << R"("], "attr": {"T": {"type": "DT_FLOAT"}}}]}})";
    return json.str();
}

// Reading and converting an identity chain of 1k, 10k and 100k nodes against
// parsing its JSON alone (linear): `measured_ns` and `baseline_ns` are per node,
// so a conversion linear in the graph's size keeps `ratio` flat across the sizes.
void BM_IdentityChainConversionVersusJsonParse(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const std::string json = identityChain(length);
    const ZavaVid::ModelConversion::ModelConverter converter(ZavaVid::Backend::TensorFlow, ZavaVid::Backend::DarIDO);
    runPaired(
        state,
        [&] {
            return secondsOf([&] {
                const tensorflow::GraphDef graph = ZavaVid::ModelConversion::GraphModel::Read(
                    json, [](const std::string&) { return std::string(); }, "chain");
                std::istringstream stream(graph.SerializeAsString());
                benchmark::DoNotOptimize(converter.Convert(stream, {}, {}));
            });
        },
        [&] { return secondsOf([&] { benchmark::DoNotOptimize(nlohmann::json::parse(json)); }); }, length);
    state.counters["nodes"] = length;
}

}  // namespace

BENCHMARK(BM_ConvertVersusParse)->UseManualTime();
// A smoke run (QUOR_BENCH_SMOKE) takes the two smaller chains once each.
[[maybe_unused]] const bool IDENTITY_CHAINS_REGISTERED = [] {
    const bool smoke = std::getenv("QUOR_BENCH_SMOKE") != nullptr;
    auto* chains = benchmark::RegisterBenchmark("BM_IdentityChainConversionVersusJsonParse",
                                                BM_IdentityChainConversionVersusJsonParse);
    chains->Arg(1000)->Arg(10000)->UseManualTime()->Iterations(smoke ? 1 : 3);
    if (!smoke)
        chains->Arg(100000);
    return true;
}();
BENCHMARK(BM_Kmeans1DVersusCvKmeans)->UseManualTime();
