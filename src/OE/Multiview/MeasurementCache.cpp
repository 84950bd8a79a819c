/*
 * Hands out landmark measurements keyframe by keyframe, taking turns among the active keyframes,
 * which are the first activeCount entries of keyframeOrder. A frame runs from BeginFrame through
 * repeated GetKeyframeMeasurementId and SetMeasurementStatus calls to EndFrame, and the statuses
 * go to one LandmarkCache per keyframe. UpdateCache uses the resulting active counts to swap weak
 * keyframes for ones that share landmarks with those it has looked at. keyframePositions holds the
 * place of each keyframe in keyframeOrder, so the two have to change together.
 */
#include "src/OE/Multiview/MeasurementCache.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <stdexcept>

#include "src/OE/Multiview/CovisibilityGraph.h"
#include "src/OE/Multiview/Keyframe.h"

namespace OE {

using namespace MeasurementCacheConstants;

namespace {

const LandmarkCache::Params CACHE_PARAMS{0.02, 0.05};
constexpr unsigned ORDER_SEED = 1234;

void checkRow(const CovisibilityGraph& graph, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= graph.sharedLandmarkCounts.size())
        throw std::out_of_range("Attempted to access out of range keyframeIdx");
}

}  // namespace

// Throws for an unknown keyframe, where operator[] would insert an entry.
LandmarkCache& MeasurementCache::cacheOf(int keyframe) {
    const auto found = keyframeCaches.find(keyframe);
    if (found == keyframeCaches.end())
        throw std::out_of_range("unordered_map::at: key not found");
    return found->second;
}

MeasurementCache::MeasurementCache(std::uint64_t maxActive, std::uint64_t maxPerKeyframe)
    : maxActiveKeyframes(maxActive), maxMeasurementsPerKeyframe(maxPerKeyframe) {}

MeasurementCache::MeasurementCache(const std::vector<std::unique_ptr<Keyframe>>& keyframes,
                                   const std::vector<int>& order, std::uint64_t maxActive, std::uint64_t maxPerKeyframe)
    : maxActiveKeyframes(maxActive), maxMeasurementsPerKeyframe(maxPerKeyframe) {
    const std::size_t n = keyframes.size();
    cooldowns.assign(n, 0);
    // The given order counts only if it has one entry per keyframe; otherwise all keyframes are
    // shuffled with a fixed seed, which makes the order repeatable.
    std::vector<int> chosen = order;
    if (chosen.size() != n) {
        chosen.resize(n);
        std::iota(chosen.begin(), chosen.end(), 0);
        std::mt19937 rng(ORDER_SEED);
        std::shuffle(chosen.begin(), chosen.end(), rng);
    }
    for (const int k : chosen) {
        // A given order naming no keyframe of the map would make a cache over nothing.
        if (k < 0 || static_cast<std::size_t>(k) >= n)
            throw std::out_of_range("Attempted to access out of range keyframeIdx");
        keyframePositions[k] = static_cast<int>(keyframeOrder.size());
        keyframeOrder.push_back(k);
        if (keyframeCaches.count(k) == 0) {
            const std::vector<int>& ids = keyframes[static_cast<std::size_t>(k)]->measurementOrder;
            // The minimum is taken in 64 bits before the cast, so a huge limit cannot overflow
            // int: 40 ids with a limit of 100 give 40.
            const int budget = static_cast<int>(std::min<std::uint64_t>(ids.size(), maxMeasurementsPerKeyframe));
            keyframeCaches.emplace(k, LandmarkCache(ids, budget, CACHE_PARAMS));
        }
    }
}

std::size_t MeasurementCache::activeCount() const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(keyframeOrder.size(), maxActiveKeyframes));
}

void MeasurementCache::BeginFrame() {
    cursor = 0;
    // Slots are places in keyframeOrder, not keyframe ids. Refilling them brings back keyframes
    // that ran out during the last frame.
    activeSlots.resize(activeCount());
    std::iota(activeSlots.begin(), activeSlots.end(), 0);
    for (auto& [k, cache] : keyframeCaches)
        cache.BeginFrame();
}

