/*
 * Builds a symmetric matrix of shared-landmark counts and a ranking of neighbours for each
 * keyframe. The constructor registers all keyframes first, then counts, then sorts, because
 * counting looks both ends up in keyframeIndex and sorting needs final counts.
 */
#include "src/OE/Multiview/CovisibilityGraph.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/MapLimits.h"

namespace OE {

CovisibilityGraph::CovisibilityGraph(const std::vector<std::unique_ptr<Keyframe>>& keyframes) {
    if (keyframes.size() > MapLimits::MAX_KEYFRAMES)
        throw std::invalid_argument("Map has too many keyframes");
    keyframeIndex.max_load_factor(1.0f);
    for (const auto& keyframe : keyframes)
        RegisterKeyframe(keyframe.get());

    std::unordered_set<int> visited;
    for (const auto& keyframe : keyframes) {
        for (const Measurement& m : keyframe->measurements) {
            const Landmark* landmark = m.landmark;
            // The landmark's index marks it as counted, so indices must be unique within the map.
            // A landmark seen by keyframes 0, 1 and 2 and met first in 0 adds to the pairs 0-1 and
            // 0-2, not to 1-2.
            if (!landmark || !visited.insert(landmark->index).second)
                continue;
            for (const Landmark::Observation& o : landmark->observations)
                AddCovisibility(keyframe.get(), o.keyframe);
        }
    }

    for (std::size_t a = 0; a < neighbourOrder.size(); ++a) {
        const std::vector<int>& counts = sharedLandmarkCounts[a];
        // Ties keep index order. A keyframe has count 0 with itself, so row {0, 3, 0, 5} of
        // keyframe 0 is ranked 3, 1, 0, 2.
        std::stable_sort(neighbourOrder[a].begin(), neighbourOrder[a].end(), [&counts](int i, int j) {
            return counts[static_cast<std::size_t>(i)] > counts[static_cast<std::size_t>(j)];
        });
    }
}

// Each existing row grows by one column to keep the matrix square. The duplicate test comes before
// any change, so a refused keyframe leaves the graph as it was.
void CovisibilityGraph::RegisterKeyframe(const Keyframe* keyframe) {
    if (keyframeIndex.count(keyframe) != 0)
        throw std::invalid_argument("Attempted to add duplicate keyframe");
    const int n = static_cast<int>(sharedLandmarkCounts.size());
    keyframeIndex[keyframe] = static_cast<std::uint64_t>(n);
    for (auto& row : sharedLandmarkCounts)
        row.push_back(0);
    for (auto& row : neighbourOrder)
        row.push_back(n);
    std::vector<int> order(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i)
        order[static_cast<std::size_t>(i)] = i;
    neighbourOrder.push_back(std::move(order));
    sharedLandmarkCounts.emplace_back(static_cast<std::size_t>(n) + 1, 0);
}

void CovisibilityGraph::AddCovisibility(const Keyframe* a, const Keyframe* b) {
    const auto ia = keyframeIndex.find(a);
    const auto ib = keyframeIndex.find(b);
    if (ia == keyframeIndex.end() || ib == keyframeIndex.end())
        throw std::invalid_argument("Attempted unknown keyframeName");
    // A keyframe observing its own landmark is no pair, which keeps the diagonal at zero.
    if (ia->second == ib->second)
        return;
    if (ia->second >= sharedLandmarkCounts.size() || ib->second >= sharedLandmarkCounts.size())
        throw std::out_of_range("Attempted to access out of range keyframeIdx");
    ++sharedLandmarkCounts[ia->second][ib->second];
    ++sharedLandmarkCounts[ib->second][ia->second];
}

}  // namespace OE
