#pragma once
// A small segmentation network written with the engine's test writer: one
// 1x1 convolution with pad 4 from a mean-subtracted BGR picture (mean 127)
// to four class scores, so crop point (4, 4) lines the output up with the
// input. Class 0 scores 0.3 everywhere; class c (1, 2, 3) scores the
// picture's channel c - 1 (blue, green, red) divided by 256. Black paints
// class 0, a colour of blue, green or red above 77 paints class 1, 2 or 3,
// and the soft mask of class c is channel c - 1 times 255 / 256.

#include <string>
#include <vector>

#include "dnn/tests/ModelWriter.h"

namespace seg::testing {

constexpr int TEST_MODEL_CLASSES = 4;
constexpr float TEST_MODEL_BACKGROUND_SCORE = 0.3f;

// `extraChannels` further inputs (previous masks, 0 to 1) add their value to
// class 1's score with weight 1.
inline std::string segmentationTestModel(const std::string& input = "image", const std::string& output = "prob",
                                         int extraChannels = 0) {
    protobuf_dnn::NetParameter net;
    const int channels = 3 + extraChannels;
    dnn::testing::setInput(net, input, 1, channels, 128, 224);
    auto* conv = dnn::testing::addLayer(net, output, "conv", {input}, {output});
    std::vector<float> weights(static_cast<size_t>(TEST_MODEL_CLASSES * channels), 0.0f);
    for (int c = 1; c < TEST_MODEL_CLASSES; ++c)
        weights[static_cast<size_t>(c * channels + (c - 1))] = 1.0f / 256.0f;
    for (int e = 0; e < extraChannels; ++e)
        weights[static_cast<size_t>(1 * channels + 3 + e)] = 1.0f;
    const float centre = 127.0f / 256.0f;
    dnn::testing::makeConv(conv, TEST_MODEL_CLASSES, channels, 1, weights,
                           {TEST_MODEL_BACKGROUND_SCORE, centre, centre, centre});
    conv->set_pad(4);
    return net.SerializeAsString();
}

}  // namespace seg::testing
