/*
 * Tests the random sampling patterns behind the patch hashes, and the feature extractor that owns
 * one pattern for each size and spread. A pattern has 64 pairs of points on rings around the
 * centre, each with two channels and a threshold. The tests rebuild the rings and the first random
 * draws on their own, then check repeatability across threads, warping by a homography, refused
 * arguments and the hashes taken from a picture. Patterns must depend on their arguments alone,
 * since equal arguments are expected to give equal patterns.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "src/PellinCV/Depth/ORVFeatureExtractor.h"
#include "src/PellinCV/Depth/ORVPatchParams.h"

namespace ORV_STEREO {
namespace {

using Point = ORVPatchParams::Point;

ORVPatchParams pattern(int size, int spread, int channels = 3, PatchEdgeDirection direction = PATCH_EDGE_NONE,
                       float minimumRadius = 5.0f) {
    ORVPatchParams p;
    p.Initialize(size, spread, channels, direction, minimumRadius);
    return p;
}

// Sixteen steps of 0.3927 radians, close to a sixteenth of a turn, are rounded to whole pixels.
// The set merges samples that land on the same pixel, so a small radius can give fewer than 16
// points.
std::set<std::pair<int, int>> ringPoints(float radius) {
    std::set<std::pair<int, int>> points;
    for (int k = 0; k < 16; ++k) {
        const float a = static_cast<float>(k) * 0.3927f;
        points.insert(
            {static_cast<int>(std::round(radius * std::cos(a))), static_cast<int>(std::round(radius * std::sin(a)))});
    }
    return points;
}

void expectDistinctPairs(const ORVPatchParams& p) {
    std::set<std::pair<std::pair<int, int>, std::pair<int, int>>> pairs;
    for (int i = 0; i < 64; ++i) {
        const std::pair<int, int> a{p.m_points1[i].x, p.m_points1[i].y}, b{p.m_points2[i].x, p.m_points2[i].y};
        EXPECT_NE(a, b) << "pair " << i;
        // std::minmax puts the two points in a fixed order, so (a, b) and (b, a) count as the same
        // pair. Its result refers to a and b, which live until insert has copied them.
        EXPECT_TRUE(pairs.insert(std::minmax(a, b)).second) << "pair " << i << " repeats";
    }
}

TEST(PatchPatternTest, SmallestPatternUsesOneRingDistinctPairsAndTheSeededChannels) {
    const ORVPatchParams p = pattern(5, 5);
    EXPECT_EQ(p.m_patchSize, 5);
    // The half size is 5 / 2 = 2, yet the points lie on the ring of the minimum radius, 5, so
    // samples can fall outside the nominal patch.
    EXPECT_EQ(p.m_halfSize, 2);
    const std::set<std::pair<int, int>> ring = ringPoints(5.0f);
    EXPECT_EQ(ring.size(), 16u);
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(ring.count({p.m_points1[i].x, p.m_points1[i].y})) << "pair " << i;
        EXPECT_TRUE(ring.count({p.m_points2[i].x, p.m_points2[i].y})) << "pair " << i;
    }
    expectDistinctPairs(p);
    // The shared engine is seeded with size x spread and gives the channels first.
    std::mt19937 seeded(25);
    // The draws must be repeated in the pattern's own order: all 64 first channels, then all 64
    // second ones. Any extra draw before or between them would shift the sequence and change every
    // pattern.
    std::uniform_int_distribution<int> channel(0, 2);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p.m_channels1[i], channel(seeded)) << "channel " << i;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p.m_channels2[i], channel(seeded)) << "channel " << i;
}

TEST(PatchPatternTest, LargestPatternSpreadsOverFourRingsWithVaryingThresholds) {
    const ORVPatchParams p = pattern(21, 45);
    std::set<std::pair<int, int>> rings;
    // The four radii split the way from 5 to 21 into thirds: 5, 10.33, 15.67 and 21.
    for (float radius : {5.0f, 5.0f + 16.0f * 0.33333334f, 5.0f + 16.0f * 0.6666667f, 21.0f})
        for (const auto& point : ringPoints(radius))
            rings.insert(point);
    std::set<int> thresholds;
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(rings.count({p.m_points1[i].x, p.m_points1[i].y})) << "pair " << i;
        EXPECT_LE(p.m_thresholds[i], 128);
        EXPECT_LE(p.m_channels1[i], 2);
        thresholds.insert(p.m_thresholds[i]);
    }
    EXPECT_GT(thresholds.size(), 10u);
    expectDistinctPairs(p);
}

TEST(PatchPatternTest, SpreadsBelowOneAndEdgeDirections) {
    struct Case {
        int spread;
        int threshold;
    };
    // Below a spread of 1 all thresholds are equal, to the spread's absolute value: 0 for 0 and 3
    // for -3.
    for (const Case c : {Case{0, 0}, Case{-3, 3}}) {
        const ORVPatchParams p = pattern(9, c.spread);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(p.m_thresholds[i], c.threshold) << "spread " << c.spread;
    }
    const ORVPatchParams right = pattern(11, 11, 3, PATCH_EDGE_RIGHT);
    const ORVPatchParams down = pattern(11, 11, 3, PATCH_EDGE_DOWN);
    // An edge direction keeps both points of a pair on its own side of the centre or on the axis,
    // and the pairs must still be distinct.
    for (int i = 0; i < 64; ++i) {
        EXPECT_GE(right.m_points1[i].x, 0);
        EXPECT_GE(right.m_points2[i].x, 0);
        EXPECT_GE(down.m_points1[i].y, 0);
        EXPECT_GE(down.m_points2[i].y, 0);
    }
    expectDistinctPairs(right);
    expectDistinctPairs(down);
}

TEST(PatchPatternTest, EqualArgumentsGiveEqualPatternsOnAnyThread) {
    const std::vector<int> sizes = {5, 7, 9, 11, 21}, spreads = {5, 5, 9, 11, 45};
    const ORVFeatureExtractor here(sizes, spreads, 3);
    std::vector<ORVPatchParams> there[2];
    // Each thread writes its own element of there, and both are joined before the comparison, so
    // the test needs no lock.
    std::thread t1([&] { there[0] = ORVFeatureExtractor(sizes, spreads, 3).m_patchParams; });
    std::thread t2([&] { there[1] = ORVFeatureExtractor(sizes, spreads, 3).m_patchParams; });
    t1.join();
    t2.join();
    EXPECT_EQ(here.m_patchParams, there[0]);
    EXPECT_EQ(here.m_patchParams, there[1]);
    ASSERT_EQ(here.m_patchParams.size(), 5u);
    // The first two patterns share spread 5 and differ in size alone, which must be enough to tell
    // them apart.
    EXPECT_NE(here.m_patchParams[0], here.m_patchParams[1]);
}

TEST(PatchPatternTest, WarpedCopyTruncatesAfterHalfAStep) {
    ORVPatchParams p;
    p.m_points1[0] = {-3, 2};
    p.m_points2[0] = {3, -1};
    p.m_points1[1] = {-7, 0};
    p.m_thresholds[0] = 9;
    p.m_channels2[0] = 2;
    const ORVPatchParams identity(p, cv::Matx33f::eye());
    // Half is added to each coordinate before the cast drops the fraction towards zero: -3 becomes
    // -2.5 and then -2, while 3 becomes 3.5 and then 3. So even the identity moves negative
    // coordinates one step towards the centre.
    EXPECT_EQ(identity.m_points1[0], (Point{-2, 2}));
    EXPECT_EQ(identity.m_points2[0], (Point{3, 0}));
    EXPECT_EQ(identity.m_points1[1], (Point{-6, 0}));
    // Sizes are taken from the warped points: the farthest coordinate is -6, which gives a half
    // size of 6 and a patch of 2 * 6 + 1 = 13.
    EXPECT_EQ(identity.m_halfSize, 6);
    EXPECT_EQ(identity.m_patchSize, 13);
    EXPECT_EQ(identity.m_thresholds[0], 9);
    EXPECT_EQ(identity.m_channels2[0], 2);
    const ORVPatchParams doubled(p, cv::Matx33f(2, 0, 1, 0, 2, 0, 0, 0, 1));
    EXPECT_EQ(doubled.m_points1[0], (Point{-4, 4}));  // (-5 + 0.5, 4 + 0.5) truncated
    // A homography sending samples to infinity leaves a pattern too wide for
    // any picture, not undefined coordinates.
    const ORVPatchParams degenerate(p, cv::Matx33f(1, 0, 0, 0, 1, 0, 0, 0, 0));
    EXPECT_GE(degenerate.m_halfSize, 32767);
}

TEST(PatchPatternTest, RefusedArguments) {
    const std::vector<int> sizes = {5, 7};
    EXPECT_THROW(ORVFeatureExtractor(sizes, {5}, 3), std::invalid_argument);
    // Channel counts of 0 and 257 lie outside what a pattern accepts.
    EXPECT_THROW(ORVFeatureExtractor(sizes, {5, 5}, 0), std::invalid_argument);
    EXPECT_THROW(ORVFeatureExtractor(sizes, {5, 5}, 257), std::invalid_argument);
    // Too few distinct samples for 64 pairs: refused instead of drawing forever.
    EXPECT_THROW(pattern(1, 5, 3, PATCH_EDGE_NONE, 0.0f), std::invalid_argument);
    EXPECT_THROW(pattern(5, 5, 3, PATCH_EDGE_LEFT), std::invalid_argument);
    // No sizes at all is valid and gives an extractor without patterns.
    EXPECT_TRUE(ORVFeatureExtractor({}, {}, 3).m_patchParams.empty());
}

TEST(PatchPatternTest, ExtractionKeepsOneHashPerPattern) {
    cv::Mat image(60, 70, CV_8UC3);  // the size-21 pattern reaches 21 pixels
    cv::randu(image, 0, 256);
    const ORVFeatureExtractor extractor({5, 7, 9, 11, 21}, {5, 5, 9, 11, 45}, 3);
    ORVImgHashVec hashes;
    // Starting with seven entries shows that extraction resizes the list to the five patterns and
    // leaves no stale hashes behind.
    hashes.hashes.resize(7);
    extractor.ExtractFeatures(image, hashes, cv::Matx33f::eye(), true);
    ASSERT_EQ(hashes.hashes.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_GT(hashes.hashes[i].numSignatures, 0) << "hash " << i;
        EXPECT_TRUE(hashes.hashes[i].hasSigCopy);
    }
    std::vector<cv::Mat> signatures;
    hashes.GetSignatureVector(signatures);
    ASSERT_EQ(signatures.size(), 5u);
    // The vector holds headers on the same pixels, not copies, so a change through one is seen
    // through the other.
    EXPECT_EQ(signatures[2].data, hashes.hashes[2].sigImage.data);

    const ORVFeatureExtractor none({}, {}, 3);
    // With no patterns the five hashes of the earlier call must be cleared.
    none.ExtractFeatures(image, hashes, cv::Matx33f::eye(), true);
    EXPECT_TRUE(hashes.hashes.empty());
}

}  // namespace
}  // namespace ORV_STEREO
