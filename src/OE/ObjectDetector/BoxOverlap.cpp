#include "src/OE/ObjectDetector/DetectionGrouping.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

namespace OE::ObjectDetector {

namespace {
constexpr float AVERAGING_OVERLAP = 0.9f;
using ScoreMap = std::map<float, int, std::greater<float>>;
}  // namespace

float jaccardOverlap(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
    const float iw = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const float ih = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    const float intersection = iw > 0.0f && ih > 0.0f ? iw * ih : 0.0f;
    return intersection / (a.width * a.height + b.width * b.height - intersection);
}

bool groupObjectsNMS(std::vector<ObjectDetector::ObjectInfo>& objects, float scoreThreshold, float eta,
                     float nmsThreshold, int topCount) {
    std::vector<std::pair<float, int>> candidates;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].score > scoreThreshold)
            candidates.emplace_back(objects[i].score, static_cast<int>(i));
    if (topCount >= 0 && static_cast<std::size_t>(topCount) < candidates.size()) {
        const auto cut = candidates.begin() + topCount;
        std::nth_element(candidates.begin(), cut, candidates.end(),
                         [](const auto& l, const auto& r) { return l.first > r.first; });
        candidates.erase(cut, candidates.end());
    }

    ScoreMap remaining;
    for (const auto& [score, index] : candidates)
        remaining.emplace(score, index);

    std::vector<int> selected;
    const bool soft = eta < 0.0f;
    std::vector<std::pair<float, int>> decayed;
    while (!remaining.empty()) {
        const auto [score, best] = *remaining.begin();
        remaining.erase(remaining.begin());
        selected.push_back(best);
        decayed.clear();
        const cv::Rect_<float>& bestBox = objects[static_cast<std::size_t>(best)].box;
        for (auto it = remaining.begin(); it != remaining.end();) {
            const float overlap = jaccardOverlap(bestBox, objects[static_cast<std::size_t>(it->second)].box);
            if (soft) {
                const float rescored = std::exp(overlap * overlap / eta) * it->first;
                if (rescored > nmsThreshold)
                    decayed.emplace_back(rescored, it->second);
                it = remaining.erase(it);
            } else if (overlap > nmsThreshold) {
                it = remaining.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [rescored, index] : decayed)
            remaining.emplace(rescored, index);
    }

    std::vector<ObjectDetector::ObjectInfo> grouped;
    grouped.reserve(selected.size());
    for (const int index : selected) {
        ObjectDetector::ObjectInfo merged = objects[static_cast<std::size_t>(index)];
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
        int count = 0;
        for (const auto& candidate : candidates) {
            const cv::Rect_<float>& box = objects[static_cast<std::size_t>(candidate.second)].box;
            if (jaccardOverlap(merged.box, box) > AVERAGING_OVERLAP) {
                x += box.x;
                y += box.y;
                w += box.width;
                h += box.height;
                ++count;
            }
        }
        // An empty box overlaps nothing, not even itself: it stays as it is.
        if (count > 0) {
            const float n = static_cast<float>(count);
            merged.box = cv::Rect_<float>(x / n, y / n, w / n, h / n);
        }
        merged.handSize = (merged.box.width + merged.box.height) * 0.5f;
        grouped.push_back(std::move(merged));
    }
    objects = std::move(grouped);
    return true;
}

}  // namespace OE::ObjectDetector
