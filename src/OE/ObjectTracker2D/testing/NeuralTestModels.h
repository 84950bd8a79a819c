#pragma once
// Small engine models with hand-set weights for the tracker's tests, written
// with the engine's test writer. Both expect mean 0 and scale 1/255, so the
// network sees red as 0..1.
// - Detector: each 8x8 cell's mean red m scores class 1 with 8m - 4 against a
//   background of 0 ("scores"), box offsets 0 ("boxes"); hand heads "lr"
//   (constant scores) and "dir" (constant direction).
// - Tracker on a side x side crop: box centre offsets are the red-weighted
//   mean position for a dot of `dotArea` red pixels ("loc"), its size is
//   fixed; scores "cls" (0, 2.1972) give confidence 0.9; "dir" (0, -1, 0);
//   "lm" one zero.
// - Lifter: a fixed linear map of the landmark window.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "dnn/tests/ModelWriter.h"

namespace OE::ObjectTracker2D::Fixtures {

inline void constantConv(protobuf_dnn::LayerParameter* layer, int outputs, int channels,
                         const std::vector<float>& bias) {
    dnn::testing::makeConv(layer, outputs, channels, 1,
                           std::vector<float>(static_cast<size_t>(outputs * channels), 0.0f), bias);
}

inline std::string detectorModel(int width, int height, std::vector<float> lr = {0.8f, 0.2f},
                                 std::vector<float> direction = {3.0f, 0.0f, 4.0f}) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, height, width);
    auto* pool = dnn::testing::addLayer(net, "pooled", "pool", {"data"}, {"pooled"});
    pool->set_kernelsize(8);
    pool->set_stride(8);
    pool->set_pool(protobuf_dnn::LayerParameter::AVE);
    auto* scores = dnn::testing::addLayer(net, "scores", "conv", {"pooled"}, {"scores"});
    dnn::testing::makeConv(scores, 2, 3, 1, {0, 0, 0, 8, 0, 0}, {0.0f, -4.0f});
    constantConv(dnn::testing::addLayer(net, "boxes", "conv", {"pooled"}, {"boxes"}), 4, 3, {0, 0, 0, 0});
    constantConv(dnn::testing::addLayer(net, "lr", "conv", {"pooled"}, {"lr"}), 2, 3, lr);
    constantConv(dnn::testing::addLayer(net, "dir", "conv", {"pooled"}, {"dir"}), 3, 3, direction);
    return net.SerializeAsString();
}

// A whole-frame classifier: its output "count" holds `values` (one per label) whatever
// the picture.
inline std::string classifierModel(int width, int height, const std::vector<float>& values) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, height, width);
    auto* pool = dnn::testing::addLayer(net, "pooled", "pool", {"data"}, {"pooled"});
    pool->set_pool(protobuf_dnn::LayerParameter::GLOBAL);
    constantConv(dnn::testing::addLayer(net, "count", "conv", {"pooled"}, {"count"}), static_cast<int>(values.size()),
                 3, values);
    return net.SerializeAsString();
}

inline void addFullyConnected(protobuf_dnn::NetParameter& net, const std::string& name, int inputs,
                              const std::vector<std::vector<float>>& weights, const std::vector<float>& bias) {
    auto* fc = dnn::testing::addLayer(net, name, "innerproduct", {"data"}, {name});
    fc->set_num_output(static_cast<std::uint32_t>(bias.size()));
    auto* w = fc->add_blobs();
    dnn::testing::setDims(w, static_cast<int>(bias.size()), 1, 1, inputs);
    std::vector<float> flat;
    for (std::size_t o = 0; o < bias.size(); ++o) {
        if (o < weights.size())
            flat.insert(flat.end(), weights[o].begin(), weights[o].end());
        else
            flat.insert(flat.end(), static_cast<size_t>(inputs), 0.0f);
    }
    dnn::testing::packHalves(w, flat);
    auto* b = fc->add_blobs();
    dnn::testing::setDims(b, 1, static_cast<int>(bias.size()), 1, 1);
    dnn::testing::packHalves(b, bias);
}

// With `scoreFromRed` the object score follows the crop's red mass instead of staying at
// 0.9: 0.9 with the whole dot in the crop, 0.1 with no red, so the tracker lets go of a
// dot that is gone.
inline std::string trackerModel(int side, float dotArea, float boxSide, bool scoreFromRed = false) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, side, side);
    const int inputs = 3 * side * side;
    // Weights in channel, row, column order; only the red plane counts.
    std::vector<float> wx(static_cast<size_t>(inputs), 0.0f), wy(static_cast<size_t>(inputs), 0.0f);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            wx[static_cast<size_t>(r * side + c)] = ((c + 0.5f) / side - 0.5f) / dotArea;
            wy[static_cast<size_t>(r * side + c)] = ((r + 0.5f) / side - 0.5f) / dotArea;
        }
    if (scoreFromRed) {
        std::vector<float> red(static_cast<size_t>(inputs), 0.0f);
        for (int i = 0; i < side * side; ++i)
            red[static_cast<size_t>(i)] = 2.0f * 2.1972f / dotArea;
        addFullyConnected(net, "cls", inputs, {std::vector<float>(static_cast<size_t>(inputs), 0.0f), red},
                          {0.0f, -2.1972f});
    } else {
        addFullyConnected(net, "cls", inputs, {}, {0.0f, 2.1972f});
    }
    addFullyConnected(net, "loc", inputs, {wx, wy}, {0.0f, 0.0f, boxSide, boxSide});
    addFullyConnected(net, "dir", inputs, {}, {0.0f, -1.0f, 0.0f});
    addFullyConnected(net, "lm", inputs, {}, {0.0f, 0.0f});
    return net.SerializeAsString();
}

