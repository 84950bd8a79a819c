/*
 * Checks the feature collection step of the stereo alignment: edge images, strip layout, far
 * flags, coarse matching and the refined pairs appended to the match store. The small helpers are
 * tested first on hand-made numbers; the fixture tests then run the collector on a synthetic pair
 * whose true shift is known, so each result can be compared with that shift. Log text is evidence
 * too: the fixture installs a callback that copies every line into a shared list, and tests count
 * lines holding a given text. Settings, data and store are built inside each test, so only the log
 * list, the reporting level and the callback are shared state.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ImgResizing4.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentFeatures.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentMatchStore.h"
#include "src/PellinCV/Depth/StereoLog.h"

namespace ORV_STEREO {
namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
// Copies the text into a string, so nothing depends on the logger's buffer after the call returns.
// Appending and counting take the same lock, so a line logged from another thread cannot change
// the list in the middle of a count.
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}
// Counts lines, not occurrences: a line holding the text twice still counts once. The match is a
// plain substring search, so callers pass enough of the message to tell it from others.
int linesWith(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    return static_cast<int>(std::count_if(g_lines.begin(), g_lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// The refinement's two gray views are the halves of one block: each half's
// edge rows reflect its own rows, as for a picture of its own.
TEST(RefinementEdgesTest, EachHalfOfABlockReflectsItsOwnRows) {
    // Random noise makes neighbouring rows differ, so an edge row computed from the wrong half
    // would show up in the comparison.
    cv::Mat block(2 * 24, 30, CV_8UC1);
    cv::randu(block, 0, 256);
    for (const cv::Range half : {cv::Range(0, 24), cv::Range(24, 48)}) {
        const cv::Mat view = block.rowRange(half);
        cv::Mat edges, alone;
        refinementEdges(view, edges);
        // OpenCV filters normally read real pixels beyond a view when its parent matrix has them,
        // so row 24 would take row 23 of the other half as its neighbour. The clone has no parent,
        // which forces true reflection and gives the reference result.
        cv::Sobel(view.clone(), alone, -1, 1, 1, 3, 1.0, 50.0, cv::BORDER_REFLECT_101);
        // Must hold before the norm is taken, since cv::norm needs both matrices to have the same
        // type.
        ASSERT_EQ(edges.type(), CV_8UC1);
        EXPECT_EQ(cv::norm(edges, alone, cv::NORM_INF), 0.0) << "rows from " << half.start;
    }
    cv::Mat flat;
    // A flat picture has zero derivative everywhere, leaving only the offset of 50. The offset
    // keeps moderate negative derivatives representable in 8 bits: -30 becomes 20, while anything
    // below -50 is clamped to 0.
    refinementEdges(cv::Mat(8, 8, CV_8UC1, cv::Scalar(90)), flat);
    EXPECT_EQ(cv::countNonZero(flat != 50), 0);
}

// The previous match count picks the number of parts, and its steps are inclusive at the top: 100
// still gives 4 parts, 101 gives 8. At 301 there are 32 parts but only 16 bands, because every
// second part is used: the part height is 320 / 32 = 10 while the band starts stay 20 rows apart.
TEST(AlignmentStripsTest, PartsFollowThePreviousFramesCount) {
    const int h = 320;
    struct Case {
        bool useStrips;
        int previous;
        int parts;
        int bands;
        int stride;  // rows between band starts
    };
    const Case cases[] = {
        {false, 1000, 1, 1, 0}, {true, 0, 4, 4, 80},     {true, 100, 4, 4, 80},   {true, 101, 8, 8, 40},
        {true, 200, 8, 8, 40},  {true, 250, 16, 16, 20}, {true, 301, 32, 16, 20},
    };
    for (const Case& c : cases) {
        const ORVAlignmentStrips strips = alignmentStrips(h, c.useStrips, c.previous);
        EXPECT_EQ(strips.parts, c.parts) << c.previous;
        ASSERT_EQ(strips.rows.size(), static_cast<std::size_t>(c.bands)) << c.previous;
        // Without strips there is a single band, exactly the image, with no margin rows added.
        if (!c.useStrips) {
            EXPECT_EQ(strips.rows[0], cv::Range(0, h));
            continue;
        }
        const int height = h / c.parts;
        for (int k = 0; k < c.bands; ++k) {
            const int start = k * c.stride;
            // Each band is widened by 4 rows on both sides and clamped to the image. With 16
            // parts, band 1 is rows 16 to 44 and overlaps its neighbours. With 32 parts it is 16
            // to 34, and band 2 starts at 36, so two rows between them are left out.
            EXPECT_EQ(strips.rows[k], cv::Range(std::max(start - 4, 0), std::min(start + height + 4, h)))
                << c.previous << " band " << k;
        }
    }
}

// Both decision paths are covered. Without a usable horizon, both masks must be valid and above
// 128 at the match, and the horizontal gap must be under 110 px. With one, the distance to the
// horizon segment decides instead. The steps share one data object, so each depends on the masks
// and flags left by the step before.
TEST(FarFlagTest, SkyOrHorizonWithASmallHorizontalGap) {
    ORVCommonStereoData data;
    data.m_bSkyMasksValid = true;
    data.m_leftSkyMask[0] = cv::Mat(100, 100, CV_8UC1, cv::Scalar(129));
    data.m_rightSkyMask[0] = cv::Mat(100, 100, CV_8UC1, cv::Scalar(129));
    ORVFeatureCollectionSettings settings;
    const float q = 0.25f;  // masks at a quarter of the full-resolution width
    // Scaled by q, this samples the mask at (50, 50). The right points, at x = 90.1 and 309.9,
    // also land inside the 100 px mask, so border handling plays no part here.
    const cv::Point2f l(200.0f, 200.0f);
    EXPECT_EQ(farFlagOf(data, settings, q, l, l - cv::Point2f(109.9f, 0.0f)), 1);
    EXPECT_EQ(farFlagOf(data, settings, q, l, l - cv::Point2f(110.0f, 0.0f)), 0);
    EXPECT_EQ(farFlagOf(data, settings, q, l, l + cv::Point2f(109.9f, 0.0f)), 1);  // either sign

    data.m_rightSkyMask[0].setTo(128);  // not above 128 in one view
    EXPECT_EQ(farFlagOf(data, settings, q, l, l), 0);
    data.m_rightSkyMask[0].setTo(255);
    data.m_bSkyMasksValid = false;
    EXPECT_EQ(farFlagOf(data, settings, q, l, l), 0);
    data.m_bSkyMasksValid = true;

    // With IMU and a ground polygon the horizon decides, whatever the masks say.
    data.m_bImuValid = data.m_bGroundPolygonValid = true;
    data.m_groundPolygon[0] = cv::Point2f(0.0f, 500.0f);
    data.m_groundPolygon[1] = cv::Point2f(1000.0f, 500.0f);
    data.m_horizonState = 0;
    // The horizon runs along row 500, so this point is 199 px away and is flagged, while the next,
    // at exactly 200 px, is not. The third lies beyond the segment's left end and is measured to
    // that end: sqrt(150² + 100²), about 180 px.
    EXPECT_EQ(farFlagOf(data, settings, q, cv::Point2f(300.0f, 301.0f), cv::Point2f(300.0f, 301.0f)), 1);
    EXPECT_EQ(farFlagOf(data, settings, q, cv::Point2f(300.0f, 300.0f), cv::Point2f(300.0f, 300.0f)), 0);
    EXPECT_EQ(farFlagOf(data, settings, q, cv::Point2f(-150.0f, 600.0f), cv::Point2f(-150.0f, 600.0f)), 1);
    data.m_leftSkyMask[0].setTo(0);
    EXPECT_EQ(farFlagOf(data, settings, q, cv::Point2f(300.0f, 450.0f), cv::Point2f(300.0f, 450.0f)), 1);
    data.m_groundPolygon[1] = data.m_groundPolygon[0];  // no length: distance to vertex 0
    // The distance to (0, 500) is about 158 px here and 250 px for the next point. The second
    // point would be at distance 0 from the former segment, so its 0 shows that only the vertex is
    // measured.
    EXPECT_EQ(farFlagOf(data, settings, q, cv::Point2f(150.0f, 550.0f), cv::Point2f(150.0f, 550.0f)), 1);
    EXPECT_EQ(farFlagOf(data, settings, q, cv::Point2f(250.0f, 500.0f), cv::Point2f(250.0f, 500.0f)), 0);
    data.m_leftSkyMask[0].setTo(255);
    // For these states the answer is 0 even though the point lies on the horizon vertex and both
    // masks read 255, so neither path may be used as a fallback.
    for (const std::uint8_t state : {1, 2, 3}) {
        data.m_horizonState = state;
        EXPECT_EQ(farFlagOf(data, settings, q, cv::Point2f(0.0f, 500.0f), cv::Point2f(0.0f, 500.0f)), 0) << int(state);
    }
}

// Coordinates address pixel centres at whole numbers. For (0.25, 0.25) the top row gives 25 and
// the bottom row 75, and 0.75 x 25 + 0.25 x 75 = 37.5. An empty mask yields 0, which a caller
// testing for values above 128 reads as no sky.
TEST(FarFlagTest, BilinearMaskSampleReflectsAtTheBorderAndTruncates) {
    cv::Mat mask = (cv::Mat_<std::uint8_t>(2, 3) << 0, 100, 200, 50, 150, 255);
    EXPECT_EQ(sampleBilinearByte(mask, {0.5f, 0.0f}, cv::BORDER_REFLECT_101), 50);
    EXPECT_EQ(sampleBilinearByte(mask, {0.25f, 0.25f}, cv::BORDER_REFLECT_101), 37);  // 37.5 truncated
    // Column 3 reflects to column 1, row 2 to row 0.
    EXPECT_EQ(sampleBilinearByte(mask, {2.5f, 0.0f}, cv::BORDER_REFLECT_101), 150);
    EXPECT_EQ(sampleBilinearByte(mask, {0.0f, 1.5f}, cv::BORDER_REFLECT_101), 25);
    EXPECT_EQ(sampleBilinearByte(cv::Mat(), {0.0f, 0.0f}, cv::BORDER_REFLECT_101), 0);
}

// A textured full-resolution pair whose right view shows the left content
// `shift` px further left (and `rowShift` rows up), with the level-0 images
// the alignment pre-processor makes.
class FeatureCollectionTest : public testing::Test {
protected:
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
    }
    // The callback is a static that outlives the fixture, so it is cleared here to stop later
    // tests from feeding this list.
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }

    static void makePair(ORVCommonStereoData& data, float shift, float rowShift) {
        const cv::Size size(640, 480);
        cv::Mat texture(size, CV_8UC3);
        // The fixed seed gives the same texture on every run. The blur spreads the noise over
        // several pixels so that it survives the reduction to level 0, and the normalisation then
        // restores the contrast the blur took away.
        cv::RNG random(7);
        random.fill(texture, cv::RNG::UNIFORM, 0, 256);
        cv::GaussianBlur(texture, texture, cv::Size(0, 0), 3.0);
        cv::normalize(texture, texture, 0, 255, cv::NORM_MINMAX);
        cv::Mat right;
        // warpAffine treats this as the left-to-right map, since WARP_INVERSE_MAP is not set. A
        // left point at x = 100 with a shift of 32 therefore appears at x = 68 in the right
        // picture, and left.x - right.x equals the shift.
        const cv::Mat move = (cv::Mat_<double>(2, 3) << 1, 0, -shift, 0, 1, -rowShift);
        cv::warpAffine(texture, right, move, size, cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
        data.m_leftRectified = texture;
        data.m_rightRectified = right;
        // The calibration size equals the picture size, so calibration pixels and picture pixels
        // coincide in these tests.
        data.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, static_cast<float>(size.width));
        data.setCalibrationFloat(CalibrationBlock::SET0_HEIGHT, static_cast<float>(size.height));
        cv::Mat tall;
        ImgResizing4(texture, tall, data.m_leftPyramid[0]);
        ImgResizing4(right, tall, data.m_rightPyramid[0]);
        // All-zero masks mean no sky until a test fills them.
        data.m_leftSkyMask[0] = cv::Mat(data.m_leftPyramid[0].size(), CV_8UC1, cv::Scalar(0));
        data.m_rightSkyMask[0] = cv::Mat(data.m_leftPyramid[0].size(), CV_8UC1, cv::Scalar(0));
    }
};

TEST_F(FeatureCollectionTest, CoarsePairsKeepTheShiftAndTheRowBound) {
    struct Case {
        float rowShift;  // full-resolution rows; level rows are a quarter
        bool kept;
    };
    // 280 full rows = 70 level rows = 140 doubled: kept; 284 -> 142: dropped.
    for (const Case& c : {Case{0.0f, true}, Case{280.0f, true}, Case{284.0f, false}}) {
        ORVCommonStereoData data;
        makePair(data, 32.0f, c.rowShift);
        ORVAlignmentFeatureCollector collector;
        collector.ExtractCoarseMatches(data, {}, true);
        const auto& l = collector.leftMatches;
        const auto& r = collector.rightMatches;
        ASSERT_EQ(l.size(), r.size());
        if (!c.kept) {
            EXPECT_TRUE(l.empty()) << l.size();
            continue;
        }
        ASSERT_GT(l.size(), 100u) << c.rowShift;
        std::size_t exact = 0;
        for (std::size_t i = 0; i < l.size(); ++i)
            exact += l[i].x - r[i].x == 16.0f && l[i].y - r[i].y == c.rowShift / 2.0f;
        EXPECT_GT(exact, l.size() * 9 / 10) << c.rowShift;
    }
}

// Bands are used only when the alignment is continuous, already bootstrapped, not the first one
// and not run with the right view as primary. The last two cases each break one condition and must
// log no strip line, yet still find the same shift over the whole image.
TEST_F(FeatureCollectionTest, ContinuousAlignmentMatchesInBandsAcrossTheWholeImage) {
    ORVCommonStereoData data;
    makePair(data, 32.0f, 0.0f);
    data.m_bAlignmentBootstrapped = true;
    ORVFeatureCollectionSettings settings;
    settings.continuousAlignment = true;
    struct Case {
        bool firstAlignment;
        bool setB;
        int previous;
        const char* line;
    };
    const Case cases[] = {
        {false, false, 250, "Using 16 image parts"},
        {false, false, 301, "Using 32 image parts"},
        {true, false, 250, nullptr},
        {false, true, 250, nullptr},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        data.m_bRightPrimary = c.setB;
        ORVAlignmentFeatureCollector collector;
        // Seeds the count that selects the strip layout, standing for the result of a previous
        // frame.
        collector.lastMatchCount = c.previous;
        collector.ExtractCoarseMatches(data, settings, c.firstAlignment);
        EXPECT_EQ(linesWith("image parts"), c.line != nullptr ? 1 : 0);
        if (c.line != nullptr) {
            EXPECT_EQ(linesWith(c.line), 1);
        }
        const auto& l = collector.leftMatches;
        ASSERT_GT(l.size(), 100u);
        float lowest = 0.0f;
        std::size_t exact = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
            lowest = std::max(lowest, l[i].y);
            exact += l[i].x - collector.rightMatches[i].x == 16.0f && l[i].y == collector.rightMatches[i].y;
        }
        EXPECT_GT(exact, l.size() * 9 / 10);
        // Band rows are placed back into the image: pairs reach its lower part.
        EXPECT_GT(lowest, 1.3f * static_cast<float>(data.m_leftPyramid[0].rows));
    }
}

TEST_F(FeatureCollectionTest, RefinedPairsReachTheStoreInCalibrationPixelsWithFarFlags) {
    ORVCommonStereoData data;
    // A shift of 9 px is 2.25 level-0 pixels, which a whole-pixel coarse offset cannot express: 2
    // level pixels would be 8 px, a miss of 1. Landing within 0.5 px therefore needs the
    // refinement.
    makePair(data, 9.0f, 0.0f);
    ORVAlignmentMatchStore store;
    store.append({1.0f, 2.0f}, {3.0f, 4.0f}, 0);  // earlier frames' matches stay
    ORVAlignmentFeatureCollector collector;
    ORVFeatureCollectionSettings settings;
    collector.CollectFeatureMatches(data, store, settings, true);
    ASSERT_GT(collector.lastMatchCount, 100);
    // lastMatchCount covers this run only, while the store also holds the seeded match. The loop
    // below starts at 1 for the same reason.
    ASSERT_EQ(store.size(), 1u + static_cast<std::size_t>(collector.lastMatchCount));
    EXPECT_EQ(store.collectedLeft[0], cv::Point2f(1.0f, 2.0f));
    std::size_t close = 0;
    for (std::size_t i = 1; i < store.size(); ++i) {
        const cv::Point2f d = store.collectedLeft[i] - store.collectedRight[i];
        close += std::fabs(d.x - 9.0f) < 0.5f && std::fabs(d.y) < 0.5f;
        EXPECT_EQ(store.collectedFarFlags[i], 0);
    }
    EXPECT_GT(close, (store.size() - 1) * 9 / 10);
    EXPECT_EQ(linesWith("\tCollected " + std::to_string(collector.lastMatchCount) + " features"), 1);
    EXPECT_EQ(linesWith("Total features collected :" + std::to_string(store.size())), 1);

    // Sky in both masks and a 9 px gap: every pair is far.
    data.m_bSkyMasksValid = true;
    data.m_leftSkyMask[0].setTo(255);
    data.m_rightSkyMask[0].setTo(255);
    // Empties the store so that its size and flags describe the second run alone.
    store.truncate(0);
    collector.CollectFeatureMatches(data, store, settings, true);
    ASSERT_GT(store.size(), 100u);
    EXPECT_EQ(std::count(store.collectedFarFlags.begin(), store.collectedFarFlags.end(), 1),
              static_cast<long>(store.size()));
}

// Each refusal comes from a different stage, and the shared store must still hold just its seeded
// match after all of them, so nothing may be appended before the whole collection has succeeded.
TEST_F(FeatureCollectionTest, RefusalsLeaveTheStoreAsItWas) {
    ORVFeatureCollectionSettings settings;
    ORVAlignmentMatchStore store;
    store.append({1.0f, 2.0f}, {3.0f, 4.0f}, 0);
    {
        ORVCommonStereoData data;
        makePair(data, 9.0f, 0.0f);
        // The pyramid images are still present, so coarse matching succeeds and the failure comes
        // later. The pool usage of 0 shows that borrowed buffers are returned even when an
        // exception unwinds the call.
        data.m_leftRectified = cv::Mat();
        ORVAlignmentFeatureCollector collector;
        EXPECT_THROW(collector.CollectFeatureMatches(data, store, settings, true), std::runtime_error);
        EXPECT_FALSE(collector.leftMatches.empty());  // this frame's coarse pairs
        EXPECT_EQ(data.m_bufferPool.currentUsage(), 0);
    }
    {
        ORVCommonStereoData data;
        makePair(data, 9.0f, 0.0f);
        // Level-0 images of unequal size are refused, and so are empty ones. The same collector is
        // used for both, so a throw must not stop it from checking its next input.
        cv::resize(data.m_rightPyramid[0], data.m_rightPyramid[0], cv::Size(100, 60));
        ORVAlignmentFeatureCollector collector;
        EXPECT_THROW(collector.CollectFeatureMatches(data, store, settings, true), std::runtime_error);
        data.m_rightPyramid[0] = cv::Mat();
        data.m_leftPyramid[0] = cv::Mat();
        EXPECT_THROW(collector.CollectFeatureMatches(data, store, settings, true), std::runtime_error);
    }
    EXPECT_EQ(store.size(), 1u);
}

}  // namespace
}  // namespace ORV_STEREO
