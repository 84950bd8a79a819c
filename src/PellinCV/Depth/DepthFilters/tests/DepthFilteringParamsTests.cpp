/*
 * Checks how a focus depth and a steepness are derived from a depth histogram. Some tests fill the
 * public fields by hand, to reach one rule at a time with known numbers; others run Initialize on
 * a small depth map and follow the whole path from crop limits through the histogram to focus and
 * steepness. The bins hold shares of the total and divide the range from m_histMinDepth to
 * m_histMaxDepth evenly, which is how a bin number becomes a depth.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include "src/PellinCV/Depth/DepthFilters/ORVDepthFilteringParams.h"

namespace ORV_DEPTH_FILTERS {
namespace {

// A crafted histogram of ten bins over [1000, 2000).
ORVDepthFilteringParams withHistogram(const std::vector<float>& bins) {
    // Skips Initialize and sets just what the focus and steepness searches need. Ten bins over
    // 1000 make each bin 100 wide, so bin 6 stands for 1000 + 6 * 100 = 1600.
    ORVDepthFilteringParams p;
    ORVDepthFilteringParams::InitGenericFilteringParams(p.m_focusingParams);
    p.m_histMinDepth = 1000.0f;
    p.m_histMaxDepth = 2000.0f;
    // The true makes the matrix copy the values; without it the returned object would point into
    // the caller's vector.
    p.m_depthHist = cv::Mat(bins, true);
    return p;
}

TEST(DepthFilteringParamsTest, FocusAtMassShareOrValley) {
    struct Case {
        const char* name;
        std::vector<float> bins;
        float focus;
    };
    // In the first case bins 0 to 5 hold 21/55 = 0.38 and bin 6 brings this to 28/55 = 0.51. In
    // the second the first four bins hold only 0.38, so the mass rule would answer later than bin
    // 2: the expected 1200 shows that the valley wins.
    const Case cases[] = {
        // Only rising: no valley; the cumulative share first exceeds 0.4 at bin 6.
        {"40 % mass",
         {1 / 55.f, 2 / 55.f, 3 / 55.f, 4 / 55.f, 5 / 55.f, 6 / 55.f, 7 / 55.f, 8 / 55.f, 9 / 55.f, 10 / 55.f},
         1600.0f},
        // A first mode falling at bin 2 with enough mass: its middle.
        {"valley", {0.04f, 0.08f, 0.2f, 0.06f, 0.02f, 0.0f, 0.1f, 0.2f, 0.2f, 0.1f}, 1200.0f},
        // No pixel at all: the histogram's start.
        {"empty", std::vector<float>(10, 0.0f), 1000.0f},
    };
    for (const Case& c : cases) {
        ORVDepthFilteringParams p = withHistogram(c.bins);
        // No depth in this histogram is negative, so a focus that was never written is noticed.
        float focus = -1.0f;
        p.FindHistBasedAutoFocus(focus);
        EXPECT_FLOAT_EQ(focus, c.focus) << c.name;
        EXPECT_EQ(p.m_autoFocus, focus) << c.name;
    }
}

TEST(DepthFilteringParamsTest, KindRules) {
    ORVDepthFilteringParams p;
    ORVDepthFilteringParams::InitGenericFilteringParams(p.m_focusingParams);
    p.m_focusingParams[CropMinDepth] = 100.0f;  // below the histogram's lowest start
    p.m_focusingParams[CropMaxDepth] = 30000.0f;
    p.m_histMinDepth = 250.0f;
    // This puts the focus 10000 above the histogram's start. The steepness expected for
    // FocusInitial is three quarters of that distance, and for FocusAutoWide one and a half times.
    p.m_autoFocus = 10250.0f;
    p.m_steepness = 900.0f;
    struct Case {
        DepthFilterType type;
        float focus, steepness;
    };
    const Case cases[] = {
        {FocusCropMinimum, 250.0f, 500.0f}, {FocusInitial, 10250.0f, 7500.0f},    {FocusAutoWide, 10250.0f, 15000.0f},
        {FocusNearest, 300.0f, 15000.0f},   {BokehHighQuality, 10250.0f, 900.0f},
    };
    for (const Case& c : cases) {
        float focus = 0.0f, steepness = 0.0f;
        p.GetAutoFocus(c.type, focus);
        p.GetAutoFocusSteepness(c.type, steepness);
        EXPECT_FLOAT_EQ(focus, c.focus) << c.type;
        EXPECT_FLOAT_EQ(steepness, c.steepness) << c.type;
    }
    p.m_autoFocus = 2250.0f;  // 2000 above the start: the lower bound holds
    float steepness = 0.0f;
    p.GetAutoFocusSteepness(FocusInitial, steepness);
    EXPECT_FLOAT_EQ(steepness, 4000.0f);
    p.m_steepness = 0.0f;  // not found yet: the largest steepness
    p.GetAutoFocusSteepness(BokehLowQuality, steepness);
    EXPECT_FLOAT_EQ(steepness, 8000.0f);
}

// A near disc (1500) over the weighted centre of a far plane (4000).
TEST(DepthFilteringParamsTest, PlanesSceneFocusesOnTheCentralPlane) {
    cv::Mat depth(120, 160, CV_32F, cv::Scalar(4000.0f));
    cv::circle(depth, cv::Point(80, 60), 40, cv::Scalar(1500.0f), cv::FILLED);
    // The far patch separates two limits: the crop maximum follows the data to 30000, while the
    // histogram stops at 25000.
    depth(cv::Rect(0, 0, 20, 10)).setTo(30000.0f);  // beyond the histogram's end
    ORVDepthFilteringParams p;
    ASSERT_TRUE(p.Initialize(cv::Mat(), depth));
    EXPECT_EQ(p.m_focusingParams[CropMinDepth], 1500.0f);  // the crop is the whole image
    EXPECT_EQ(p.m_focusingParams[CropMaxDepth], 30000.0f);
    EXPECT_EQ(p.m_histMaxDepth, 25000.0f);
    EXPECT_EQ(p.m_depthHist.rows, 200);
    EXPECT_NEAR(cv::sum(p.m_depthHist)[0], 1.0, 1e-5);
    // One bin is (25000 - 1500) / 200 = 117.5 wide, so the focus may be off by two bins, or 235.
    EXPECT_NEAR(p.m_autoFocus, 1500.0f, 2 * (25000.0f - 1500.0f) / 200);
    EXPECT_GE(p.m_steepness, 500.0f);
    EXPECT_LE(p.m_steepness, 8000.0f);
    EXPECT_EQ(p.m_weightMap.size(), depth.size());
    double lo = 0.0, hi = 0.0;
    cv::minMaxLoc(p.m_weightMap, &lo, &hi);
    EXPECT_NEAR(lo, 0.0, 1e-6);
    EXPECT_NEAR(hi, 1.0, 1e-6);
}

TEST(DepthFilteringParamsTest, DegenerateLimitsStayInsideTheHistogram) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float value;
        float focus;
    };
    const Case cases[] = {
        {"equal limits", 3000.0f, 3000.0f},
        {"reversed limits: all nearer than 250", 100.0f, 250.0f},
    };
    // A flat map makes the nearest and farthest depth equal, so the histogram has no width, and
    // for 100 the raised start even lies above the end. Both must still give a finite focus at the
    // start and the largest steepness; the NaN pixel must not spread into either.
    for (const Case& c : cases) {
        cv::Mat depth(40, 40, CV_32F, cv::Scalar(c.value));
        depth.at<float>(3, 3) = nan;
        ORVDepthFilteringParams p;
        ASSERT_TRUE(p.Initialize(cv::Mat(), depth)) << c.name;
        EXPECT_EQ(p.m_autoFocus, c.focus) << c.name;
        EXPECT_EQ(p.m_steepness, 8000.0f) << c.name;
    }
}

TEST(DepthFilteringParamsTest, SaliencyWindowCount) {
    ORVDepthFilteringParams empty;
    int bins = -1;
    EXPECT_FALSE(empty.FindSaliencyBasedSteepness(0, 0.5f, bins));
    ORVDepthFilteringParams p = withHistogram({0.0f, 0.1f, 0.2f, 0.4f, 0.2f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(p.FindSaliencyBasedSteepness(3, 0.75f, bins));
    EXPECT_EQ(bins, 2);  // 0.4 + 0.2 + 0.2 on the first step
    // The bins sum to 1, so a share of 2.0 can't be reached and the search has to end by its
    // fallback.
    ASSERT_TRUE(p.FindSaliencyBasedSteepness(3, 2.0f, bins));
    EXPECT_EQ(bins, 20);  // never reached: a tenth of the bins
    cv::Mat mask;
    // The colours are never filled in, so the mask of ones must not depend on them.
    ORVDepthFilteringParams::ComputeSaliencyMask(cv::Mat(3, 5, CV_8UC3), mask);
    EXPECT_EQ(cv::countNonZero(mask == 1.0f), 15);
}

}  // namespace
}  // namespace ORV_DEPTH_FILTERS
