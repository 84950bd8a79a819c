#pragma once
// Small effect networks written with the engine's test writer: one 1x1
// convolution from a picture input "image" to an output "out" (three
// channels unless asked) computing weight * channel + bias per channel, and optionally a second
// output "warp" (two channels: the first two input channels).

#include <string>
#include <vector>

#include "dnn/tests/ModelWriter.h"

namespace OE::NeuralEffect::Testing {

struct EffectNet {
    float weight = 1.0f;  // 1 identity, -1 with bias 255 inversion
    float bias = 0.0f;
    int inputChannels = 3;   // input channels past the output count are ignored
    int outputChannels = 3;  // output channels past the input count repeat channel 0
    bool warp = false;
    int width = 64;
    int height = 64;
};

inline std::string effectTestModel(const EffectNet& net) {
    protobuf_dnn::NetParameter model;
    dnn::testing::setInput(model, "image", 1, net.inputChannels, net.height, net.width);
    std::vector<float> weights(static_cast<size_t>(net.outputChannels * net.inputChannels), 0.0f);
    for (int c = 0; c < net.outputChannels; ++c)
        weights[static_cast<size_t>(c * net.inputChannels + (c < net.inputChannels ? c : 0))] = net.weight;
    auto* conv = dnn::testing::addLayer(model, "out", "conv", {"image"}, {"out"});
    dnn::testing::makeConv(conv, net.outputChannels, net.inputChannels, 1, weights,
                           std::vector<float>(static_cast<size_t>(net.outputChannels), net.bias));
    if (net.warp) {
        std::vector<float> warpWeights(static_cast<size_t>(2 * net.inputChannels), 0.0f);
        warpWeights[0] = 1.0f;
        warpWeights[static_cast<size_t>(net.inputChannels + 1)] = 1.0f;
        auto* warp = dnn::testing::addLayer(model, "warp", "conv", {"image"}, {"warp"});
        dnn::testing::makeConv(warp, 2, net.inputChannels, 1, warpWeights, {0.0f, 0.0f});
    }
    return model.SerializeAsString();
}

}  // namespace OE::NeuralEffect::Testing
