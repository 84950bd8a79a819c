// Converts an ONNX or TensorFlow model into an engine model, writes it plain
// or scrambled, then loads the written file on the CPU back end and runs it
// once on seeded ramp inputs, printing each output's shape.
//
//   zavavid_convert_model onnx|tensorflow MODEL OUTPUT [--plain]

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "src/ZavaVid/ModelConversion/DaridoNetwork.h"
#include "src/ZavaVid/ModelConversion/ModelConverter.h"
#include "src/ZavaVid/ZavaVid.h"

namespace {

int usage() {
    std::cerr << "usage: zavavid_convert_model onnx|tensorflow MODEL OUTPUT [--plain]\n";
    return 2;
}

int run(ZavaVid::Backend::Type source, const std::string& modelPath, const std::string& outputPath, bool plain) {
    using namespace ZavaVid;
    std::ifstream model(modelPath, std::ios::binary);
    if (!model) {
        std::cerr << "cannot open " << modelPath << "\n";
        return 1;
    }
    ModelConversion::ConversionParams params;
    params.writeWithoutObfuscation = plain;
    ModelConversion::ModelConverter converter(source, Backend::DarIDO);
    const auto network = converter.Convert(model, {}, params);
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
    if (argc < 4 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "--plain") != 0))
        return usage();
    const std::string format = argv[1];
    if (format != "onnx" && format != "tensorflow")
        return usage();
    try {
        return run(format == "onnx" ? ZavaVid::Backend::ONNX : ZavaVid::Backend::TensorFlow, argv[2], argv[3],
                   argc == 5);
    } catch (const std::exception& e) {
        std::cerr << "conversion failed: " << e.what() << "\n";
        return 1;
    }
}
