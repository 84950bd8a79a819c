/*
 * Turns one hand network's outputs into a single object. The score pairs give the confidence and
 * each heatmap gives one landmark. The first landmark is then the anchor at which the box,
 * direction and event grids are read, so the heatmaps must be parsed before those heads. Track in
 * the base class calls the parser with outputs already in channel-last float layout, both for the
 * set-up warm-up and for each frame. A heatmap buffer is kept between calls to save allocations,
 * so one tracker must not parse on two threads at once.
 */
#include "src/OE/ObjectTracker2D/Tracker/HandTracker.h"

#include <cmath>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "src/OE/ObjectTracker2D/Core/BoxGeometry.h"

namespace OE::ObjectTracker2D {

namespace {

float* values(const ZavaVid::Tensor& tensor) { return reinterpret_cast<float*>(tensor.GetData()); }

// Guards the fixed indexing done by the caller. The grid lookup returns an empty cell for a tensor
// without data, so that case also ends in this exception, unless nothing was needed.
std::vector<float> cellAt(const ZavaVid::Tensor& tensor, const cv::Point2f& point, std::size_t needed,
                          const char* what) {
    std::vector<float> cell = NeuralTrackerBase::getPredictionFromGrid(tensor, point);
    if (cell.size() < needed)
        throw std::runtime_error(std::string("[HandTracker/ParsePrediction] ") + what + " cell holds " +
                                 std::to_string(cell.size()) + " values, " + std::to_string(needed) + " needed");
    return cell;
}

}  // namespace

// Only sizes that follow from the configuration are given here: 16 classification outputs, for
// example, need 32 values. The heads listed with 0 have their sizes tested in ParsePrediction, and
// the event and segmentation heads are left out when their names are empty.
std::vector<OutputNeed> HandTracker::RequiredOutputs() const {
    std::vector<OutputNeed> needs{
        {config->classification_head, static_cast<std::size_t>(std::max(0, config->classification_output_count)) * 2},
        {config->landmark_head, 0},
        {config->localization_head, 0},
        {config->direction_head, 0}};
    if (!config->event_head.empty())
        needs.push_back({config->event_head, 0});
    if (!config->segmentation_head.empty())
        needs.push_back(
            {config->segmentation_head, static_cast<std::size_t>(std::max(0, config->segmentation_output_width)) *
                                            static_cast<std::size_t>(std::max(0, config->segmentation_output_height))});
    return needs;
}

std::shared_ptr<Object> HandTracker::ParsePrediction(ZavaVid::TensorMap& outputs) {
    const ZavaVid::Tensor& scores = outputs.at(config->classification_head);
    const ZavaVid::Tensor& heatmaps = outputs.at(config->landmark_head);
    const std::vector<std::string>& labels = config->landmark_labels;
    float confidence = 0.0f;
    float* pairs = values(scores);
    for (int i = 0; i < config->classification_output_count; ++i) {
        // The softmax overwrites the score tensor itself, so the scores can be turned into
        // probabilities only once per prediction. The second value of each pair is the one that
        // counts.
        InplaceSoftmax(pairs + 2 * i, 2);
        confidence = std::max(confidence, pairs[2 * i + 1]);
    }
    const ZavaVid::TensorShape& shape = heatmaps.GetShape();
    // A tensor without data counts as zero channels, which keeps the landmark loop from touching
    // its pointer.
    const int W = shape.width, H = shape.height, C = heatmaps.GetData() ? shape.channels : 0;
    // Fewer heatmaps than labels are accepted, and heatmap n takes label n. More heatmaps would
    // index past the label list.
    if (labels.empty() || static_cast<std::size_t>(std::max(C, 0)) > labels.size())
        throw std::runtime_error("[HandTracker/ParsePrediction] " + std::to_string(C) + " heatmaps for " +
                                 std::to_string(labels.size()) + " landmark labels");
    const auto cells = static_cast<std::size_t>(std::max(W, 0)) * static_cast<std::size_t>(std::max(H, 0));
    if (heatmapBuffer.size() != cells)
        heatmapBuffer.resize(cells);
    auto object = std::make_shared<Object>();
    object->confidence = confidence;
    const float* heat = values(heatmaps);
    for (int n = 0; n < C && cells > 0; ++n) {
        // Channels are interleaved, so heatmap n has to be gathered into its own buffer before the
        // softmax. With 21 channels, cell 3 of heatmap 2 is at 3 * 21 + 2 = 65.
        for (std::size_t k = 0; k < cells; ++k)
            heatmapBuffer[k] = heat[k * static_cast<std::size_t>(C) + static_cast<std::size_t>(n)];
        InplaceSoftmax(heatmapBuffer.data(), static_cast<int>(cells));
        float x = 0.0f, y = 0.0f;
        // The landmark is the probability-weighted mean position, counting cells from 1. With W =
        // 4, all the mass in column index 1 gives x = 2 / 4 = 0.5.
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                const float p = heatmapBuffer[static_cast<std::size_t>(r * W + c)];
                x += p * static_cast<float>(c + 1) / static_cast<float>(W);
                y += p * static_cast<float>(r + 1) / static_cast<float>(H);
            }
        // Needs the finished mean, hence the second pass. It sums the mean absolute distances in x
        // and y, and half of that is stored. With one row, W = 4 and the mass split between column
        // indexes 0 and 2, x is 0.5, the spread 0.25 and the stored value 0.125.
        float spread = 0.0f;
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c) {
                const float p = heatmapBuffer[static_cast<std::size_t>(r * W + c)];
                spread += p * (std::fabs(static_cast<float>(c + 1) / static_cast<float>(W) - x) +
                               std::fabs(static_cast<float>(r + 1) / static_cast<float>(H) - y));
            }
        object->landmarks[labels[static_cast<std::size_t>(n)]] = {x, y, spread * 0.5f, true};
    }
    const Object::Landmark& anchorLandmark = object->landmarks[labels.front()];
    const cv::Point2f anchor(anchorLandmark.x, anchorLandmark.y);
    // The cell supplies only width and height, because the anchor is the box centre.
    const std::vector<float> box = cellAt(outputs.at(config->localization_head), anchor, 2, "box");
    const std::vector<float> direction =
        cellAt(outputs.at(config->direction_head), anchor, 3 * config->direction_labels.size(), "direction");
    if (!config->event_head.empty()) {
        std::vector<float> events = getPredictionFromGrid(outputs.at(config->event_head), anchor);
        for (float& e : events)
            e = 1.0f / (1.0f + std::exp(-e));
        // The count must match exactly, since event j is stored under label j. An empty cell fails
        // here too, unless there are no event labels.
        if (events.size() != config->event_labels.size())
            throw std::logic_error("The network produces inappropriate number of events");
        for (std::size_t j = 0; j < events.size(); ++j)
            object->events[config->event_labels[j]] = {events[j], false, false, false};
    }
    // Moves from centre to top-left corner: an anchor at (0.5, 0.5) with a 0.2 by 0.4 box starts
    // at (0.4, 0.3).
    object->boundingBox = {anchor.x - 0.5f * box[0], anchor.y - 0.5f * box[1], box[0], box[1]};
    for (std::size_t k = 0; k < config->direction_labels.size(); ++k) {
        const double dx = direction[3 * k], dy = direction[3 * k + 1], dz = direction[3 * k + 2];
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        object->directions[config->direction_labels[k]] = {
            static_cast<float>(dx / length), static_cast<float>(dy / length), static_cast<float>(dz / length)};
    }
    if (!config->segmentation_head.empty()) {
        const ZavaVid::Tensor& segmentation = outputs.at(config->segmentation_head);
        const int rows = config->segmentation_output_height, cols = config->segmentation_output_width;
        // The view below wraps the tensor's memory without copying or checking it, so the size
        // must be proved first.
        if (ElementCount(segmentation) < static_cast<std::size_t>(std::max(rows, 0)) * std::max(cols, 0))
            throw std::runtime_error("[HandTracker/ParsePrediction] segmentation output smaller than its image");
        const cv::Mat view(rows, cols, CV_32FC1, values(segmentation));
        // The conversion allocates the mask's own pixels, so the object does not depend on the
        // tensor afterwards. A value of 1.0 becomes 255, and results outside 0 to 255 are
        // saturated.
        view.convertTo(object->mask, CV_8UC1, 255.0);
    }
    return object;
}

}  // namespace OE::ObjectTracker2D
