#pragma once
// Small hand tracking networks written with the engine's test writer: the
// RGB input (optionally averaged to one value per channel) feeds one 1 × 1
// convolution per output, each output channel a weighted sum of R, G and B
// plus a bias, so that every output is a known function of the crop's colour.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dnn/tests/ModelWriter.h"

namespace OE::ObjectDetector::Testing {

struct RegressorOutput {
    std::string name;
    std::vector<float> weights;  // 3 per output channel, over R, G, B
    std::vector<float> bias;     // one per output channel
};

inline std::string regressorTestModel(int inputSize, bool globalPool, const std::vector<RegressorOutput>& outputs) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, inputSize, inputSize);
    std::string source = "data";
    if (globalPool) {
        auto* pool = dnn::testing::addLayer(net, "pooled", "pool", {"data"}, {"pooled"});
        pool->set_pool(protobuf_dnn::LayerParameter::GLOBAL);
        source = "pooled";
    }
    for (const RegressorOutput& o : outputs) {
        auto* conv = dnn::testing::addLayer(net, o.name, "conv", {source}, {o.name});
        dnn::testing::makeConv(conv, static_cast<int>(o.bias.size()), 3, 1, o.weights, o.bias);
    }
    return net.SerializeAsString();
}

inline std::vector<float> zeros(std::size_t n) { return std::vector<float>(n, 0.0f); }

// The tracking network of the hand system's tests: from the crop's mean
// colour, hand score sigmoid((red - 128) / 16) (0.5 exactly at red 128), a
// box that maps back onto the tracked box under the default expansion 1.4,
// directions pointing up, pose scores (0.1 - green / 128, 0.7, 0.2).
inline std::string handTrackingTestModel() {
    const float side = 1.0f / 1.4f;
    return regressorTestModel(8, true,
                              {{"loc", zeros(12), {0, 0, side, side}},
                               {"dir", zeros(18), {0, -1, 0, 0, 0, 1}},
                               {"pose", {0, -1.0f / 128, 0, 0, 0, 0, 0, 0, 0}, {0.1f, 0.7f, 0.2f}},
                               {"cls", {0, 0, 0, 1.0f / 16, 0, 0}, {0, -8}}});
}

// The "tracker" section for that network, stored as "track.dnn".
inline nlohmann::json handTrackerTestSection() {
    return {{"model", "track.dnn"},
            {"model_size", 8},
            {"mean_pixel", {0, 0, 0}},
            {"layers", {{"loc_layer", "loc"}, {"dir_layer", "dir"}, {"pose_layer", "pose"}, {"cls_layer", "cls"}}},
            {"cls_output_cnt", 1}};
}

}  // namespace OE::ObjectDetector::Testing
