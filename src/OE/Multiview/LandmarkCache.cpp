/*
 * Keeps the landmark ids in one array cut by two boundaries: positions below numActive are active,
 * those up to candidateEnd are candidates, the rest are dormant. A landmark changes category by
 * being swapped to a boundary, which then moves by one, so no elements are shifted. The table
 * positionOf is the inverse of the array and has to change with it. Reports are queued during a
 * frame and applied in EndFrame, which leaves the order steady while ids are handed out.
 */
#include "src/OE/Multiview/LandmarkCache.h"

#include <algorithm>
#include <stdexcept>

namespace OE {

LandmarkCache::LandmarkCache(const std::vector<int>& ids, int budget_, const Params& params_) : params(params_) {
    rng.seed(LandmarkCacheConstants::SEED);
    Reorder(ids, budget_);
}

bool LandmarkCache::Reorder(const std::vector<int>& ids, int budget_) {
    if (ids.empty())
        return false;
    order = ids;
    const int largest = *std::max_element(ids.begin(), ids.end());
    // Indexed by id, with -1 for absent ones, so ids must not be negative. Ids {4, 1} give {-1, 1,
    // -1, -1, 0}.
    positionOf.assign(static_cast<std::size_t>(largest) + 1, -1);
    for (int p = 0; p < static_cast<int>(order.size()); ++p)
        positionOf[order[p]] = p;
    numActive = 0;
    candidateEnd = static_cast<int>(order.size());
    budget = budget_;
    landmarkIds = ids;
    return true;
}

void LandmarkCache::ResetOrder() { Reorder(landmarkIds, budget); }

void LandmarkCache::RandomizeOrder() {
    std::vector<int> shuffled = landmarkIds;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    // Reorder also stores the shuffled list in landmarkIds, so a later ResetOrder returns to this
    // shuffle.
    Reorder(shuffled, budget);
}

void LandmarkCache::UpdateLandmarksInCache(const std::vector<int>& ids) {
    if (ids.empty())
        return;
    const int largest = *std::max_element(ids.begin(), ids.end());
    if (static_cast<int>(positionOf.size()) < largest + 1)
        positionOf.resize(static_cast<std::size_t>(largest) + 1, -1);
    for (const int id : ids) {
        // Also skips the second copy of an id that occurs twice in the list.
        if (positionOf[id] != -1)
            continue;
        // The id enters at the very end, as a dormant one, and the promotion below makes it a
        // candidate. Its position must be recorded first, or the promotion would ignore it.
        positionOf[id] = static_cast<int>(order.size());
        order.push_back(id);
        PromoteLandmarkCategory(id);
    }
    // Replaces the list; ids missing from it stay in the order until the next reset.
    landmarkIds = ids;
}

void LandmarkCache::BeginFrame() {
    cursor = 0;
    pendingUpdates.clear();
    pendingUpdates.reserve(static_cast<std::size_t>(std::max(budget, 0)));
}

int LandmarkCache::GetLandmarkId() {
    if (cursor < candidateEnd)
        return order[cursor++];
    return -1;
}

void LandmarkCache::SetLandmarkStatus(int id, LandmarkStatus status) {
    if (id >= 0 && id < static_cast<int>(positionOf.size()))
        pendingUpdates.emplace_back(id, status);
}

void LandmarkCache::EndFrame() {
    // Reports go first, so that the cap and the revival below work on the categories they produce.
    for (const auto& [id, status] : pendingUpdates)
        ProcessUpdate(id, status);

    // Leaves at least one try for a candidate. With a fraction of 0.02, a budget of 100 gives 98;
    // a budget of 10 rounds to 10 and is cut to 9.
    const int limit = std::min(static_cast<int>((1 - params.explorationFraction) * budget + 0.5), budget - 1);
    if (numActive > limit) {
        const int excess = numActive - limit;
        for (int i = 0; i < excess && numActive > 0; ++i)
            DemoteLandmarkCategory(order[GetRandomLandmarkCacheIndex(Active)]);
    }

    const int dormant = static_cast<int>(order.size()) - candidateEnd;
    // Rounded, but at least one: with a fraction of 0.05, 5 dormant landmarks revive 1 and 60
    // revive 3.
    const int revive = std::max(1, static_cast<int>(dormant * params.revivalFraction + 0.5));
    if (dormant > 0)
        for (int i = 0; i < revive && NumLandmarks(Dormant) > 0; ++i)
            PromoteLandmarkCategory(order[GetRandomLandmarkCacheIndex(Dormant)]);
}

int LandmarkCache::NumLandmarks(Category category) const {
    switch (category) {
        case Active: return numActive;
        case Candidate: return candidateEnd - numActive;
        case Dormant: return static_cast<int>(order.size()) - candidateEnd;
    }
    return 0;
}

LandmarkCache::Category LandmarkCache::categoryOfPosition(int p) const {
    if (p < numActive)
        return Active;
    if (p < candidateEnd)
        return Candidate;
    return Dormant;
}

bool LandmarkCache::inCache(int id) const {
    return id >= 0 && id < static_cast<int>(positionOf.size()) && positionOf[id] >= 0;
}

LandmarkCache::Category LandmarkCache::GetLandmarkCategorisation(int id) const {
    return inCache(id) ? categoryOfPosition(positionOf[id]) : Dormant;
}

void LandmarkCache::SwapLandmarkCacheEntries(int p, int q) {
    const int size = static_cast<int>(order.size());
    if (p < 0 || p >= size || q < 0 || q >= size)
        throw std::out_of_range("SwapLandmarkCacheEntries firstIndex or secondIndex out of range");
    // The table goes first, because it is looked up through the ids still at their old positions.
    std::swap(positionOf[order[p]], positionOf[order[q]]);
    std::swap(order[p], order[q]);
}

int LandmarkCache::GetRandomLandmarkCacheIndex(Category category) {
    int begin = 0;
    int end = 0;
    switch (category) {
        case Active: end = numActive; break;
        case Candidate:
            begin = numActive;
            end = candidateEnd;
            break;
        case Dormant:
            begin = candidateEnd;
            end = static_cast<int>(order.size());
            break;
        default: return -1;
    }
    if (end <= begin)
        return -1;
    return begin + static_cast<int>(rng() % static_cast<unsigned>(end - begin));
}

void LandmarkCache::PromoteLandmarkCategory(int id) {
    if (!inCache(id))
        return;
    const int p = positionOf[id];
    Category target;
    if (p < numActive) {
        return;
    } else if (p < candidateEnd) {
        // The first candidate takes the freed place, then the boundary passes over the promoted
        // id. With numActive 3, an id at 7 moves to 3 and numActive becomes 4.
        SwapLandmarkCacheEntries(p, numActive);
        ++numActive;
        target = Active;
    } else {
        SwapLandmarkCacheEntries(p, candidateEnd);
        ++candidateEnd;
        target = Candidate;
    }
    // Without this second swap the newcomer would stay right at the boundary; the draw spreads it
    // over its new category.
    const int q = GetRandomLandmarkCacheIndex(target);
    if (q >= 0)
        SwapLandmarkCacheEntries(positionOf[id], q);
}

void LandmarkCache::DemoteLandmarkCategory(int id) {
    if (!inCache(id))
        return;
    const int p = positionOf[id];
    Category target;
    if (p < numActive) {
        // Mirror of the promotion: the id moves to the last active place, which becomes the first
        // candidate place when the boundary drops.
        SwapLandmarkCacheEntries(p, numActive - 1);
        --numActive;
        target = Candidate;
    } else if (p < candidateEnd) {
        SwapLandmarkCacheEntries(p, candidateEnd - 1);
        --candidateEnd;
        target = Dormant;
    } else {
        return;
    }
    const int q = GetRandomLandmarkCacheIndex(target);
    if (q >= 0)
        SwapLandmarkCacheEntries(positionOf[id], q);
}

void LandmarkCache::RandomizeLandmarkPositionInCategory(int id) {
    if (!inCache(id))
        return;
    const int q = GetRandomLandmarkCacheIndex(categoryOfPosition(positionOf[id]));
    if (q >= 0)
        SwapLandmarkCacheEntries(positionOf[id], q);
}

void LandmarkCache::ProcessUpdate(int id, LandmarkStatus status) {
    // Ids below the table's size may still be absent from the cache.
    if (!inCache(id))
        return;
    // One report moves a landmark by at most one category. A candidate that was not found stays a
    // candidate but gets a new random turn.
    switch (categoryOfPosition(positionOf[id])) {
        case Active:
            if (status == NotFound || status == Rejected)
                DemoteLandmarkCategory(id);
            break;
        case Candidate:
            if (status == NotFound)
                RandomizeLandmarkPositionInCategory(id);
            else if (status == Inlier)
                PromoteLandmarkCategory(id);
            else if (status == Rejected)
                DemoteLandmarkCategory(id);
            break;
        case Dormant: break;
    }
}

// Checks that positionOf inverts the order; an id listed twice fails, since it can point to one
// position only.
bool LandmarkCache::CheckIsConsistant() const {
    for (int p = 0; p < static_cast<int>(order.size()); ++p) {
        const int id = order[p];
        if (id < 0 || id >= static_cast<int>(positionOf.size()) || positionOf[id] != p)
            return false;
    }
    return true;
}

}  // namespace OE
