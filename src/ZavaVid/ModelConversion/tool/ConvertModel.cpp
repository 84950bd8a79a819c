// Converts an ONNX, TensorFlow or TensorFlow.js graph model (model.json
// with its shards beside it) into an engine model, writes it plain or
// scrambled, then loads the written file on the CPU back end and runs it
// once on seeded ramp inputs, printing each output's shape. --graph writes
// the GraphDef read from a graph model.
//
//   zavavid_convert_model onnx|tensorflow|graph-model MODEL OUTPUT [--plain] [--graph GRAPH.pb]

#include <cstring>
#include <fstream>
#include <memory>
#include <iostream>
#include <string>
#include <vector>

#include <sstream>

#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "src/ZavaVid/ZavaVid.h"
#include "tensorflow/graph.pb.h"

namespace {

int usage() {
    std::cerr << "usage: zavavid_convert_model onnx|tensorflow|graph-model MODEL OUTPUT [--plain] [--graph GRAPH.pb]\n";
    return 2;
}

struct Request {
    std::string format, modelPath, outputPath, graphPath;
    bool plain = false;
};

int run(const Request& request) {
    using namespace ZavaVid;
    const Backend::Type source = request.format == "onnx" ? Backend::ONNX : Backend::TensorFlow;
    ModelConversion::ConversionParams params;
    params.writeWithoutObfuscation = request.plain;
    std::unique_ptr<std::istream> model;
    if (request.format == "graph-model") {
        const tensorflow::GraphDef graph = ModelConversion::GraphModel::ReadFile(request.modelPath);
        const std::string bytes = graph.SerializeAsString();
        if (!request.graphPath.empty()) {
            std::ofstream out(request.graphPath, std::ios::binary | std::ios::trunc);
            if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
                std::cerr << "cannot write " << request.graphPath << "\n";
                return 1;
            }
        }
        model = std::make_unique<std::istringstream>(bytes);
    } else {
        model = std::make_unique<std::ifstream>(request.modelPath, std::ios::binary);
        if (!*model) {
            std::cerr << "cannot open " << request.modelPath << "\n";
            return 1;
        }
    }
    const std::string& outputPath = request.outputPath;
    const bool plain = request.plain;
    ModelConversion::ModelConverter converter(source, Backend::DarIDO);
    const auto network = converter.Convert(*model, {}, params);
    if (plain)
        dynamic_cast<ModelConversion::Network::Darido&>(*network).WriteToFileWithoutObfuscation(outputPath);
    else
        network->WriteToFile(outputPath);
    std::cout << "wrote " << outputPath << " with " << network->GetNumLayers() << " layers\n";

    ModelParams io;
    io.m_modelInputs = network->m_inputs;
    io.m_modelOutputs = network->m_outputs;
    ::ZavaVid::ZavaVid engine(Options{});
    engine.LoadModel(outputPath, Backend::DarIDO, io);
    std::vector<std::vector<float>> storage;
    storage.reserve(io.m_modelInputs.size());
    TensorMap inputs;
    for (const ModelInputOutput& input : io.m_modelInputs) {
        const TensorShape& s = input.shape;
        std::vector<float> values(static_cast<std::size_t>(s.width) * s.height * s.channels * s.batch);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<float>(i % 17) / 17.0f - 0.5f;
        storage.push_back(std::move(values));
        inputs.emplace(input.name, Tensor::Wrap(s, TensorFormat{Float32, NHWC}, storage.back().data()));
    }
    for (const auto& [name, tensor] : engine.Predict(inputs, false)) {
        const TensorShape& s = tensor.GetShape();
        std::cout << "output " << name << " width " << s.width << " height " << s.height << " channels " << s.channels
                  << " batch " << s.batch << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return usage();
    Request request{argv[1], argv[2], argv[3], {}, false};
    if (request.format != "onnx" && request.format != "tensorflow" && request.format != "graph-model")
        return usage();
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plain") == 0)
            request.plain = true;
        else if (std::strcmp(argv[i], "--graph") == 0 && i + 1 < argc && request.format == "graph-model")
            request.graphPath = argv[++i];
        else
            return usage();
    }
    try {
        return run(request);
    } catch (const std::exception& e) {
        std::cerr << "conversion failed: " << e.what() << "\n";
        return 1;
    }
}
