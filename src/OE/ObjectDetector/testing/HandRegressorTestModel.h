#pragma once
// Small hand tracking networks written with the engine's test writer: the
// RGB input (optionally averaged to one value per channel) feeds one 1 × 1
// convolution per output, each output channel a weighted sum of R, G and B
// plus a bias, so that every output is a known function of the crop's colour.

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

}  // namespace OE::ObjectDetector::Testing
