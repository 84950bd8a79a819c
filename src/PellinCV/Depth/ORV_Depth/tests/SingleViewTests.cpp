/*
 * Checks the filter module's single-view steps: filling holes from the farther side, the partial
 * fill that also lowers confidence, the confidence floor before smoothing, and the parameter ids
 * it accepts, along with the helper that splits a map in two. Left-view disparities are negative
 * and right-view ones positive, so in both the value nearer to zero is the farther surface.
 * FillRow builds a tiny map, hole mask, guide and confidence; a test passes them to the module,
 * which edits them in place, and then reads the row and the mask back.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {
namespace {

// Row 1 of a two-row map holds the case; row 0 is the row above.
struct FillRow {
    cv::Mat disp, hole, guide, conf;
    // The other maps take their size from disp, so disp has to stay the first member. Both rows
    // start at the value for above, and row 1 is then overwritten; the default of -50 matches no
    // value in row 1, so a pixel filled from above is easy to tell.
    FillRow(const std::vector<float>& values, const std::vector<int>& holes, float above = -50.0f)
        : disp(2, static_cast<int>(values.size()), CV_32F, cv::Scalar(above)),
          hole(disp.size(), CV_8U, cv::Scalar(0)),
          guide(disp.size(), CV_8UC3, cv::Scalar(100, 100, 100)),
          conf(disp.size(), CV_32F, cv::Scalar(0.9f)) {
        for (std::size_t i = 0; i < values.size(); ++i)
            disp.at<float>(1, static_cast<int>(i)) = values[i];
        for (const int c : holes)
            hole.at<std::uint8_t>(1, c) = 255;
    }
    std::vector<float> row() const { return disp.row(1); }
    // Row 0 is never marked at construction, so this is the number of holes still open in row 1.
    int masked() const { return cv::countNonZero(hole); }
};

class SingleViewTest : public ::testing::Test {
protected:
    SingleViewTest() : module("Filtering_quarter", 0, 0) { module.commonData = &data; }
    // Declared before the module that keeps a pointer to it, so it is destroyed after the module.
    ORVCommonStereoData data;
    ORV_Filter_Module module;
};

TEST_F(SingleViewTest, BackgroundFillRowsOfTheLeftView) {
    const float H = 0.0f;  // the value under a hole before filling
    struct Case {
        const char* name;
        std::vector<float> values;
        std::vector<int> holes;
        std::vector<float> expected;
    };
    // In the first case the borders are -10 and -2; -2 is farther, so all three holes take it from
    // the right. In the last two cases the values stay as they were although the mask is still
    // cleared.
    const std::vector<Case> cases = {
        {"right border farther: backward pass",
         {-10, -10, H, H, H, -2, -2, -2},
         {2, 3, 4},
         {-10, -10, -2, -2, -2, -2, -2, -2}},
        {"left border farther: from the left",
         {-2, -2, H, H, H, -10, -10, -10},
         {2, 3, 4},
         {-2, -2, -2, -2, -2, -10, -10, -10}},
        {"one-pixel hole keeps its value", {-2, -2, H, -10, -10, -10}, {2}, {-2, -2, H, -10, -10, -10}},
        {"hole into the last columns ends the row", {-2, -2, -2, -2, H, H}, {4, 5}, {-2, -2, -2, -2, H, H}},
    };
    for (const Case& c : cases) {
        FillRow row(c.values, c.holes);
        module.FillByBackgroundLeft32F(row.disp, row.hole, row.guide);
        EXPECT_EQ(row.row(), c.expected) << c.name;
        EXPECT_EQ(row.masked(), 0) << c.name;
        EXPECT_EQ(row.disp.at<float>(0, 2), -50.0f) << c.name;  // row 0 never changes
    }
}

TEST_F(SingleViewTest, ColourDecidesBetweenLeftAndAbove) {
    // The hole's colour matches the row above better than its left
    // neighbour at column 2, and ties at column 3.
    FillRow row({-2, -2, 0, 0, -10, -10}, {2, 3});
    // At column 2 the hole differs by 10 from the pixel above and by 60 from its left neighbour,
    // so above wins. At column 3 both differ by 0 and the left one is taken, which holds -50 by
    // then because column 2 was filled first.
    row.guide.at<cv::Vec3b>(1, 2) = cv::Vec3b(100, 100, 160);
    row.guide.at<cv::Vec3b>(0, 2) = cv::Vec3b(100, 100, 150);
    row.guide.at<cv::Vec3b>(1, 3) = cv::Vec3b(100, 100, 160);
    row.guide.at<cv::Vec3b>(0, 3) = cv::Vec3b(100, 100, 160);
    module.FillByBackgroundLeft32F(row.disp, row.hole, row.guide);
    EXPECT_EQ(row.disp.at<float>(1, 2), -50.0f);  // from above
    EXPECT_EQ(row.disp.at<float>(1, 3), -50.0f);  // tie: the (filled) left neighbour
}

// The signs are mirrored here: with borders 2 and 10 the smaller value is the background,
// whichever side it lies on.
TEST_F(SingleViewTest, RightViewFillsFromTheSmallerSide) {
    FillRow row({2, 2, 0, 0, 0, 10, 10, 10}, {2, 3, 4});
    module.FillByBackgroundRight32F(row.disp, row.hole, row.guide);
    EXPECT_EQ(row.row(), (std::vector<float>{2, 2, 2, 2, 2, 10, 10, 10}));
    FillRow back({10, 10, 0, 0, 0, 2, 2, 2}, {2, 3, 4});
    module.FillByBackgroundRight32F(back.disp, back.hole, back.guide);
    EXPECT_EQ(back.row(), (std::vector<float>{10, 10, 2, 2, 2, 2, 2, 2}));
}

TEST_F(SingleViewTest, HalfWayFillLeavesTheLastTwoPixels) {
    // A 6-pixel hole at columns 12-17 between -2 and -10.
    std::vector<float> values(20, -2.0f), expected(20, -2.0f);
    for (int c = 12; c < 18; ++c)
        values[static_cast<std::size_t>(c)] = 0.0f;
    // The right border at column 18 points to column 18 - 10 = 8, inside the row. A border that
    // points left of column 0 leaves the hole open, as in the third case of the table below.
    values[18] = values[19] = expected[18] = expected[19] = -10.0f;
    expected[16] = expected[17] = 0.0f;
    FillRow row(values, {12, 13, 14, 15, 16, 17});
    module.FillByBackgroundLeft32FHalfWay(row.disp, row.hole, row.guide, row.conf, 0.0f, 0.1f);
    EXPECT_EQ(row.row(), expected);
    // Filled pixels take the last argument, 0.1, as their confidence and leave the mask; the two
    // unfilled ones keep 0.9 and stay marked, so a later step can still find them.
    EXPECT_EQ(row.conf.at<float>(1, 15), 0.1f);
    EXPECT_EQ(row.conf.at<float>(1, 16), 0.9f);
    EXPECT_EQ(row.hole.at<std::uint8_t>(1, 15), 0);
    EXPECT_EQ(row.hole.at<std::uint8_t>(1, 16), 255);
    EXPECT_EQ(row.hole.at<std::uint8_t>(1, 17), 255);

    struct Case {
        const char* name;
        std::vector<float> values;
        std::vector<int> holes;
        int masked;
    };
    // The number in each case is how many holes stay open. In the third, the right border at
    // column 5 points to 5 - 9 = -4, so all three remain.
    const std::vector<Case> cases = {
        {"hole from column 0 is never filled", {0, 0, -5, -5, -5, -5}, {0, 1}, 2},
        {"right border farther stays", {-10, -10, 0, 0, 0, -2, -2, -2}, {2, 3, 4}, 3},
        {"border pointing left of column 0", {-1, -1, 0, 0, 0, -9, -9, -9}, {2, 3, 4}, 3},
        {"two-pixel hole gets one", {-2, -2, 0, 0, -2, -2, -2}, {2, 3}, 1},
    };
    for (const Case& c : cases) {
        FillRow r(c.values, c.holes);
        module.FillByBackgroundLeft32FHalfWay(r.disp, r.hole, r.guide, r.conf, 0.0f, 0.1f);
        EXPECT_EQ(r.masked(), c.masked) << c.name;
    }
}

TEST_F(SingleViewTest, SplitGivesTwoSharedHalves) {
    cv::Mat src(5, 3, CV_32F, cv::Scalar(0.0f));
    // Starts with the wrong size and type to show that the call replaces the header instead of
    // writing into the old buffer.
    cv::Mat top(9, 9, CV_8U), bottom;
    splitTopBottomHalves(src, top, bottom);
    ASSERT_EQ(top.size(), cv::Size(3, 2));
    ASSERT_EQ(bottom.size(), cv::Size(3, 2));
    // Writing through the halves and reading from src proves that they share memory: 5 / 2 = 2
    // rows each, rows 0-1 and rows 2-3.
    top.setTo(1.0f);
    bottom.setTo(2.0f);
    EXPECT_EQ(src.at<float>(1, 2), 1.0f);
    EXPECT_EQ(src.at<float>(2, 0), 2.0f);
    EXPECT_EQ(src.at<float>(3, 1), 2.0f);
    EXPECT_EQ(src.at<float>(4, 1), 0.0f);  // the odd row belongs to neither
}

TEST_F(SingleViewTest, ZeroConfidenceBecomesTheFloorBeforeSmoothing) {
    const float sigmas[3] = {5.0f, 10.0f, 20.0f};
    ORV_FastGlobalSmoother_FilterBank bank(sigmas, 3);
    cv::Mat guide(16, 16, CV_8UC3, cv::Scalar(80, 80, 80));
    bank.SetGuide(data.m_bufferPool, guide);
    bank.UpdateParameters(20.0, 0.25, 3);
    cv::Mat src(16, 16, CV_32F, cv::Scalar(-4.0f)), dst(16, 16, CV_32F), conf(16, 16, CV_32F, cv::Scalar(0.0f));
    // The floor is written back into conf itself, not into a private copy, which is what the next
    // checks read.
    module.FilterSingleDisparity(FilterModule::CONFIDENCE_FLOOR, &bank, 0, src, dst, conf, true, guide);
    double lo = 0.0, hi = 0.0;
    cv::minMaxLoc(conf, &lo, &hi);
    EXPECT_NEAR(lo, 1e-20, 1e-24);
    EXPECT_NEAR(hi, 1e-20, 1e-24);
    cv::minMaxLoc(dst, &lo, &hi);
    EXPECT_NEAR(lo, -4.0, 1e-4);  // a constant map stays constant
    EXPECT_NEAR(hi, -4.0, 1e-4);
}

TEST_F(SingleViewTest, ParametersAcceptTheirIdsOnly) {
    const double one = 1.0;
    EXPECT_TRUE(module.SetParam(StereoParams::OutputConfidenceEnable, &one));
    EXPECT_EQ(module.outputConfidenceEnable, 1.0f);
    EXPECT_TRUE(module.SetParam(StereoParams::PreferSpeedEnable, &one));
    EXPECT_EQ(module.preferSpeedEnable, 1.0f);
    // An id the module does not know returns false, so a caller can tell that it was ignored.
    EXPECT_FALSE(module.SetParam(7, &one));
}

}  // namespace
}  // namespace ORV_STEREO
