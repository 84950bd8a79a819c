#pragma once
// A depth network and its "config.json" for depth tests, written with the
// engine's test writer: a 1 x 1 convolution whose one output is
// gain * blue + bias (repeated in every output channel when asked for more).

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dnn/tests/ModelWriter.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"

namespace OE::Depth::Testing {

constexpr int MODEL_SIZE = 16;

inline std::string blueDepthModel(float gain, float bias, int outputs = 1) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, MODEL_SIZE, MODEL_SIZE);
    auto* conv = dnn::testing::addLayer(net, "depth", "conv", {"data"}, {"depth"});
    std::vector<float> weights;
    for (int o = 0; o < outputs; ++o)
        weights.insert(weights.end(), {gain, 0.0f, 0.0f});
    dnn::testing::makeConv(conv, outputs, 3, 1, weights, std::vector<float>(static_cast<std::size_t>(outputs), bias));
    return net.SerializeAsString();
}

inline nlohmann::json depthConfig() {
    return {{"model_file", "depth.dnn"}, {"input_name", "data"}, {"output_name", "depth"}};
}

inline std::shared_ptr<OE::Testing::MemoryFileFactory> depthFolder(const nlohmann::json& config, float gain = 0.5f,
                                                                   float bias = 2.0f,
                                                                   const std::string& configName = "config.json",
                                                                   int outputs = 1) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add(configName, config.dump());
    files->Add("depth.dnn", blueDepthModel(gain, bias, outputs));
    return files;
}

}  // namespace OE::Depth::Testing
