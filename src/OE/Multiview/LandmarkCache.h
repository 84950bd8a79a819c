#pragma once
// Which landmarks a tracker tries in each frame, and in which order. Every id
// sits in one permutation split into active (recently accepted), candidate
// (tried) and dormant (not tried) landmarks. Per frame the owner calls
// BeginFrame, takes ids with GetLandmarkId until -1, reports each with
// SetLandmarkStatus, and EndFrame moves landmarks between the categories,
// caps the active ones below the budget and revives a few dormant ones.
// Random placement comes from the cache's own generator (seeded 1234), so
// the same reports always give the same order.

#include <random>
#include <utility>
#include <vector>

namespace OE {

namespace LandmarkCacheConstants {
constexpr unsigned SEED = 1234;
}

class LandmarkCache {
public:
    struct Params {
        double explorationFraction = 0.02;  // share of the budget kept free of active landmarks
        double revivalFraction = 0.05;      // share of the dormant landmarks revived per frame
    };
    enum Category { Active = 0, Candidate = 1, Dormant = 2 };
    enum LandmarkStatus { NotFound = 0, Inlier = 1, Rejected = 2 };

    // An empty list gives an empty cache with budget 0.
    LandmarkCache(const std::vector<int>& ids, int budget, const Params& params);

    // Every landmark a candidate, in the order of `ids`; false and no change for an empty list.
    bool Reorder(const std::vector<int>& ids, int budget);
    void ResetOrder();
    void RandomizeOrder();
    // New ids join as candidates at random places; known ids stay. An empty list changes nothing.
    void UpdateLandmarksInCache(const std::vector<int>& ids);

    void BeginFrame();
    // Active landmarks, then candidates, in cache order; -1 when done.
    int GetLandmarkId();
    // Reports for ids outside the cache are dropped.
    void SetLandmarkStatus(int id, LandmarkStatus status);
    void EndFrame();

    int NumLandmarks(Category category) const;
    Category GetLandmarkCategorisation(int id) const;
    // Ids not in the cache are ignored by these three.
    void PromoteLandmarkCategory(int id);
    void DemoteLandmarkCategory(int id);
    void RandomizeLandmarkPositionInCategory(int id);
    // Throws std::out_of_range for positions outside the order.
    void SwapLandmarkCacheEntries(int p, int q);
    // -1 for an empty category.
    int GetRandomLandmarkCacheIndex(Category category);
    void ProcessUpdate(int id, LandmarkStatus status);
    bool CheckIsConsistant() const;

    std::vector<int> positionOf;
    std::vector<int> order;
    std::vector<int> landmarkIds;
    int numActive = 0;
    int candidateEnd = 0;
    int cursor = 0;
    Params params;
    int budget = 0;
    std::vector<std::pair<int, LandmarkStatus>> pendingUpdates;
    std::mt19937 rng;

private:
    Category categoryOfPosition(int p) const;
    bool inCache(int id) const;
};

}  // namespace OE
