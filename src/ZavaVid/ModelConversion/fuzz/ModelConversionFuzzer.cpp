// Feeds models to the ONNX and TensorFlow readers and their conversion into an engine
// network. The first byte picks the reader (bit 0) and the form (bit 1): the bytes as
// they come, or a small valid model (made here with the tests' builders) with the
// input's bytes written over it at the offsets the input names. Any std::exception is
// a clean refusal; crashes, hangs and runaway allocations are faults.

#include "Src/Common/Base/ProgramStartUp.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "src/ZavaVid/ModelConversion/tests/OnnxBuilder.h"
#include "src/ZavaVid/ModelConversion/tests/TensorFlowGraphBuilder.h"

namespace {

using namespace ZavaVidConversionTest;

std::string onnxModel() {
    OnnxModel m;
    m.input("x", {1, 2, 6, 6}).output("p", {1, 4, 3, 3});
    m.initializer("w", {4, 2, 3, 3}, std::vector<float>(72, 0.25f)).initializer("b", {4}, {1, 2, 3, 4});
    auto& conv = m.node("Conv", {"x", "w", "b"}, {"y"});
    ints(conv, "kernel_shape", {3, 3});
    ints(conv, "pads", {1, 1, 1, 1});
    m.node("Relu", {"y"}, {"r"});
    auto& pool = m.node("MaxPool", {"r"}, {"p"});
    ints(pool, "kernel_shape", {2, 2});
    ints(pool, "strides", {2, 2});
    return m.model.SerializeAsString();
}

std::string tensorFlowModel() {
    Graph g;
    g.placeholder("x", {1, 4, 4, 1});
    g.constant("w", {3, 3, 1, 1}, {1});
    g.constant("b", {1}, {-10});
    auto& conv = g.node("Conv2D", "conv", {"x", "w"});
    ints(conv, "strides", {1, 1, 1, 1});
    (*conv.mutable_attr())["padding"].set_s("SAME");
    (*conv.mutable_attr())["data_format"].set_s("NHWC");
    g.node("BiasAdd", "bias", {"conv", "b"});
    g.node("Relu", "relu", {"bias"});
    auto& pool = g.node("MaxPool", "pool", {"relu"});
    ints(pool, "ksize", {1, 2, 2, 1});
    ints(pool, "strides", {1, 2, 2, 1});
    (*pool.mutable_attr())["padding"].set_s("VALID");
    (*pool.mutable_attr())["data_format"].set_s("NHWC");
    return g.graph.SerializeAsString();
}

void convert(ZavaVid::Backend::Type source, const std::string& bytes) {
    try {
        std::istringstream stream(bytes);
        ZavaVid::ModelConversion::ModelConverter converter(source, ZavaVid::Backend::DarIDO);
        (void)converter.Convert(stream, {}, {});
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    BV::StartUp::initialiseProgram();
    // Refused messages are expected: the protocol buffer library's complaints would flood the run.
    google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string onnx = onnxModel();
    static const std::string tensorFlow = tensorFlowModel();
    if (size == 0)
        return 0;
    const bool isOnnx = (data[0] & 1) == 0;
    const auto source = isOnnx ? ZavaVid::Backend::ONNX : ZavaVid::Backend::TensorFlow;
    if ((data[0] & 2) == 0) {
        convert(source, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        return 0;
    }
    // Pairs of (offset, byte) written over the valid model.
    std::string bytes = isOnnx ? onnx : tensorFlow;
    for (std::size_t i = 1; i + 2 < size; i += 3) {
        const std::size_t offset = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % bytes.size();
        bytes[offset] = static_cast<char>(data[i + 2]);
    }
    convert(source, bytes);
    return 0;
}
