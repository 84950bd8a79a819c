/*
 * Does the box and score arithmetic around detections as free functions that keep no state between
 * calls. ApplyNMS joins several of them: it copies confidences and boxes out of the objects, has
 * GetTopKScoreObjectIndexes filter and rank them, then repeatedly keeps the best candidate and
 * drops or decays the others by their IntersectionOverUnion with it. Indexes into the caller's
 * vector travel through that loop, so the vector is replaced only at the end.
 */
#include "src/OE/ObjectTracker2D/Core/BoxGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace OE::ObjectTracker2D {

namespace {
constexpr double NORMALIZED_TOLERANCE = 0.000001;
constexpr double MIN_AREA = 0.000001;

bool inUnitRange(float value) {
    const double v = value;
    return v >= -NORMALIZED_TOLERANCE && v <= 1.0 + NORMALIZED_TOLERANCE;
}
}  // namespace

// Members are tested singly, and x + width is not looked at: {0.9, 0, 0.5, 0.5} passes although
// its right edge lies at 1.4.
bool IsBoundingBoxNormalized(const cv::Rect_<float>& box) {
    return inUnitRange(box.x) && inUnitRange(box.y) && inUnitRange(box.width) && inUnitRange(box.height);
}

// Both sizes must be non-zero, as the divisions are unguarded. For 640 by 480, {320, 120, 64, 48}
// becomes {0.5, 0.25, 0.1, 0.1}.
cv::Rect_<float> NormalizeBoundingBox(const cv::Rect_<float>& box, float width, float height) {
    return {box.x / width, box.y / height, box.width / width, box.height / height};
}

cv::Rect_<float> DenormalizeBoundingBox(const cv::Rect_<float>& box, float width, float height) {
    return {box.x * width, box.y * height, box.width * width, box.height * height};
}

float IntersectionOverUnion(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
    const float areaA = a.width * a.height;
    // The negated form also sends a NaN area down this path.
    if (!(static_cast<double>(areaA) > MIN_AREA))
        return 0.0f;
    const float areaB = b.width * b.height;
    if (!(static_cast<double>(areaB) > MIN_AREA))
        return 0.0f;
    // {0, 0, 2, 2} and {1, 1, 2, 2} give w = 2 - 1 = 1 and h = 1, hence 1 / (4 + 4 - 1), about
    // 0.143. Boxes apart on both axes give two negatives, whose product would look like an overlap
    // without the sign tests below.
    const float w = std::min(b.x + b.width, a.x + a.width) - std::max(b.x, a.x);
    const float h = std::min(b.y + b.height, a.y + a.height) - std::max(b.y, a.y);
    const float intersection = (w > 0.0f && h > 0.0f) ? w * h : 0.0f;
    return intersection / (areaA + areaB - intersection);
}

void InplaceSoftmax(float* values, int count) {
    if (count <= 0)
        return;
    const float maximum = *std::max_element(values, values + count);
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        // The largest value becomes exp(0) = 1, so for finite input the sum is at least 1 and can
        // be divided by: {1000, 1000} gives {0.5, 0.5}.
        values[i] = std::exp(values[i] - maximum);
        sum += values[i];
    }
    for (int i = 0; i < count; ++i)
        values[i] /= sum;
}

void Softmax(const float* values, int count, std::vector<float>& output) {
    if (count <= 0)
        return;
    // values must not point into output, because assign may not read from its own vector. With
    // count <= 0 the old contents of output stay.
    output.assign(values, values + count);
    InplaceSoftmax(output.data(), count);
}

std::map<float, int, std::greater<float>> GetTopKScoreObjectIndexes(const std::vector<float>& scores,
                                                                    float scoreThreshold, int k) {
    std::vector<std::pair<float, int>> pairs;
    // A NaN score fails the comparison and so stays out of the sort, whose ordering it would
    // break.
    for (std::size_t i = 0; i < scores.size(); ++i)
        if (scores[i] > scoreThreshold)
            pairs.emplace_back(scores[i], static_cast<int>(i));
    // The cut to k comes before the map merges equal scores, so {0.9, 0.9, 0.5} with k = 2 yields
    // one entry.
    const std::size_t n =
        (k >= 0 && static_cast<std::size_t>(k) < pairs.size()) ? static_cast<std::size_t>(k) : pairs.size();
    std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(n), pairs.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    std::map<float, int, std::greater<float>> result;
    for (std::size_t i = 0; i < n; ++i)
        result.insert(pairs[i]);
    return result;
}

bool ApplyNMS(std::vector<std::shared_ptr<Object>>& objects, float scoreThreshold, float eta, float nmsThreshold,
              int k) {
    std::vector<float> scores;
    std::vector<cv::Rect_<float>> boxes;
    scores.reserve(objects.size());
    boxes.reserve(objects.size());
    // Each pointer is dereferenced, so none may be null.
    for (const auto& object : objects) {
        scores.push_back(object->confidence);
        boxes.push_back(object->boundingBox);
    }
    // The candidate map kept as a vector: greatest score first, scores unique.
    const auto top = GetTopKScoreObjectIndexes(scores, scoreThreshold, k);
    std::vector<std::pair<float, int>> candidates(top.begin(), top.end());
    std::vector<std::pair<float, int>> decayed;
    std::vector<std::shared_ptr<Object>> kept;
    std::size_t head = 0;
    while (head < candidates.size()) {
        const int best = candidates[head++].second;
        kept.push_back(objects[static_cast<std::size_t>(best)]);
        const cv::Rect_<float>& keptBox = boxes[static_cast<std::size_t>(best)];
        if (eta < 0.0f) {
            // Every candidate leaves; those whose decayed score stays above the
            // threshold come back, the first of equal scores winning.
            decayed.clear();
            for (std::size_t i = head; i < candidates.size(); ++i) {
                const float iou = IntersectionOverUnion(keptBox, boxes[static_cast<std::size_t>(candidates[i].second)]);
                // In this mode nmsThreshold is a floor for the decayed score, not an overlap
                // limit. With eta = -0.5, an IoU of 0.5 and a score of 0.9, exp(-0.5) * 0.9 is
                // about 0.546. The result is stored back, so decay accumulates over the rounds.
                const float score = std::exp(iou * iou / eta) * candidates[i].first;
                if (score > nmsThreshold)
                    decayed.emplace_back(score, candidates[i].second);
            }
            // Unequal overlaps can reorder the scores, and the next round takes its best from the
            // front.
            std::stable_sort(decayed.begin(), decayed.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            decayed.erase(std::unique(decayed.begin(), decayed.end(),
                                      [](const auto& a, const auto& b) { return a.first == b.first; }),
                          decayed.end());
            candidates.swap(decayed);
            head = 0;
        } else {
            // Survivors are compacted in place behind head; their scores do not change, so they
            // stay sorted.
            std::size_t write = head;
            for (std::size_t i = head; i < candidates.size(); ++i)
                if (!(IntersectionOverUnion(keptBox, boxes[static_cast<std::size_t>(candidates[i].second)]) >
                      nmsThreshold))
                    candidates[write++] = candidates[i];
            candidates.resize(write);
        }
    }
    objects = std::move(kept);
    return true;
}

}  // namespace OE::ObjectTracker2D
