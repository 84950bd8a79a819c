/*
 * Reads a confidence and one landmark per heatmap, and leaves the object's box and directions
 * unset. Each heatmap is turned into a softmax distribution inside the output tensor itself, in
 * two passes: one finds the channel maxima, the next takes exponentials and sums them. The mean
 * position and spread are then computed from those values, so the passes cannot be reordered or
 * repeated on the same outputs.
 */
#include "src/OE/ObjectTracker2D/Tracker/PetNeuralHeatmapTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"

namespace OE::ObjectTracker2D {

namespace {

// Log readers know this line by its source and number.
constexpr std::uint32_t WRONG_SHAPE_LOG_LINE = 20;

float* values(const ZavaVid::Tensor& tensor) { return reinterpret_cast<float*>(tensor.GetData()); }

// Checks the data pointer first, so a tensor without data counts as having no heatmaps.
int channelsOf(const ZavaVid::Tensor& tensor) { return tensor.GetData() ? tensor.GetShape().channels : 0; }

}  // namespace

// Replaces the base list because the box and direction heads are not read here. The heatmap size
// is left at 0, as the parser works from the tensor's own shape.
std::vector<OutputNeed> PetNeuralHeatmapTracker::RequiredOutputs() const {
    return {
        {config->classification_head, static_cast<std::size_t>(std::max(0, config->classification_output_count)) * 2},
        {config->landmark_head, 0}};
}

std::shared_ptr<Object> PetNeuralHeatmapTracker::ParsePrediction(ZavaVid::TensorMap& outputs) {
    const ZavaVid::Tensor& scores = outputs.at(config->classification_head);
    const ZavaVid::Tensor& heatmaps = outputs.at(config->landmark_head);
    const int C = channelsOf(heatmaps);
    // The first label has no heatmap: 4 heatmaps need 5 labels, and heatmap n fills label n + 1. A
    // mismatch returns no object rather than throwing, so the warm-up does not fail on it.
    if (config->landmark_labels.size() != static_cast<std::size_t>(C) + 1) {
        OT2D_LOG_AT(WRONG_SHAPE_LOG_LINE, LogLevel::ERROR, "Heatmap wrong shape");
        return nullptr;
    }
    const float* pairs = values(scores);
    float confidence = 0.0f;
    for (int i = 0; i < config->classification_output_count; ++i) {
        const float a = pairs[2 * i], b = pairs[2 * i + 1];
        const float p = std::exp(b) / (std::exp(a) + std::exp(b));
        if (p > confidence)
            confidence = p;
    }
    const int W = heatmaps.GetShape().width, H = heatmaps.GetShape().height;
    float* heat = values(heatmaps);
    const auto cells = static_cast<std::size_t>(std::max(W, 0)) * static_cast<std::size_t>(std::max(H, 0));
    // Each channel's maximum is subtracted first: the positions are the same,
    // and large scores no longer overflow to infinity.
    std::vector<float> maxima(static_cast<std::size_t>(C), -std::numeric_limits<float>::infinity());
    // Channels are interleaved, so k modulo C is the channel of value k, and one sweep serves all
    // the heatmaps.
    for (std::size_t k = 0; k < cells * static_cast<std::size_t>(C); ++k)
        maxima[k % static_cast<std::size_t>(C)] = std::max(maxima[k % static_cast<std::size_t>(C)], heat[k]);
    std::vector<float> sums(static_cast<std::size_t>(C), 0.0f);
    for (std::size_t k = 0; k < cells * static_cast<std::size_t>(C); ++k) {
        // The largest score becomes exp(0) = 1, so for finite scores the sum is at least 1 and can
        // be divided by. Scores 100 and 99 turn into 1 and about 0.37.
        heat[k] = std::exp(heat[k] - maxima[k % static_cast<std::size_t>(C)]);
        sums[k % static_cast<std::size_t>(C)] += heat[k];
    }
    auto object = std::make_shared<Object>();
    object->confidence = confidence;
    for (int n = 0; n < C; ++n) {
        // Divides on reading, which gives the probability of a cell without another pass over the
        // tensor.
        const auto at = [&](int r, int c) {
            return heat[(static_cast<std::size_t>(r) * W + c) * C + n] / sums[static_cast<std::size_t>(n)];
        };
        // Weighted mean of cell positions counted from 1, so the last column stands for x = 1.
        float x = 0.0f, y = 0.0f;
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                x += at(r, c) * static_cast<float>(c + 1) / static_cast<float>(W);
                y += at(r, c) * static_cast<float>(r + 1) / static_cast<float>(H);
            }
        // Mean absolute distance from the position just found, x and y added together; half of it
        // is stored with the landmark.
        float spread = 0.0f;
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
                spread += at(r, c) * (std::fabs(static_cast<float>(c + 1) / static_cast<float>(W) - x) +
                                      std::fabs(static_cast<float>(r + 1) / static_cast<float>(H) - y));
        object->landmarks[config->landmark_labels[static_cast<std::size_t>(n) + 1]] = {x, y, spread * 0.5f, true};
    }
    return object;
}

}  // namespace OE::ObjectTracker2D
