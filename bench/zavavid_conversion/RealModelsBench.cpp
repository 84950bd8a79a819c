// The real face, person segmentation and hand networks of the models folder, converted by the engine's
// model conversion, on the engine's CPU back end against OpenCV's dnn running
// the same network on the same input, one thread each, interleaved in one run
// (bench/support/PairedRatio.h). OpenCV reads the GraphDef the graph-model
// reader makes, as a frozen TensorFlow graph (readNetFromTensorflow); the
// TensorFlow.js "Prelu" operation it does not know is written out as the
// Keras pattern relu(x) - alpha relu(-x), which its importer fuses back into
// one PReLU layer. Skipped when the models are not fetched
// (tools/fetch-models.sh).

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Src/Common/Utils.h"
#include "bench/support/PairedRatio.h"
#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "src/ZavaVid/ZavaVid.h"
#include "tensorflow/graph.pb.h"

namespace {

using BenchSupport::runPaired;
using BenchSupport::secondsOf;

std::string modelJson(const std::string& name) {
    return BV::Utils::getModelsPath() + "human-models-3.0.4/models/" + name + ".json";
}

// Prelu(x, alpha) as Add(Relu(x), Mul(Neg(alpha), Relu(Neg(x)))), in place:
// the graph stays in topological order.
void expandPrelu(tensorflow::GraphDef& graph) {
    tensorflow::GraphDef out;
    tensorflow::AttrValue type;
    type.set_type(tensorflow::DT_FLOAT);
    const auto add = [&](const std::string& op, const std::string& node, std::vector<std::string> inputs) {
        auto* n = out.add_node();
        n->set_op(op);
        n->set_name(node);
        for (const auto& input : inputs)
            n->add_input(input);
        (*n->mutable_attr())["T"] = type;
    };
    for (const auto& node : graph.node()) {
        if (node.op() != "Prelu" || node.input_size() != 2) {
            *out.add_node() = node;
            continue;
        }
        const std::string& name = node.name();
        add("Relu", name + "/positive", {node.input(0)});
        add("Neg", name + "/negated", {node.input(0)});
        add("Relu", name + "/negative", {name + "/negated"});
        add("Neg", name + "/alpha", {node.input(1)});
        add("Mul", name + "/scaled", {name + "/alpha", name + "/negative"});
        add("Add", name, {name + "/positive", name + "/scaled"});
    }
    graph = std::move(out);
}

struct Networks {
    std::unique_ptr<ZavaVid::ZavaVid> ours;
    std::string input;
    std::vector<std::string> outputs;
    cv::dnn::Net theirs;
    std::vector<cv::String> theirOutputs;
};

bool load(const std::string& name, Networks& n, benchmark::State& state) {
    if (!std::filesystem::exists(modelJson(name))) {
        state.SkipWithError(("no " + modelJson(name) + ": tools/fetch-models.sh fetches the models").c_str());
        return false;
    }
    tensorflow::GraphDef graph = ZavaVid::ModelConversion::GraphModel::ReadFile(modelJson(name));
    std::istringstream source(graph.SerializeAsString());
    ZavaVid::ModelConversion::ModelConverter converter(ZavaVid::Backend::TensorFlow, ZavaVid::Backend::DarIDO);
    const auto network = converter.Convert(source, {}, {});
    n.input = network->m_inputs.at(0).name;
    for (const auto& output : network->m_outputs)
        n.outputs.push_back(output.name);
    std::istringstream engineModel(
        dynamic_cast<ZavaVid::ModelConversion::Network::Darido&>(*network).GetSerializedNetParameter());
    n.ours = std::make_unique<ZavaVid::ZavaVid>(ZavaVid::Options{});
    n.ours->LoadModel(engineModel, ZavaVid::Backend::DarIDO, {n.input}, n.outputs);

    expandPrelu(graph);
    const std::string bytes = graph.SerializeAsString();
    n.theirs = cv::dnn::readNetFromTensorflow(bytes.data(), bytes.size());
    n.theirs.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    n.theirs.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    n.theirOutputs = n.theirs.getUnconnectedOutLayersNames();
    return true;
}

void BM_ConvertedNetworkVersusOpenCvDnn(benchmark::State& state, const std::string& name, int size) {
    cv::setNumThreads(1);
    Networks n;
    if (!load(name, n, state))
        return;
    // A ramp in [0, 1): NHWC for the engine, NCHW for OpenCV's TensorFlow importer.
    std::vector<float> nhwc(static_cast<std::size_t>(size * size * 3));
    for (std::size_t i = 0; i < nhwc.size(); ++i)
        nhwc[i] = static_cast<float>((i * 7) % 256) / 256.0f;
    const int dims[] = {1, 3, size, size};
    cv::Mat nchw(4, dims, CV_32F);
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < size * size; ++p)
            nchw.ptr<float>()[c * size * size + p] = nhwc[static_cast<std::size_t>(p * 3 + c)];
    const ZavaVid::Tensor input =
        ZavaVid::Tensor::Wrap({size, size, 3, 1}, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, nhwc.data());
    std::vector<cv::Mat> theirs;
    ZavaVid::TensorMap ours;
    const auto runOurs = [&] {
        ZavaVid::TensorMap in;
        in.emplace(n.input, input);
        ours = n.ours->Predict(in, false);
    };
    const auto runTheirs = [&] {
        n.theirs.setInput(nchw);
        n.theirs.forward(theirs, n.theirOutputs);
    };
    runOurs();
    runTheirs();
    // Same network, same input: the largest output value of each, as a check that both ran the whole network.
    double ourLargest = 0, theirLargest = 0;
    for (const auto& [key, t] : ours) {
        const auto* p = reinterpret_cast<const float*>(t.GetData());
        const auto& s = t.GetShape();
        for (std::int64_t i = 0; i < std::int64_t{s.width} * s.height * s.channels * s.batch; ++i)
            ourLargest = std::max(ourLargest, std::fabs(double{p[i]}));
    }
    for (const cv::Mat& m : theirs) {
        double lo = 0, hi = 0;
        cv::minMaxIdx(m.reshape(1, 1), &lo, &hi);
        theirLargest = std::max({theirLargest, std::fabs(lo), std::fabs(hi)});
    }
    state.counters["ours_largest"] = ourLargest;
    state.counters["opencv_largest"] = theirLargest;
    runPaired(
        state, [&] { return secondsOf(runOurs); }, [&] { return secondsOf(runTheirs); });
}

BENCHMARK_CAPTURE(BM_ConvertedNetworkVersusOpenCvDnn, facemesh, std::string("facemesh"), 192)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertedNetworkVersusOpenCvDnn, blazeface_front, std::string("blazeface-front"), 128)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertedNetworkVersusOpenCvDnn, blazeface_back, std::string("blazeface-back"), 256)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertedNetworkVersusOpenCvDnn, selfie, std::string("selfie"), 256)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Not iris nor handdetect: OpenCV 4.6's TensorFlow importer crashes reading them.
BENCHMARK_CAPTURE(BM_ConvertedNetworkVersusOpenCvDnn, handlandmark_lite, std::string("handlandmark-lite"), 224)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertedNetworkVersusOpenCvDnn, handlandmark_full, std::string("handlandmark-full"), 224)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
