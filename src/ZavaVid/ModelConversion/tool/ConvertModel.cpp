// Converts an ONNX, TensorFlow or TensorFlow.js graph model (model.json
// with its shards beside it) into an engine model, writes it plain or
// scrambled, then loads the written file on the CPU back end and runs it
// once on seeded ramp inputs, printing each output's shape. --graph writes
// the GraphDef read from a graph model; --inputs and --outputs convert only
// its part between those tensors (an input "name=NxHxWxC" with its shape,
// else the recorded or inferred one); --swap-colour-order INPUT makes the
// convolutions reading that placeholder take its picture with red and blue
// swapped (a network trained on RGB fed BGR frames). graph-model-constants writes named
// constants of a graph model as JSON ({"KEY": {"shape": [...], "values":
// [...]}}), for code that repeats a part of the graph the engine cannot run.
//
//   zavavid_convert_model onnx|tensorflow|graph-model MODEL OUTPUT [--plain] [--graph GRAPH.pb]
//                         [--inputs NAME[=NxHxWxC][,...]] [--outputs NAME[,...]] [--swap-colour-order INPUT]
//   zavavid_convert_model graph-model-constants MODEL OUTPUT.json KEY=NODE...

#include <cstring>
#include <fstream>
#include <memory>
#include <iostream>
#include <string>
#include <vector>

#include <sstream>

#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/GraphModelChannels.h"
#include "src/ZavaVid/ModelConversion/GraphModelConstants.h"
#include "src/ZavaVid/ModelConversion/GraphModelCut.h"
#include "src/ZavaVid/ModelConversion/GraphModelReader.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "src/ZavaVid/ZavaVid.h"
#include "tensorflow/graph.pb.h"

namespace {

int usage() {
    std::cerr << "usage: zavavid_convert_model onnx|tensorflow|graph-model MODEL OUTPUT [--plain] [--graph GRAPH.pb]\n"
                 "           [--inputs NAME[=NxHxWxC][,...]] [--outputs NAME[,...]] [--swap-colour-order INPUT]\n"
                 "       zavavid_convert_model graph-model-constants MODEL OUTPUT.json KEY=NODE...\n";
    return 2;
}

struct Request {
    std::string format, modelPath, outputPath, graphPath;
    bool plain = false;
    std::string cutInputs, cutOutputs;  // empty: the whole graph
    std::string swapColourOrder;        // a placeholder fed with red and blue swapped
};

int run(const Request& request) {
    using namespace ZavaVid;
    const Backend::Type source = request.format == "onnx" ? Backend::ONNX : Backend::TensorFlow;
    ModelConversion::ConversionParams params;
    params.writeWithoutObfuscation = request.plain;
    ModelParams cutOutputs;
    std::unique_ptr<std::istream> model;
    if (request.format == "graph-model") {
        const bool cutting = !request.cutInputs.empty() || !request.cutOutputs.empty();
        const auto cut = ModelConversion::GraphModel::ParseCut(request.cutInputs, request.cutOutputs);
        tensorflow::GraphDef graph = ModelConversion::GraphModel::ReadFile(request.modelPath, cutting ? &cut : nullptr);
        if (!request.swapColourOrder.empty())
            ModelConversion::GraphModel::SwapInputColourOrder(graph, request.swapColourOrder, request.modelPath);
        // Cut outputs may be read inside the part too: name them all.
        for (const std::string& name : cut.outputs)
            cutOutputs.m_modelOutputs.push_back({name.substr(0, name.find(':')), {}});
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
    const auto network = converter.Convert(*model, cutOutputs, params);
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

int writeConstants(const std::string& modelPath, const std::string& outputPath, int count, char** pairs) {
    std::vector<std::pair<std::string, std::string>> named;
    for (int i = 0; i < count; ++i) {
        const std::string pair = pairs[i];
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == pair.size())
            return usage();
        named.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    }
    try {
        // Only the constants are read, so the graph around them may hold any operation.
        ZavaVid::ModelConversion::GraphModel::Cut cut;
        for (const auto& [key, node] : named)
            cut.outputs.push_back(node);
        const tensorflow::GraphDef graph = ZavaVid::ModelConversion::GraphModel::ReadFile(modelPath, &cut);
        const std::string text = ZavaVid::ModelConversion::GraphModel::ConstantsJson(graph, named, modelPath);
        std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
        if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
            std::cerr << "cannot write " << outputPath << "\n";
            return 1;
        }
        std::cout << "wrote " << outputPath << " with " << named.size() << " constants\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "reading the constants failed: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return usage();
    if (std::strcmp(argv[1], "graph-model-constants") == 0)
        return argc < 5 ? usage() : writeConstants(argv[2], argv[3], argc - 4, argv + 4);
    Request request{argv[1], argv[2], argv[3], {}, false, {}, {}, {}};
    if (request.format != "onnx" && request.format != "tensorflow" && request.format != "graph-model")
        return usage();
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plain") == 0)
            request.plain = true;
        else if (std::strcmp(argv[i], "--graph") == 0 && i + 1 < argc && request.format == "graph-model")
            request.graphPath = argv[++i];
        else if (std::strcmp(argv[i], "--inputs") == 0 && i + 1 < argc && request.format == "graph-model")
            request.cutInputs = argv[++i];
        else if (std::strcmp(argv[i], "--outputs") == 0 && i + 1 < argc && request.format == "graph-model")
            request.cutOutputs = argv[++i];
        else if (std::strcmp(argv[i], "--swap-colour-order") == 0 && i + 1 < argc && request.format == "graph-model")
            request.swapColourOrder = argv[++i];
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
