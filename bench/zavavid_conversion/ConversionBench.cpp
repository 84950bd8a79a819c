// ONNX to engine conversion against parsing the same ONNX bytes alone,
// interleaved in one run (see PairedRatio.h): the ratio is what the reader,
// the optimiser, the converters and finishing cost over protobuf parsing.

#include <benchmark/benchmark.h>
#include <onnx/onnx_pb.h>

#include <sstream>
#include <string>

#include "bench/support/PairedRatio.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"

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
        const std::string w = "w" + std::to_string(i), c = "c" + std::to_string(i), r = "r" + std::to_string(i);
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
    pool->add_output("y");
    ints(pool, "kernel_shape", {2, 2});
    ints(pool, "strides", {2, 2});
    value(g->mutable_output(), "y", {1, 16, 16, 16});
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

}  // namespace

BENCHMARK(BM_ConvertVersusParse)->UseManualTime();
