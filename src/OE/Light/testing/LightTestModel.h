#pragma once
// Light networks for light-system tests, written with the engine's test
// writer: "conv61" (3 channels) and "conv62" (1) are convolutions one column
// wide and 65 rows tall over the 128 x 128 input, giving 128 x 64 maps whose
// row y sees input row y through the kernel's first row alone.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dnn/tests/ModelWriter.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"

namespace OE::Light::Testing {

constexpr int INPUT_SIZE = 128;

struct LightModel {
    std::vector<float> diffuseBias{0.0f, 0.0f, 0.0f};  // conv61, per RGB channel
    float lightBias = 0.0f;                            // conv62
    float lightGain = 0.0f;                            // conv62 follows the input's first (red) channel
    bool halveRows = true;                             // false: outputs of the input's size
};

inline void makeColumnConv(protobuf_dnn::LayerParameter* layer, int outputs, int height,
                           const std::vector<float>& firstRowGains, const std::vector<float>& bias) {
    layer->set_num_output(static_cast<std::uint32_t>(outputs));
    layer->set_kernelsizex(1);
    layer->set_kernelsizey(static_cast<std::uint32_t>(height));
    std::vector<float> weights(static_cast<std::size_t>(outputs * 3 * height), 0.0f);
    for (int o = 0; o < outputs; ++o)
        for (int c = 0; c < 3; ++c)
            weights[static_cast<std::size_t>((o * 3 + c) * height)] =
                firstRowGains[static_cast<std::size_t>(o * 3 + c)];
    auto* w = layer->add_blobs();
    dnn::testing::setDims(w, outputs, 3, height, 1);
    dnn::testing::packHalves(w, weights);
    auto* b = layer->add_blobs();
    dnn::testing::setDims(b, 1, outputs, 1, 1);
    dnn::testing::packHalves(b, bias);
}

inline std::string lightModel(const LightModel& model) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, INPUT_SIZE, INPUT_SIZE);
    const int height = model.halveRows ? INPUT_SIZE / 2 + 1 : 1;
    auto* diffuse = dnn::testing::addLayer(net, "conv61", "conv", {"data"}, {"conv61"});
    makeColumnConv(diffuse, 3, height, std::vector<float>(9, 0.0f), model.diffuseBias);
    auto* light = dnn::testing::addLayer(net, "conv62", "conv", {"data"}, {"conv62"});
    makeColumnConv(light, 1, height, {model.lightGain, 0.0f, 0.0f}, {model.lightBias});
    return net.SerializeAsString();
}

inline std::shared_ptr<OE::Testing::MemoryFileFactory> lightFolder(const LightModel& model) {
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("light.dnn", lightModel(model));
    return files;
}

}  // namespace OE::Light::Testing
