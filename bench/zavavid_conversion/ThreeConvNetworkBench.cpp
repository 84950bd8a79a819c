// A three-convolution network (3x3 convolutions with bias and ReLU, 32 channels,
// 56x56) written once as ONNX, converted by the engine's model conversion and run
// on its CPU back end, against OpenCV's dnn reading the same ONNX bytes
// (readNetFromONNX), one thread each, interleaved in one run (PairedRatio.h).
// Weights and biases are multiples of 1/64 below 1, so the engine's 16-bit
// stored weights hold them exactly and both sides must give the same outputs:
// the largest difference is a counter, and a difference past float rounding
// stops the benchmark.

#include <benchmark/benchmark.h>
#include <onnx/onnx_pb.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "src/ZavaVid/ZavaVid.h"

namespace {

using BenchSupport::runPaired;
using BenchSupport::secondsOf;

namespace ThreeConvConstants {
constexpr int SIDE = 56;
constexpr int CHANNELS = 32;
constexpr int INPUT_CHANNELS = 3;
// The first convolution takes INPUT_CHANNELS channels and the later ones take CHANNELS, so another
// layer count needs no change in modelBytes().
constexpr int LAYERS = 3;
// Float sums of a few hundred exact products differ only by their order.
constexpr double LARGEST_DIFFERENCE = 1e-3;
}  // namespace ThreeConvConstants

using namespace ThreeConvConstants;

// Appends a float tensor description to a graph's input or output list. The list owns the new
// entry, so v is only borrowed. The order of dims is the order of the tensor's axes, here batch,
// channels, height, width.
void value(google::protobuf::RepeatedPtrField<onnx::ValueInfoProto>* list, const std::string& name,
           std::initializer_list<std::int64_t> dims) {
    auto* v = list->Add();
    v->set_name(name);
    v->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
    for (auto d : dims)
        v->mutable_type()->mutable_tensor_type()->mutable_shape()->add_dim()->set_dim_value(d);
}

// Adds an integer-list attribute to a node. The type has to be set beside the values, because an
// ONNX reader uses it to tell which field of the attribute holds them.
void ints(onnx::NodeProto* n, const std::string& name, std::initializer_list<std::int64_t> v) {
    auto* a = n->add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::INTS);
    for (auto x : v)
        a->add_ints(x);
}

// A small exact value in [-5/64, 5/64] from an index.
float exactWeight(int index) { return static_cast<float>(index % 11 - 5) / 64.0f; }

// Builds the graph as a chain in which every layer reads the tensor named by the one before: x,
// c0, r0, then c1, r1, then c2, y. Nodes are added in that order, since ONNX wants a graph's nodes
// topologically sorted.
std::string modelBytes() {
    onnx::ModelProto model;
    model.set_ir_version(7);
    model.add_opset_import()->set_version(11);
    auto* g = model.mutable_graph();
    g->set_name("three_conv");
    value(g->mutable_input(), "x", {1, INPUT_CHANNELS, SIDE, SIDE});
    // last and inputs carry the previous layer's output name and channel count into the next pass.
    std::string last = "x";
    int inputs = INPUT_CHANNELS;
    for (int i = 0; i < LAYERS; ++i) {
        const std::string index = std::to_string(i);
        const std::string w = "w" + index, b = "b" + index, c = "c" + index;
        // The final ReLU writes y rather than r2, and last then holds the name that is declared as
        // the graph's output after the loop.
        const std::string r = i + 1 == LAYERS ? std::string("y") : "r" + index;
        auto* weights = g->add_initializer();
        weights->set_name(w);
        weights->set_data_type(onnx::TensorProto::FLOAT);
        // Output channels, input channels, kernel height, kernel width. Their product must equal
        // the number of values added below: 32 * 3 * 9 = 864 for the first layer, 32 * 32 * 9 =
        // 9216 for the others.
        for (std::int64_t d : {std::int64_t{CHANNELS}, std::int64_t{inputs}, std::int64_t{3}, std::int64_t{3}})
            weights->add_dims(d);
        // Adding i shifts the repeating pattern, so layers differ: value 0 is -5/64 in the first
        // layer and -4/64 in the second.
        for (int k = 0; k < CHANNELS * inputs * 9; ++k)
            weights->add_float_data(exactWeight(k + i));
        auto* bias = g->add_initializer();
        bias->set_name(b);
        bias->set_data_type(onnx::TensorProto::FLOAT);
        bias->add_dims(CHANNELS);
        for (int k = 0; k < CHANNELS; ++k)
            bias->add_float_data(exactWeight(3 * k + i));
        auto* conv = g->add_node();
        conv->set_op_type("Conv");
        conv->add_input(last);
        conv->add_input(w);
        conv->add_input(b);
        conv->add_output(c);
        ints(conv, "kernel_shape", {3, 3});
        ints(conv, "strides", {1, 1});
        // One pixel of padding on each side keeps the size through a 3x3 kernel at stride 1: 56 +
        // 2 - 3 + 1 = 56. The declared output shape and the comparison loops depend on it.
        ints(conv, "pads", {1, 1, 1, 1});
        auto* relu = g->add_node();
        relu->set_op_type("Relu");
        relu->add_input(c);
        relu->add_output(r);
        last = r;
        inputs = CHANNELS;
    }
    value(g->mutable_output(), last, {1, CHANNELS, SIDE, SIDE});
    return model.SerializeAsString();
}