// A hand heatmap tracker on side x side crops: one heatmap "heat" per 8x8
// cell of 40 x (mean red), so a red cell takes the landmark; box "box"
// (0.25, 0.25), direction "dir" (0, -1, 0), scores "cls" (0, 2.1972) in every
// cell, one event "event" of 0 (sigmoid 0.5) and a mask "seg" of the cells' red.
inline std::string handTrackerModel(int side) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, side, side);
    auto* pool = dnn::testing::addLayer(net, "pooled", "pool", {"data"}, {"pooled"});
    pool->set_kernelsize(8);
    pool->set_stride(8);
    pool->set_pool(protobuf_dnn::LayerParameter::AVE);
    dnn::testing::makeConv(dnn::testing::addLayer(net, "heat", "conv", {"pooled"}, {"heat"}), 1, 3, 1, {40, 0, 0}, {0});
    constantConv(dnn::testing::addLayer(net, "box", "conv", {"pooled"}, {"box"}), 2, 3, {0.25f, 0.25f});
    constantConv(dnn::testing::addLayer(net, "dir", "conv", {"pooled"}, {"dir"}), 3, 3, {0, -1, 0});
    constantConv(dnn::testing::addLayer(net, "cls", "conv", {"pooled"}, {"cls"}), 2, 3, {0, 2.1972f});
    constantConv(dnn::testing::addLayer(net, "event", "conv", {"pooled"}, {"event"}), 1, 3, {0});
    dnn::testing::makeConv(dnn::testing::addLayer(net, "seg", "conv", {"pooled"}, {"seg"}), 1, 3, 1, {1, 0, 0}, {0});
    return net.SerializeAsString();
}

// An SSD network on a BGR input (mean 104, 117, 123, no scale) pooled to one
// cell: two fixed priors (0.1, 0.1, 0.5, 0.5) and (0.55, 0.55, 0.95, 0.95)
// with variances (0.1, 0.1, 0.2, 0.2) and zero offsets, so boxes are the
// priors. Prior 0 scores class `scoringClass` with blue / 256 (the background
// with the rest); prior 1 scores class 1 with `prior1Score`.
inline std::string ssdModel(int classes = 2, int scoringClass = 1, float prior1Score = 0.3f) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, 224, 224);
    auto* pool = dnn::testing::addLayer(net, "pooled", "pool", {"data"}, {"pooled"});
    pool->set_pool(protobuf_dnn::LayerParameter::GLOBAL);
    constantConv(dnn::testing::addLayer(net, "mbox_priorbox", "conv", {"pooled"}, {"mbox_priorbox"}), 16, 3,
                 {0.1f, 0.1f, 0.5f, 0.5f, 0.55f, 0.55f, 0.95f, 0.95f, 0.1f, 0.1f, 0.2f, 0.2f, 0.1f, 0.1f, 0.2f, 0.2f});
    constantConv(dnn::testing::addLayer(net, "mbox_loc", "conv", {"pooled"}, {"mbox_loc"}), 8, 3,
                 std::vector<float>(8, 0.0f));
    std::vector<float> weights(static_cast<size_t>(2 * classes * 3), 0.0f),
        bias(static_cast<size_t>(2 * classes), 0.0f);
    weights[static_cast<size_t>(scoringClass * 3)] = 1.0f / 256;
    bias[static_cast<size_t>(scoringClass)] = 104.0f / 256;
    weights[0] = -1.0f / 256;
    bias[0] = 1.0f - 104.0f / 256;
    bias[static_cast<size_t>(classes)] = 1.0f - prior1Score;
    bias[static_cast<size_t>(classes + 1)] = prior1Score;
    dnn::testing::makeConv(dnn::testing::addLayer(net, "mbox_conf_softmax", "conv", {"pooled"}, {"mbox_conf_softmax"}),
                           2 * classes, 3, 1, weights, bias);
    return net.SerializeAsString();
}

// A lifter as a fixed linear map "out" of its (channels, window) input, the
// weights of output o indexed channel * window + time row.
inline std::string lifterModel(int channels, int window, const std::vector<std::vector<float>>& weights,
                               const std::vector<float>& bias) {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, channels, window, 1);
    addFullyConnected(net, "out", channels * window, weights, bias);
    return net.SerializeAsString();
}

// Black RGBA frame with a red square of `size` pixels centred at (x, y).
inline cv::Mat redDotFrame(int width, int height, float x, float y, int size) {
    cv::Mat frame(height, width, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    const int left = static_cast<int>(std::lround(x - size / 2.0f));
    const int top = static_cast<int>(std::lround(y - size / 2.0f));
    cv::rectangle(frame, cv::Rect(left, top, size, size), cv::Scalar(255, 0, 0, 255), cv::FILLED);
    return frame;
}

}  // namespace OE::ObjectTracker2D::Fixtures
