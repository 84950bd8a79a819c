#pragma once
// A small hand anchor network written with the engine's test writer, and
// its "hand_data.json". The 8 × 8 RGB input is averaged over 2 × 2 blocks
// into a 4 × 4 grid with one anchor (0.25 × 0.25) per cell; 1 × 1
// convolutions make the six outputs known functions of a cell's mean colour:
//   hand logit = red / 16 - 8 (background 0): a red cell is a hand (p ≈ 1),
//   loc = (0.5, -0.5, 1, 0), dir = (0, 0, 2) and (3, 4, 0), size = 0,
//   joint = (1, 2) wrist and (-1, 0.5) palm,
//   pose = (green / 256, blue / 256, 0.25).
// A red square over one grid cell of a frame therefore gives exactly one
// candidate, centred on that cell.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dnn/tests/ModelWriter.h"

namespace OE::ObjectDetector::Testing {

constexpr int HAND_MODEL_INPUT = 8;
constexpr int HAND_MODEL_GRID = 4;

inline std::string handTestModel() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, HAND_MODEL_INPUT, HAND_MODEL_INPUT);
    auto* pool = dnn::testing::addLayer(net, "pooled", "pool", {"data"}, {"pooled"});
    pool->set_pool(protobuf_dnn::LayerParameter::AVE);
    pool->set_kernelsize(2);
    pool->set_stride(2);

    struct Output {
        const char* name;
        std::vector<float> weights;  // (outputs, 3) over R, G, B
        std::vector<float> bias;
    };
    const std::vector<Output> outputs = {
        {"cls", {0, 0, 0, 1.0f / 16, 0, 0}, {0, -8}},
        {"loc", std::vector<float>(12, 0.0f), {0.5f, -0.5f, 1, 0}},
        {"dir", std::vector<float>(18, 0.0f), {0, 0, 2, 3, 4, 0}},
        {"size", std::vector<float>(3, 0.0f), {0}},
        {"joint", std::vector<float>(12, 0.0f), {1, 2, -1, 0.5f}},
        {"pose", {0, 1.0f / 256, 0, 0, 0, 1.0f / 256, 0, 0, 0}, {0, 0, 0.25f}},
    };
    for (const Output& o : outputs) {
        auto* conv = dnn::testing::addLayer(net, o.name, "conv", {"pooled"}, {o.name});
        dnn::testing::makeConv(conv, static_cast<int>(o.bias.size()), 3, 1, o.weights, o.bias);
    }
    return net.SerializeAsString();
}

// The configuration of the test network: hard suppression, all candidates.
inline nlohmann::json handTestConfig() {
    return nlohmann::json{
        {"model", "hands.dnn"},
        {"model_input_size", HAND_MODEL_INPUT},
        {"detection_threshold", 0.7},
        {"anchors_number", 1},
        {"shapes", {HAND_MODEL_GRID}},
        {"pose_thresholds", {0.5, 0.5, 0.5}},
        {"mean_pixel", {0, 0, 0}},
        {"nms", {{"eta", 0}, {"score_threshold", 0.5}, {"nms_threshold", 0.3}, {"top_cnt", -1}}},
        {"anchor_scales", {{{0.25}, {0.25}}}},
        {"cls_layers", {"cls"}},
        {"loc_layers", {"loc"}},
        {"dir_layers", {"dir"}},
        {"size_layers", {"size"}},
        {"joint_layers", {"joint"}},
        {"pose_layers", {"pose"}},
        {"objects", {"Hand"}},
    };
}

}  // namespace OE::ObjectDetector::Testing
