#pragma once
// Which stored keyframe measurement the descriptor tracker tries next: one
// landmark cache per keyframe over its measurement indices, the active
// keyframes (the first maxActiveKeyframes of the order) taking turns one
// measurement each, and after every frame an exchange of weak active
// keyframes for strongly covisible inactive ones. Keyframe indices are
// positions in the map's keyframe list. Throws std::out_of_range for a
// keyframe index without a cache.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/OE/Multiview/LandmarkCache.h"

namespace OE {

class CovisibilityGraph;
class Keyframe;

namespace MeasurementCacheConstants {
// Updates a demoted keyframe waits before it may come back.
constexpr int COOLDOWN = 30;
constexpr double WEAK_SHARE = 0.1;
constexpr int WEAK_COUNT = 4;
}  // namespace MeasurementCacheConstants

class MeasurementCache {
public:
    MeasurementCache(std::uint64_t maxActiveKeyframes, std::uint64_t maxMeasurementsPerKeyframe);
    // An order whose length differs from the keyframe count is replaced by a
    // shuffle seeded 1234.
    MeasurementCache(const std::vector<std::unique_ptr<Keyframe>>& keyframes, const std::vector<int>& order,
                     std::uint64_t maxActiveKeyframes, std::uint64_t maxMeasurementsPerKeyframe);

    void BeginFrame();
    // (keyframe index, measurement index), or (-1, -1) when nothing is left.
    std::pair<int, int> GetKeyframeMeasurementId();
    void SetMeasurementStatus(const std::pair<int, int>& id, LandmarkCache::LandmarkStatus status);
    void EndFrame();
    void UpdateCache(const CovisibilityGraph& graph);
    void ResetOrder();

    std::unordered_map<int, LandmarkCache> keyframeCaches;
    std::vector<int> keyframeOrder;
    std::unordered_map<int, int> keyframePositions;
    int cursor = 0;
    std::vector<int> activeSlots;
    std::vector<int> cooldowns;
    std::uint64_t maxActiveKeyframes;
    std::uint64_t maxMeasurementsPerKeyframe;

private:
    std::size_t activeCount() const;
    // Throws std::out_of_range ("unordered_map::at: key not found") for a
    // keyframe without a cache.
    LandmarkCache& cacheOf(int keyframe);
};

}  // namespace OE
