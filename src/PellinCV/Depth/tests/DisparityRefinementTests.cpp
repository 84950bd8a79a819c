#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVDepthUpscale.h"
#include "src/PellinCV/Depth/ORVDisparityRefinement.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

namespace ORV_STEREO {
namespace {

TEST(QuarterPixelSearchTest, WinnerRuleOfTheSearch) {
    struct Case {
        std::vector<std::pair<int, int>> costs;  // cost, offset in visiting order
        int best, second, offset;
        bool accepted;
    };
    const Case cases[] = {
        // 0.8 * 100 = 80 is not above 90.
        {{{100, -4}, {90, -3}, {95, -2}, {200, -1}}, 90, 100, -3, false},
        // 0.8 * 150 = 120 > 100.
        {{{200, -4}, {150, -3}, {100, -2}, {300, -1}, {101, 0}}, 100, 150, -2, true},
        // Ties keep the first visited; the edge of the search is never taken.
        {{{50, 4}, {50, 3}, {500, 2}}, 50, 1000000, 4, false},
        {{}, 1000000, 1000000, 0, false},
    };
    for (const Case& c : cases) {
        QuarterPixelSearch search;
        for (const auto& [cost, offset] : c.costs)
            search.offer(cost, offset);
        EXPECT_EQ(search.best, c.best);
        EXPECT_EQ(search.second, c.second);
        EXPECT_EQ(search.offset, c.offset);
        EXPECT_EQ(search.accepts(3), c.accepted);
    }
}

// Log-Sobel maps where the other side's pixel p equals the own side's pixel
// p - shift: the true quarter-pixel disparity is shift.
void shiftedMaps(int width4, int rows, int shift, cv::Mat& own, cv::Mat& other) {
    own.create(rows, width4, CV_8UC3);
    cv::RNG rng(5);
    rng.fill(own, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    other.create(rows, width4, CV_8UC3);
    for (int y = 0; y < rows; ++y)
        for (int p = 0; p < width4; ++p)
            other.at<cv::Vec3b>(y, p) = own.at<cv::Vec3b>(y, std::clamp(p - shift, 0, width4 - 1));
}

TEST(DisparityRefinementTest, MovesToTheTrueQuarterPixelInsideTheSearchOnly) {
    ORVMultiThreadingManager::SetNumThreads(1);
    struct Case {
        bool isLeft;
        float start;
        int trueQuarter;
        float expected;
    };
    const Case cases[] = {
        {true, -2.0f, -10, -2.5f},  // offset -2: taken
        {false, 3.0f, 13, 3.25f},   // offset +1 on the right side
        {true, -2.0f, -4, -2.0f},   // offset +4: the edge of the search, refused
        {false, 0.0f, -1, 0.0f},    // right side would turn negative: refused
        {true, 1.0f, -10, 1.0f},    // left invalid (+1): skipped
        {false, -1.0f, 13, -1.0f},  // right invalid (-1): skipped
    };
    for (const Case& c : cases) {
        const int W = 24, H = 6;
        cv::Mat own, other;
        shiftedMaps(4 * W, H, c.trueQuarter, own, other);
        cv::Mat disparity(H, W, CV_32F, cv::Scalar(c.start));
        ORVDisparityRefinement refinement;
        // isLeft: own = left map; otherwise own = right map.
        if (c.isLeft)
            refinement.RefineDisparity(disparity, true, own, other);
        else
            refinement.RefineDisparity(disparity, false, other, own);
        // The searches stop at the map edges: the outer columns cannot reach the truth.
        const int first = c.isLeft ? 6 : 2;
        const int last = c.isLeft ? W - 6 : W - 5;
        for (int y = 0; y < H; ++y)
            for (int x = first; x <= last; ++x)
                ASSERT_FLOAT_EQ(disparity.at<float>(y, x), c.expected)
                    << (c.isLeft ? "left" : "right") << " start " << c.start << " truth " << c.trueQuarter << " at "
                    << x << "," << y;
        EXPECT_FLOAT_EQ(disparity.at<float>(0, 1), c.start);
    }
    ORVMultiThreadingManager::SetNumThreads(4);
}

TEST(DisparityRefinementTest, RowBodyRefinesOnlyTheRowsOfItsCall) {
    const int W = 24, H = 7;  // three calls: rows 0-2, 3-5, 6
    cv::Mat own, other;
    shiftedMaps(4 * W, H, -10, own, other);
    for (int call = 0; call < 3; ++call) {
        cv::Mat disparity(H, W, CV_32F, cv::Scalar(-2.0f));
        refinementWithoutSmoothing_sobel8U(3, own, other, disparity, false)(cv::Range(call, call + 1));
        for (int y = 0; y < H; ++y) {
            const bool mine = y >= 3 * call && y < std::min(3 * call + 3, H);
            EXPECT_FLOAT_EQ(disparity.at<float>(y, 10), mine ? -2.5f : -2.0f) << "call " << call << " row " << y;
        }
    }
    // A call past the thread count refines nothing.
    cv::Mat untouched(H, W, CV_32F, cv::Scalar(-2.0f));
    refinementWithoutSmoothing_sobel8U(3, own, other, untouched, false)(cv::Range(3, 5));
    EXPECT_EQ(cv::countNonZero(untouched != -2.0f), 0);
}

TEST(DepthUpscaleTest, ScalesByTheWholeWidthRatioAndFiltersWithinTheWindowRange) {
    ORVBufferPool pool;
    for (const int guideWidth : {640, 650}) {
        cv::Mat guide(480, guideWidth, CV_8UC3);
        cv::randu(guide, 0, 256);
        cv::Mat low(120, 160, CV_32F);
        cv::randu(low, 1.0, 9.0);
        // No iteration: the resized map times 4 (650 / 160 is 4 too).
        cv::Mat output;
        ORVDepthUpscale(0, pool, true, guide, low, output, 5);
        cv::Mat resized;
        cv::resize(low, resized, guide.size(), 0.0, 0.0, cv::INTER_LINEAR);
        EXPECT_LT(cv::norm(output, resized * 4.0, cv::NORM_INF), 1e-5) << guideWidth;

        // One iteration: the guided filter with epsilon 6.5536, held to the 5 x 5 range.
        ORVDepthUpscale(1, pool, true, guide, low, output, 5);
        cv::Mat expected = resized * 4.0, upper, lower;
        const cv::Mat element = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
        cv::dilate(expected, upper, element);
        cv::erode(expected, lower, element);
        ORVGuidedFilter filter(&pool);
        filter.SetGuideImg(guide, 1, 6.5536f);
        filter.Filter(guide, expected, expected, nullptr);
        expected = cv::min(cv::max(expected, lower), upper);
        EXPECT_LT(cv::norm(output, expected, cv::NORM_INF), 1e-4) << guideWidth;
        EXPECT_GT(cv::norm(output, resized * 4.0, cv::NORM_INF), 0.1) << "the filter changed nothing";
        cv::Mat outside = (output > upper + 1e-4) | (output < lower - 1e-4);
        EXPECT_EQ(cv::countNonZero(outside), 0);
    }
}

}  // namespace
}  // namespace ORV_STEREO
