/*
 * Exercises a cache that decides which landmarks to try in a frame, sorting them into active,
 * candidate and dormant. A frame runs from BeginFrame through handing out ids and reporting their
 * status to EndFrame, which applies the reports, limits the active group and revives some dormant
 * entries. The tests drive that cycle with small lists whose outcome can be counted by hand, then
 * with seeded random reports on two caches that must stay equal.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "src/OE/Multiview/LandmarkCache.h"

namespace {

using OE::LandmarkCache;

// The first value is the share of the budget withheld from active landmarks, the second the share
// of dormant ones revived per frame.
const LandmarkCache::Params PARAMS{0.02, 0.05};

// Drains the current frame's ids. The loop ends because an id is not handed out twice within a
// frame, so BeginFrame must come before another drain.
std::vector<int> handedOut(LandmarkCache& cache) {
    std::vector<int> ids;
    for (int id = cache.GetLandmarkId(); id != -1; id = cache.GetLandmarkId())
        ids.push_back(id);
    return ids;
}

std::vector<int> range(int n) {
    std::vector<int> ids(n);
    for (int i = 0; i < n; ++i)
        ids[i] = i;
    return ids;
}

// Reports are queued while the frame is open and take effect in EndFrame, so categories should be
// checked after this returns.
void frameWith(LandmarkCache& cache, const std::vector<std::pair<int, LandmarkCache::LandmarkStatus>>& reports) {
    cache.BeginFrame();
    for (const auto& [id, status] : reports)
        cache.SetLandmarkStatus(id, status);
    cache.EndFrame();
}

TEST(VisionLandmarkCache, NewCacheHandsOutItsCandidatesInOrder) {
    LandmarkCache cache({7, 3, 9}, 10, PARAMS);
    cache.BeginFrame();
    EXPECT_EQ(handedOut(cache), (std::vector<int>{7, 3, 9}));
    EXPECT_EQ(cache.GetLandmarkId(), -1);
    // Handing out an id does not change its category; that takes a report.
    EXPECT_EQ(cache.NumLandmarks(LandmarkCache::Active), 0);
    EXPECT_EQ(cache.NumLandmarks(LandmarkCache::Candidate), 3);
    EXPECT_EQ(cache.NumLandmarks(LandmarkCache::Dormant), 0);
    // The table is indexed by landmark id, so the highest id, 9, needs 10 entries. Id 5 is not in
    // the cache and holds -1.
    EXPECT_EQ(cache.positionOf.size(), 10u);
    EXPECT_EQ(cache.positionOf[5], -1);
}

TEST(VisionLandmarkCache, ReportsMoveLandmarksBetweenCategories) {
    using S = LandmarkCache::LandmarkStatus;
    LandmarkCache cache({7, 3, 9, 4, 8}, 10, LandmarkCache::Params{0.02, 0.0});
    // 9 accepted: handed out first from the next frame on.
    frameWith(cache, {{9, S::Inlier}});
    EXPECT_EQ(cache.GetLandmarkCategorisation(9), LandmarkCache::Active);
    cache.BeginFrame();
    EXPECT_EQ(cache.GetLandmarkId(), 9);
    // Active and not found: back to the candidates.
    frameWith(cache, {{9, S::NotFound}});
    EXPECT_EQ(cache.GetLandmarkCategorisation(9), LandmarkCache::Candidate);
    // A rejected candidate sleeps and is no longer handed out, until revived.
    frameWith(cache, {{3, S::Rejected}});
    EXPECT_EQ(cache.GetLandmarkCategorisation(3), LandmarkCache::Candidate);  // revived at once: one dormant
    // Even at a revival share of 0 one dormant landmark returns per frame. Two are rejected here
    // so that one is still dormant afterwards, leaving 5 - 1 = 4 to hand out.
    LandmarkCache quiet({7, 3, 9, 4, 8}, 10, LandmarkCache::Params{0.02, 0.0});
    quiet.BeginFrame();
    quiet.SetLandmarkStatus(3, S::Rejected);
    quiet.SetLandmarkStatus(4, S::Rejected);
    quiet.EndFrame();
    EXPECT_EQ(quiet.NumLandmarks(LandmarkCache::Dormant), 1);
    quiet.BeginFrame();
    const std::vector<int> out = handedOut(quiet);
    EXPECT_EQ(out.size(), 4u);
    // Dormant reports, ids outside the table and ids never in the cache change nothing.
    const std::vector<int> orderBefore = quiet.order;
    // Dormant ids sit at the end of order. Reading the last one avoids assuming which of 3 and 4
    // was revived.
    const int dormant = quiet.order.back();
    LandmarkCache copy = quiet;
    copy.BeginFrame();
    copy.SetLandmarkStatus(dormant, S::Inlier);
    copy.SetLandmarkStatus(-1, S::Inlier);
    copy.SetLandmarkStatus(10, S::Inlier);
    copy.SetLandmarkStatus(5, S::Inlier);
    // Ids -1 and 10 lie outside the table and are dropped at once; the dormant id and the absent 5
    // are queued and ignored on processing.
    EXPECT_EQ(copy.pendingUpdates.size(), 2u);
    // Processes the queue directly instead of calling EndFrame, whose revival step would change
    // the order being compared.
    for (const auto& [id, status] : copy.pendingUpdates)
        copy.ProcessUpdate(id, status);
    EXPECT_EQ(copy.order, orderBefore);
    EXPECT_TRUE(copy.CheckIsConsistant());
}

TEST(VisionLandmarkCache, ActiveCapAndRevivalPerFrame) {
    using S = LandmarkCache::LandmarkStatus;
    struct Case {
        int landmarks;
        int budget;
        int inliers;
        int rejected;
        int active;
        int dormant;
    };
    // Budget 100 keeps 98 active; budget 1 none. 40 dormant revive 2, 5 revive 1.
    for (const Case c : {Case{100, 100, 100, 0, 98, 0}, Case{10, 1, 3, 0, 0, 0}, Case{50, 100, 0, 40, 0, 38},
                         Case{50, 100, 0, 5, 0, 4}}) {
        // With 100 inliers, 98 become active and two stay candidates. Five rejected landmarks give
        // 5 * 0.05 = 0.25, yet one is still revived, leaving 4 dormant.
        LandmarkCache cache(range(c.landmarks), c.budget, PARAMS);
        std::vector<std::pair<int, S>> reports;
        for (int i = 0; i < c.inliers; ++i)
            reports.emplace_back(i, S::Inlier);
        for (int i = 0; i < c.rejected; ++i)
            reports.emplace_back(i, S::Rejected);
        frameWith(cache, reports);
        EXPECT_EQ(cache.NumLandmarks(LandmarkCache::Active), c.active) << c.landmarks << " " << c.budget;
        EXPECT_EQ(cache.NumLandmarks(LandmarkCache::Dormant), c.dormant) << c.landmarks << " " << c.budget;
        EXPECT_TRUE(cache.CheckIsConsistant());
    }
}

TEST(VisionLandmarkCache, UpdateAddsNewIdsAsCandidates) {
    LandmarkCache cache({7, 3, 9}, 10, PARAMS);
    cache.UpdateLandmarksInCache({7, 3, 9, 12});
    EXPECT_EQ(cache.positionOf.size(), 13u);
    EXPECT_EQ(cache.GetLandmarkCategorisation(12), LandmarkCache::Candidate);
    EXPECT_EQ(cache.NumLandmarks(LandmarkCache::Candidate), 4);
    EXPECT_TRUE(cache.CheckIsConsistant());
    // Brings the order back to that of landmarkIds, so the expected sequence does not depend on
    // where the update placed 12.
    cache.ResetOrder();
    cache.BeginFrame();
    EXPECT_EQ(handedOut(cache), (std::vector<int>{7, 3, 9, 12}));

    // An empty list changes nothing.
    const std::vector<int> order = cache.order;
    // An empty list is not a request to clear the cache.
    cache.UpdateLandmarksInCache({});
    EXPECT_EQ(cache.order, order);
    EXPECT_EQ(cache.landmarkIds, (std::vector<int>{7, 3, 9, 12}));
}

TEST(VisionLandmarkCache, EmptyCacheHasNothingToHandOut) {
    LandmarkCache cache({}, 10, PARAMS);
    // The requested budget of 10 is cut to the number of landmarks, here none.
    EXPECT_EQ(cache.budget, 0);
    cache.BeginFrame();
    EXPECT_EQ(cache.GetLandmarkId(), -1);
    cache.SetLandmarkStatus(0, LandmarkCache::Inlier);
    cache.EndFrame();
    EXPECT_FALSE(cache.Reorder({}, 5));
    // Swapping checks its positions and throws, whereas the random pick reports an empty category
    // with -1.
    EXPECT_THROW(cache.SwapLandmarkCacheEntries(0, 0), std::out_of_range);
    EXPECT_EQ(cache.GetRandomLandmarkCacheIndex(LandmarkCache::Candidate), -1);
}

// Seeded random frames of reports and list updates; two caches fed alike end alike.
TEST(VisionLandmarkCache, RandomOperationSequencesStayConsistentAndRepeat) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        LandmarkCache a(range(60), 20, PARAMS);
        LandmarkCache b(range(60), 20, PARAMS);
        // This generator supplies the reports only. RandomizeOrder takes none, so the caches' own
        // random choices must repeat by themselves.
        std::mt19937 rng(seed);
        for (int frame = 0; frame < 40; ++frame) {
            a.BeginFrame();
            b.BeginFrame();
            for (int n = 0; n < 20; ++n) {
                const int id = a.GetLandmarkId();
                ASSERT_EQ(id, b.GetLandmarkId());
                if (id == -1)
                    break;
                // Drawn once and given to both caches, so that they see identical reports.
                const auto status = static_cast<LandmarkCache::LandmarkStatus>(rng() % 3);
                a.SetLandmarkStatus(id, status);
                b.SetLandmarkStatus(id, status);
            }
            a.EndFrame();
            b.EndFrame();
            if (frame % 10 == 9) {
                // The list grows at frames 9, 19, 29 and 39, to 69, 79, 89 and 99 ids.
                std::vector<int> ids = range(60 + frame);
                a.UpdateLandmarksInCache(ids);
                b.UpdateLandmarksInCache(ids);
            }
            if (frame == 25) {
                a.RandomizeOrder();
                b.RandomizeOrder();
            }
            ASSERT_TRUE(a.CheckIsConsistant()) << seed << " " << frame;
            // The two bounds split order into active, candidate and dormant runs; if they crossed,
            // an entry would fall into two groups.
            ASSERT_LE(a.numActive, a.candidateEnd);
            ASSERT_LE(a.candidateEnd, static_cast<int>(a.order.size()));
        }
        EXPECT_EQ(a.order, b.order);
        EXPECT_EQ(a.numActive, b.numActive);
        EXPECT_EQ(a.candidateEnd, b.candidateEnd);
    }
}

}  // namespace
