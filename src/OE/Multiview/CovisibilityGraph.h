#pragma once
// How many landmarks each pair of a map's keyframes shares, and for every
// keyframe all keyframes ordered from most to least shared. A landmark counts
// once, between the first keyframe (in list order) that measures it and each
// keyframe that observes it. Keyframes are known by address only.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace OE {

class Keyframe;

class CovisibilityGraph {
public:
    // Throws std::invalid_argument for a duplicate keyframe, an observation
    // of a keyframe not in the list, or more than MapLimits::MAX_KEYFRAMES.
    explicit CovisibilityGraph(const std::vector<std::unique_ptr<Keyframe>>& keyframes);

    void RegisterKeyframe(const Keyframe* keyframe);
    void AddCovisibility(const Keyframe* a, const Keyframe* b);

    std::vector<std::vector<int>> sharedLandmarkCounts;
    std::vector<std::vector<int>> neighbourOrder;
    std::unordered_map<const Keyframe*, std::uint64_t> keyframeIndex;
};

}  // namespace OE
