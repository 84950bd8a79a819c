#pragma once
// Expression networks and their "config.json" for tests, written with the
// engine's test writer. The network takes a square crop of `side` pixels and
// `channels` channels; output k = bias[k] + gain[k] * (mean of the crop's
// values), through one convolution as large as the crop.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dnn/tests/ModelWriter.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"

namespace OE::FacialExpression::Testing {

constexpr int CROP_SIDE = 32;

inline std::string expressionModel(const std::vector<float>& biases, const std::vector<float>& gains = {},
                                   int channels = 3, int side = CROP_SIDE) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, channels, side, side);
    auto* conv = dnn::testing::addLayer(net, "logits", "conv", {"data"}, {"logits"});
    const std::size_t perOutput = static_cast<std::size_t>(channels) * static_cast<std::size_t>(side * side);
    std::vector<float> weights;
    for (std::size_t k = 0; k < biases.size(); ++k) {
        const float gain = k < gains.size() ? gains[k] : 0.0f;
        weights.insert(weights.end(), perOutput, gain / static_cast<float>(perOutput));
    }
    dnn::testing::makeConv(conv, static_cast<int>(biases.size()), channels, side, weights, biases);
    return net.SerializeAsString();
}

// Labels 0, 1, 2 as neutral, happiness, surprise, each with the threshold.
inline nlohmann::json threeLabels(float threshold) {
    return nlohmann::json::array({{{"index", 0}, {"facialExpressionType", "neutral"}, {"threshold", threshold}},
                                  {{"index", 1}, {"facialExpressionType", "happiness"}, {"threshold", threshold}},
                                  {{"index", 2}, {"facialExpressionType", "surprise"}, {"threshold", threshold}}});
}

// A configuration whose aligned square is the crop (no margins).
inline nlohmann::json expressionConfig(int channels = 3, int side = CROP_SIDE, float threshold = 0.5f) {
    return {{"zavaVidOptions", {{"input", "data"}, {"outputs", {"logits"}}}},
            {"modelName", "expression.dnn"},
            {"inputChannelCount", channels},
            {"imageAlignerParameters", {{"targetSize", side}}},
            {"labels", threeLabels(threshold)}};
}

inline std::shared_ptr<OE::Testing::MemoryFileFactory> expressionFolder(const nlohmann::json& config,
                                                                        const std::string& model) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("config.json", config.dump());
    files->Add("expression.dnn", model);
    return files;
}

}  // namespace OE::FacialExpression::Testing