void BM_ThreeConvNetworkVersusOpenCvDnn(benchmark::State& state) {
    cv::setNumThreads(1);
    const std::string bytes = modelBytes();

    std::istringstream source(bytes);
    ZavaVid::ModelConversion::ModelConverter converter(ZavaVid::Backend::ONNX, ZavaVid::Backend::DarIDO);
    const auto network = converter.Convert(source, {}, {});
    // The names come from the converted network, not from the ONNX graph, because they are the
    // ones handed to LoadModel and used as the key for Predict.
    const std::string input = network->m_inputs.at(0).name;
    std::vector<std::string> outputs;
    for (const auto& output : network->m_outputs)
        outputs.push_back(output.name);
    // The cast to a reference throws std::bad_cast if the converter returned another kind of
    // network.
    std::istringstream engineModel(
        dynamic_cast<ZavaVid::ModelConversion::Network::Darido&>(*network).GetSerializedNetParameter());
    ZavaVid::ZavaVid ours(ZavaVid::Options{});
    ours.LoadModel(engineModel, ZavaVid::Backend::DarIDO, {input}, outputs);

    cv::dnn::Net theirs = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
    theirs.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    theirs.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);

    // The same ramp in [0, 1), interleaved for the engine, planar for OpenCV.
    std::vector<float> nhwc(static_cast<std::size_t>(SIDE * SIDE * INPUT_CHANNELS));
    // Dividing by 256 is exact in a float: element 1 is 7/256, and element 37 wraps to 259 % 256 =
    // 3, giving 3/256.
    for (std::size_t i = 0; i < nhwc.size(); ++i)
        nhwc[i] = static_cast<float>((i * 7) % 256) / 256.0f;
    const int dims[] = {1, INPUT_CHANNELS, SIDE, SIDE};
    cv::Mat nchw(4, dims, CV_32F);
    // Moves channel c of pixel p from p * 3 + c to c * 3136 + p, so channel 2 of pixel 1 goes from
    // index 5 to 6273.
    for (int c = 0; c < INPUT_CHANNELS; ++c)
        for (int p = 0; p < SIDE * SIDE; ++p)
            nchw.ptr<float>()[c * SIDE * SIDE + p] = nhwc[static_cast<std::size_t>(p * INPUT_CHANNELS + c)];
    const ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap(
        {SIDE, SIDE, INPUT_CHANNELS, 1}, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, nhwc.data());

    ZavaVid::TensorMap ourOutputs;
    cv::Mat theirOutput;
    // The result goes to a variable outside the lambda, so the same lambda serves both the
    // comparison and the timing.
    const auto runOurs = [&] {
        ZavaVid::TensorMap in;
        in.emplace(input, tensor);
        ourOutputs = ours.Predict(in, false);
    };
    const auto runTheirs = [&] {
        theirs.setInput(nchw);
        theirOutput = theirs.forward();
    };
    // One run of each before the timing fills the outputs to compare, and keeps any first-run work
    // out of the measured pairs.
    runOurs();
    runTheirs();

    // SkipWithError does not leave the function, so each failed check also returns.
    if (ourOutputs.size() != 1) {
        state.SkipWithError("the engine gave other than one output");
        return;
    }
    const ZavaVid::Tensor& out = ourOutputs.begin()->second;
    const auto& shape = out.GetShape();
    // The loops below index both outputs with these constants, so the sizes must be confirmed
    // first.
    if (shape.width != SIDE || shape.height != SIDE || shape.channels != CHANNELS ||
        theirOutput.total() != static_cast<std::size_t>(SIDE * SIDE * CHANNELS)) {
        state.SkipWithError("the outputs' shapes differ");
        return;
    }
    // The engine's output may be planar or interleaved, while OpenCV's is planar. For c = 1, p = 2
    // the engine's index is 3138 if planar and 65 if interleaved.
    const bool planar = out.GetFormat().layout == ZavaVid::NCHW;
    const auto* ourValues = reinterpret_cast<const float*>(out.GetData());
    const auto* theirValues = theirOutput.ptr<float>();
    double largest = 0.0, difference = 0.0;
    for (int c = 0; c < CHANNELS; ++c)
        for (int p = 0; p < SIDE * SIDE; ++p) {
            const float theirsAt = theirValues[c * SIDE * SIDE + p];
            const float oursAt = ourValues[planar ? c * SIDE * SIDE + p : p * CHANNELS + c];
            largest = std::max(largest, std::fabs(double{theirsAt}));
            difference = std::max(difference, std::fabs(double{oursAt} - double{theirsAt}));
        }
    state.counters["largest_output"] = largest;
    state.counters["largest_difference"] = difference;
    // The tolerance is absolute for outputs up to 1 and grows with the largest output beyond that:
    // a largest value of 20 allows 0.02.
    if (!(difference <= LARGEST_DIFFERENCE * std::max(1.0, largest))) {
        state.SkipWithError(("the outputs differ by " + std::to_string(difference)).c_str());
        return;
    }
    runPaired(
        state, [&] { return secondsOf(runOurs); }, [&] { return secondsOf(runTheirs); });
}

// Manual time makes the library report the seconds handed to it for each iteration instead of its
// own clock.
BENCHMARK(BM_ThreeConvNetworkVersusOpenCvDnn)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
