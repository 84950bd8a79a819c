#pragma once
// One followed object of a neural track logic: the caller-visible object, the
// box the tracker's crop is cut around, box and landmark histories, the
// track's filters and its time to live (the track ends at 0 or below).

#include <cstdint>
#include <deque>
#include <memory>
#include <opencv2/core/types.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/Object.h"
#include "src/OE/ObjectTracker2D/Filtering/IFilteringProvider.h"

namespace OE::ObjectTracker2D {

class NeuralBasedTrackLogicConfig;

struct TrackObject {
    int ttl = 0;
    cv::Rect_<float> anchorBox;
    std::shared_ptr<Object> object;
    std::unordered_map<std::uint64_t, cv::Rect_<float>> boxHistory;
    // Newest first: (frame stamp, landmarks in the lifter's order).
    std::deque<std::pair<std::uint64_t, std::vector<Object::Landmark>>> landmarksHistory;
    std::shared_ptr<IFilteringProvider> filteringProvider;

    // From the tracker's confidence: above `activateThreshold` the full
    // `maxTtl`, below `dropThreshold` 0, otherwise (bounds and NaN included)
    // unchanged. False with an error line, and no change, for thresholds in
    // the wrong order or a track without object.
    bool UpdateTTL(float dropThreshold, float activateThreshold, int maxTtl);
};

// A new track's filters: the "filtering" list when it is not empty, else the
// fallback from the "smoothing" section when that is enabled, else none.
std::shared_ptr<IFilteringProvider> CreateTrackFilteringProvider(const NeuralBasedTrackLogicConfig& config);

}  // namespace OE::ObjectTracker2D