std::pair<int, int> MeasurementCache::GetKeyframeMeasurementId() {
    while (!activeSlots.empty()) {
        const int k = keyframeOrder[static_cast<std::size_t>(activeSlots[static_cast<std::size_t>(cursor)])];
        const int i = cacheOf(k).GetLandmarkId();
        if (i >= 0) {
            cursor = (cursor + 1) % static_cast<int>(activeSlots.size());
            return {k, i};
        }
        // Erasing moves the next slot under the cursor, so the cursor stays put: slots {0, 1, 2}
        // with cursor 1 become {0, 2}, and slot 2 is next. Only after erasing the last slot does
        // the modulo wrap it to 0; the break avoids a modulo by zero.
        activeSlots.erase(activeSlots.begin() + cursor);
        if (activeSlots.empty())
            break;
        cursor %= static_cast<int>(activeSlots.size());
    }
    return {-1, -1};
}

void MeasurementCache::SetMeasurementStatus(const std::pair<int, int>& id, LandmarkCache::LandmarkStatus status) {
    cacheOf(id.first).SetLandmarkStatus(id.second, status);
}

void MeasurementCache::EndFrame() {
    for (auto& [k, cache] : keyframeCaches)
        cache.EndFrame();
}

// Resets the landmark order inside each keyframe's cache; the order of the keyframes and their
// cooldowns stay.
void MeasurementCache::ResetOrder() {
    for (const int k : keyframeOrder)
        cacheOf(k).ResetOrder();
}

void MeasurementCache::UpdateCache(const CovisibilityGraph& graph) {
    for (int& c : cooldowns)
        if (c > 0)
            --c;
    const std::size_t a = activeCount();
    if (a == 0)
        return;
    int best = 0;
    for (std::size_t p = 0; p < a; ++p)
        best = std::max(best, cacheOf(keyframeOrder[p]).NumLandmarks(LandmarkCache::Active));

    std::vector<int> visited;
    std::vector<int> weak;
    for (std::size_t p = 0; p < a; ++p) {
        // Stops once more than half are weak, which limits the swaps: with 4 active keyframes the
        // scan ends at the third weak one.
        if (weak.size() > a / 2)
            break;
        const int k = keyframeOrder[p];
        visited.push_back(k);
        const int g = cacheOf(k).NumLandmarks(LandmarkCache::Active);
        if (g < WEAK_SHARE * best || g <= WEAK_COUNT)
            weak.push_back(k);
    }

    const auto isVisited = [&visited](int k) { return std::find(visited.begin(), visited.end(), k) != visited.end(); };
    for (const int w : weak) {
        int chosen = -1;
        int most = 0;
        for (std::size_t vi = 0; vi < visited.size(); ++vi) {
            const int v = visited[vi];
            checkRow(graph, v);
            for (const int j : graph.neighbourOrder[static_cast<std::size_t>(v)]) {
                checkRow(graph, j);
                if (isVisited(j) || static_cast<std::size_t>(j) >= cooldowns.size() ||
                    cooldowns[static_cast<std::size_t>(j)] != 0)
                    continue;
                const int count = graph.sharedLandmarkCounts[static_cast<std::size_t>(v)][static_cast<std::size_t>(j)];
                // Starting from 0, this demands at least one shared landmark, and a tie keeps the
                // candidate found first.
                if (count > most) {
                    most = count;
                    chosen = j;
                }
            }
        }
        if (chosen < 0)
            continue;
        // Marking the replacement as visited keeps it from being chosen twice and lets its
        // neighbours compete for the next weak keyframe. The cooldown keeps the replaced one from
        // being picked again right away.
        visited.push_back(chosen);
        cooldowns[static_cast<std::size_t>(w)] = COOLDOWN;
        const auto wp = keyframePositions.find(w);
        const auto jp = keyframePositions.find(chosen);
        if (wp == keyframePositions.end() || jp == keyframePositions.end())
            throw std::out_of_range("unordered_map::at: key not found");
        // Order {4, 7, 2, 9} with weak 7 and chosen 9 becomes {4, 9, 2, 7}; the second swap then
        // records 9 at place 1 and 7 at place 3.
        std::swap(keyframeOrder[static_cast<std::size_t>(wp->second)],
                  keyframeOrder[static_cast<std::size_t>(jp->second)]);
        std::swap(wp->second, jp->second);
    }
}

}  // namespace OE
