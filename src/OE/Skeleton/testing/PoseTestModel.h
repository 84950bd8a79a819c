#pragma once
// A heat-map network and its "dot_config.json" for body keypoint tests,
// written with the engine's test writer.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "dnn/tests/ModelWriter.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"

namespace OE::Skeleton::Testing {

// Three joints from a 1 × 1 convolution: joint 0's heat map is the blue
// channel, joint 1's green, joint 2's red, each value / 255 − 0.5. With
// `halve` a 2 × 2 pooling makes the maps smaller than the input.
inline std::string heatMapModel(int height, int width, bool halve = false) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, height, width);
    std::string source = "data";
    if (halve) {
        auto* pool = dnn::testing::addLayer(net, "half", "pool", {"data"}, {"half"});
        pool->set_pool(protobuf_dnn::LayerParameter::AVE);
        pool->set_kernelsize(2);
        pool->set_stride(2);
        source = "half";
    }
    auto* conv = dnn::testing::addLayer(net, "maps", "conv", {source}, {"maps"});
    dnn::testing::makeConv(conv, 3, 3, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0});
    return net.SerializeAsString();
}

inline nlohmann::json dotConfig() {
    return {{"model_filename", "pose.dnn"},
            {"darido_outputs", {"maps"}},
            {"num_joints", 3},
            {"resize_dim", {16, 16}},
            {"enable_tracker", true},
            {"min_score", 0.2},
            {"joint_names", {"wrist", "elbow", "nose"}},
            {"REF_HEIGHT", 16},
            {"min_elements_estimate_scale", 1},
            {"min_estimate_scale", 2},
            {"center_joint_ids", {0, 1}},
            {"scale_triples", {{0, 1, 1.0}}},
            {"devicespecificparams", {{"ios", {{"high-end", {{"intervals_ms", 100}}}}}}}};
}

inline std::shared_ptr<OE::Testing::MemoryFileFactory> folder(const nlohmann::json& config, bool halve = false) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("dot_config.json", config.dump());
    const int h = config.contains("resize_dim") ? config["resize_dim"][0].get<int>() : 16;
    const int w = config.contains("resize_dim") ? config["resize_dim"][1].get<int>() : 16;
    files->Add("pose.dnn", heatMapModel(h, w, halve));
    return files;
}

}  // namespace OE::Skeleton::Testing
