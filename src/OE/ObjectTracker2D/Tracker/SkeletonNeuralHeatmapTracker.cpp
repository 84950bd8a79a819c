/*
 * Finds each landmark as the peak of its heatmap inside a centred window the size of the network
 * input, optionally refined to a weighted centre of mass. Setup copies the refinement settings
 * before it calls the base, whose warm-up already runs the parser. Confidence, box and mask are
 * added only when their heads are named, and the box is read at the first landmark, so it must
 * follow the landmark loop. A wrong channel count gives no object, while sizes that do not fit
 * throw and so fail the set-up.
 */
#include "src/OE/ObjectTracker2D/Tracker/SkeletonNeuralHeatmapTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Core/BoxGeometry.h"

namespace OE::ObjectTracker2D {

namespace {

// Log readers know this line by its source and number.
constexpr std::uint32_t WRONG_SHAPE_LOG_LINE = 30;

float* values(const ZavaVid::Tensor& tensor) { return reinterpret_cast<float*>(tensor.GetData()); }

int channelsOf(const ZavaVid::Tensor& tensor) { return tensor.GetData() ? tensor.GetShape().channels : 0; }

}  // namespace

bool SkeletonNeuralHeatmapTracker::Setup(const std::shared_ptr<FileFactory>& files,
                                         std::shared_ptr<ITrackerSetupParameters> params) {
    // The settings must be in place before the warm-up parse.
    if (auto neural = std::dynamic_pointer_cast<NeuralTrackerSetupParameters>(params))
        if (auto c = std::dynamic_pointer_cast<NeuralBasedTrackerConfig>(neural->config)) {
            // These are copies: changing the configuration after set-up does not reach them.
            useCenterOfMass = c->use_center_of_mass;
            maxCenterOfMassStd = c->max_center_of_mass_std;
            centerOfMassPower = c->center_of_mass_power;
        }
    return NeuralTrackerBase::Setup(files, std::move(params));
}

// Only the landmark head is always needed. The box head is listed without a size because its cell
// is checked while parsing.
std::vector<OutputNeed> SkeletonNeuralHeatmapTracker::RequiredOutputs() const {
    std::vector<OutputNeed> needs{{config->landmark_head, 0}};
    if (!config->classification_head.empty())
        needs.push_back({config->classification_head,
                         static_cast<std::size_t>(std::max(0, config->classification_output_count)) * 2});
    if (!config->localization_head.empty())
        needs.push_back({config->localization_head, 0});
    if (!config->segmentation_head.empty())
        needs.push_back(
            {config->segmentation_head, static_cast<std::size_t>(std::max(0, config->segmentation_output_width)) *
                                            static_cast<std::size_t>(std::max(0, config->segmentation_output_height))});
    return needs;
}

std::shared_ptr<Object> SkeletonNeuralHeatmapTracker::ParsePrediction(ZavaVid::TensorMap& outputs) {
    const ZavaVid::Tensor& heatmaps = outputs.at(config->landmark_head);
    const int C = channelsOf(heatmaps);
    const std::vector<std::string>& labels = config->landmark_labels;
    // The box is read at the first landmark: without a label there is no anchor for it.
    const bool noBoxAnchor = labels.empty() && !config->localization_head.empty();
    // There must be one more heatmap than labels, so 16 labels need 17 channels. The loop below
    // runs over labels and never reads the last channel.
    if (labels.size() + 1 != static_cast<std::size_t>(std::max(C, 0)) || noBoxAnchor) {
        OT2D_LOG_AT(WRONG_SHAPE_LOG_LINE, LogLevel::ERROR, "Heatmap wrong shape");
        return nullptr;
    }
    const int W = heatmaps.GetShape().width, H = heatmaps.GetShape().height;
    const int iw = config->image_width, ih = config->image_height;
    // A window larger than the heatmap would make the offsets below negative and the reads run out
    // of bounds.
    if (iw <= 0 || ih <= 0 || iw > W || ih > H)
        throw std::runtime_error("[SkeletonNeuralHeatmapTracker/ParsePrediction] heatmap " + std::to_string(W) + "x" +
                                 std::to_string(H) + " is smaller than the input window " + std::to_string(iw) + "x" +
                                 std::to_string(ih));
    // Centres the window: a heatmap 140 high with an input 128 high starts at row 6. An odd
    // difference is rounded down, so 141 also gives 6.
    const int top = (H - ih) / 2, left = (W - iw) / 2;
    const float* heat = values(heatmaps);
    auto object = std::make_shared<Object>();
    for (std::size_t n = 0; n < labels.size(); ++n) {
        // Takes window coordinates and adds the margins, so the rows and columns used below are
        // relative to the input window.
        const auto at = [&](int r, int c) {
            return heat[(static_cast<std::size_t>(r + top) * W + static_cast<std::size_t>(c + left)) * C + n];
        };
        float peak = at(0, 0);
        int peakRow = 0, peakColumn = 0;
        float sw = 0, scw = 0, srw = 0, sc2w = 0, sr2w = 0;
        for (int r = 0; r < ih; ++r)
            for (int c = 0; c < iw; ++c) {
                const float v = at(r, c);
                // The strict comparison keeps the first of several equal peaks in row order.
                if (v > peak) {
                    peak = v;
                    peakRow = r;
                    peakColumn = c;
                }
                if (useCenterOfMass) {
                    // The power sets how strongly high scores dominate: with 2, a score of 0.8
                    // weighs 16 times as much as one of 0.2.
                    const float w = std::pow(v, centerOfMassPower);
                    sw += w;
                    scw += static_cast<float>(c) * w;
                    srw += static_cast<float>(r) * w;
                    // The square sums are computed in double but stored back as float, so each
                    // step is rounded.
                    sc2w = static_cast<float>(sc2w + static_cast<double>(c) * c * w);
                    sr2w = static_cast<float>(sr2w + static_cast<double>(r) * r * w);
                }
            }
        // Uses the middle of the peak cell: column 63 of 128 gives 63.5 / 128, about 0.496.
        auto x = static_cast<float>((peakColumn + 0.5) / iw);
        auto y = static_cast<float>((peakRow + 0.5) / ih);
        if (useCenterOfMass) {
            const float mc = scw / sw;
            // Mean of squares minus square of the mean, in cells. Equal weights at columns 2 and 4
            // give a mean of 3, a variance of 10 - 9 = 1 and a deviation of 1.
            const double sc = std::sqrt(static_cast<double>(sc2w / sw) - static_cast<double>(mc) * mc);
            // The centre of mass replaces the peak only when the deviation is below the limit in
            // both axes, so a widely spread or two-peaked map keeps its peak. A limit of 0 never
            // allows the replacement. If the weights sum to zero the deviation is NaN, the
            // comparison is false and the peak stays as well.
            if (maxCenterOfMassStd > sc) {
                const float mr = srw / sw;
                const double sr = std::sqrt(static_cast<double>(sr2w / sw) - static_cast<double>(mr) * mr);
                if (maxCenterOfMassStd > sr) {
                    x = mc / static_cast<float>(iw);
                    y = mr / static_cast<float>(ih);
                }
            }
        }
        // The third value is the raw peak score, not a spread as in the other heatmap parsers. A
        // landmark below the minimum score is still stored, with its flag false; a peak equal to
        // the minimum passes.
        object->landmarks[labels[n]] = {x, y, peak, peak >= config->min_landmark_score};
    }
    // Without this head the object keeps its initial confidence. With it, the softmax overwrites
    // the score tensor.
    if (!config->classification_head.empty()) {
        float* pairs = values(outputs.at(config->classification_head));
        float confidence = 0.0f;
        for (int i = 0; i < config->classification_output_count; ++i) {
            InplaceSoftmax(pairs + 2 * i, 2);
            confidence = std::max(confidence, pairs[2 * i + 1]);
        }
        object->confidence = confidence;
    }
    if (!config->localization_head.empty()) {
        // The label check at the top guarantees that this entry exists. The anchor is used even if
        // its score is below the minimum.
        const Object::Landmark& anchor = object->landmarks.at(labels.front());
        const std::vector<float> box =
            getPredictionFromGrid(outputs.at(config->localization_head), {anchor.x, anchor.y});
        // Also catches the empty cell returned for a tensor without data.
        if (box.size() < 2)
            throw std::runtime_error(
                "[SkeletonNeuralHeatmapTracker/ParsePrediction] box cell holds fewer than 2 values");
        object->boundingBox = {anchor.x - 0.5f * box[0], anchor.y - 0.5f * box[1], box[0], box[1]};
    }
    if (!config->segmentation_head.empty()) {
        const ZavaVid::Tensor& segmentation = outputs.at(config->segmentation_head);
        const int rows = config->segmentation_output_height, cols = config->segmentation_output_width;
        // The matrix below only wraps the tensor's memory, so too few values would mean reading
        // past its end.
        if (ElementCount(segmentation) < static_cast<std::size_t>(std::max(rows, 0)) * std::max(cols, 0))
            throw std::runtime_error("[SkeletonNeuralHeatmapTracker/ParsePrediction] segmentation output too small");
        const cv::Mat view(rows, cols, CV_32FC1, values(segmentation));
        // Writes into pixels owned by the mask, scaled so that 1.0 becomes 255.
        view.convertTo(object->mask, CV_8UC1, 255.0);
    }
    return object;
}

}  // namespace OE::ObjectTracker2D
