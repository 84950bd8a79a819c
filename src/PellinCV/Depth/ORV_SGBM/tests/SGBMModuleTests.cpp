/*
 * Tests the matching module from its single rules up to whole frames. Search ranges, the
 * left-right cross-check, the sky fill and the speckle table are checked on hand-made values.
 * StereoMatchPass then runs identical random images, for which the disparity must be near zero.
 * Order matters in those frame tests: run() fills the record, and a later match() takes its prior
 * from what the record then holds. The range chosen inside a frame is read from the log.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBM_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

#include <string>
#include <vector>

namespace ORV_STEREO {
namespace {

// The last two arguments bound the result: a prior of 0 is raised to 32 and one of 255 is cut to
// 128. A coarse minimum counts double at this level, so -20.3 means 40.6 and yields 64, leaving a
// margin above the 48 that would just cover it.
TEST(SGBMModuleRangesTest, SearchRangesFromPriorsAndTheLeftMap) {
    EXPECT_EQ(SGBMRanges::fromPriorMaximum(40, 128, 32), 64);  // a previous minimum of -40.4
    EXPECT_EQ(SGBMRanges::fromPriorMaximum(0, 128, 32), 32);
    EXPECT_EQ(SGBMRanges::fromPriorMaximum(255, 128, 32), 128);
    EXPECT_EQ(SGBMRanges::fromCoarseMinimum(-20.3, 128, 32), 64);
    struct Right {
        double minL;
        int RL;
        int expected;
    };
    // -37.3 rounds up to the next multiple of 16, 48, unless RL is smaller. Minima of -0.4 and 1.0
    // fall to the lower bound of 32, while exactly zero, with either sign, keeps RL.
    for (const Right r : {Right{-37.3, 128, 48}, Right{-37.3, 32, 32}, Right{-0.4, 128, 32}, Right{1.0, 128, 32},
                          Right{0.0, 80, 80}, Right{-0.0, 80, 80}, Right{-200.0, 96, 96}})
        EXPECT_EQ(SGBMRanges::rightRange(r.minL, r.RL, 128, 32), r.expected) << r.minL << " with " << r.RL;
}

// The pixel in column 50 looks up its partner at 50 + disparity, so -10 leads to column 40. At 10
// a difference of 0.5 passes and 2.0 fails; at 30 a difference of 2.5 passes and 3.5 fails, so the
// larger disparity is allowed more.
TEST(SGBMModuleCrossCheckTest, ToleranceGrowsWithTheDisparity) {
    struct Case {
        float left;
        int partnerColumn;
        float partner;
        bool invalid;
    };
    const Case cases[] = {
        {-10.0f, 40, 10.5f, false}, {-10.0f, 40, 12.0f, true},  {-30.0f, 20, 32.5f, false},
        {-30.0f, 20, 33.5f, true},  {-60.0f, -10, 60.0f, true},  // partner outside the row
    };
    for (const Case& c : cases) {
        // The backgrounds, 1 on the left and -1 on the right, are the values the maps carry at
        // invalid pixels.
        cv::Mat left(1, 64, CV_32F, cv::Scalar(1.0f)), right(1, 64, CV_32F, cv::Scalar(-1.0f));
        cv::Mat leftMask(1, 64, CV_8U, cv::Scalar(0)), rightMask(1, 64, CV_8U, cv::Scalar(0));
        left.at<float>(0, 50) = c.left;
        // A disparity of -60 leads to column -10, where there is nothing to write.
        if (c.partnerColumn >= 0)
            right.at<float>(0, c.partnerColumn) = c.partner;
        markJointInvalidRows(left, right, leftMask, rightMask, 0.1f, 1.0f, 0, 1);
        EXPECT_EQ(leftMask.at<std::uint8_t>(0, 50) == 255, c.invalid) << c.left << " against " << c.partner;
    }
    // Marks of the passes stay.
    cv::Mat left(1, 8, CV_32F, cv::Scalar(0.0f)), right(1, 8, CV_32F, cv::Scalar(0.0f));
    cv::Mat leftMask(1, 8, CV_8U, cv::Scalar(255)), rightMask(1, 8, CV_8U, cv::Scalar(0));
    markJointInvalidRows(left, right, leftMask, rightMask, 0.1f, 1.0f, 0, 1);
    EXPECT_EQ(cv::countNonZero(leftMask), 8);
    // The maps agree everywhere, so nothing is added, and a marked left pixel does not mark its
    // partner on the right.
    EXPECT_EQ(cv::countNonZero(rightMask), 0);
}

TEST(SGBMModuleFarFillTest, BrightSkyBecomesInfinity) {
    cv::Mat sky(1, 2, CV_8U), map(1, 2, CV_32F, cv::Scalar(1.0f)), mask(1, 2, CV_8U, cv::Scalar(255)),
        scratch(1, 2, CV_8U);
    // 51 and 50 lie on either side of the threshold; both pixels start out invalid.
    sky.at<std::uint8_t>(0, 0) = 51;
    sky.at<std::uint8_t>(0, 1) = 50;
    fillFarSky(sky, map, mask, -0.0, scratch);
    EXPECT_EQ(map.at<float>(0, 0), 0.0f);
    // -0.0 compares equal to 0.0, so the sign kept for the left side needs its own check.
    EXPECT_TRUE(std::signbit(map.at<float>(0, 0)));
    EXPECT_EQ(mask.at<std::uint8_t>(0, 0), 0);
    EXPECT_EQ(map.at<float>(0, 1), 1.0f);
    EXPECT_EQ(mask.at<std::uint8_t>(0, 1), 255);
}

TEST(SGBMModuleTest, SpeckleTableAndParameters) {
    ORV_SGBM_Module module("SGBM_quarter", 0, 0, 128);
    const std::vector<int>& table = module.speckleSizes();
    // One entry for each disparity from 0 to 128 inclusive. A range of -1 therefore leaves the
    // table empty.
    ASSERT_EQ(table.size(), 129u);
    // Flat at 27 up to 30, rising until it meets the disparity itself at 50, and held at 100 from
    // there on.
    const std::pair<int, int> entries[] = {{0, 27},  {30, 27}, {31, 28}, {32, 29}, {35, 33},   {40, 38},
                                           {45, 44}, {49, 48}, {50, 50}, {99, 99}, {100, 100}, {128, 100}};
    for (const auto& [d, size] : entries)
        EXPECT_EQ(table[static_cast<std::size_t>(d)], size) << d;
    EXPECT_TRUE(ORV_SGBM_Module("none", 0, 0, -1).speckleSizes().empty());

    const double one = 1.0;
    EXPECT_FALSE(module.SetParam(3, &one));
    EXPECT_FALSE(module.SetParam(StereoParams::InputImgRescale, &one));
    EXPECT_TRUE(module.SetParam(StereoParams::SGBMNumStrips, &one));
    EXPECT_FLOAT_EQ(module.m_params[SGBMModule::NUM_STRIPS], 1.0f);
    // Setting one parameter leaves the others at their defaults.
    EXPECT_FLOAT_EQ(module.m_params[SGBMModule::P2_PER_PIXEL], 2400.0f);
}

// The record holds three pyramid levels; any other level would index past them.
TEST(SGBMModuleTest, OnlyLevelsZeroToTwoAreAccepted) {
    for (const int level : {0, 1, 2})
        EXPECT_NO_THROW(ORV_SGBM_Module("SGBM", level, 0, 64)) << level;
    for (const int level : {-1, 3, 7}) {
        try {
            ORV_SGBM_Module module("SGBM", level, 0, 64);
            ADD_FAILURE() << "level " << level << " accepted";
        } catch (const std::runtime_error& error) {
            // An exception of another type is not caught here and fails the test.
            EXPECT_STREQ(error.what(), "The matching module works on pyramid levels 0 to 2") << level;
        }
    }
}

TEST(SGBMModuleTest, FirstFrameMakesTheMatcherFromTheParameters) {
    StereoMatchPass pass(1);
    cv::Mat left(96, 256, CV_8UC3), right;
    cv::RNG rng(2);
    // The upper bound is exclusive, so 256 gives the full 8-bit range.
    rng.fill(left, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    right = left.clone();
    pass.run(left, right);
    // Kept to compare with the pointer after the second frame.
    const ORV_StereoSGBM* sgbm = pass.matcher().matcher();
    ASSERT_NE(sgbm, nullptr);
    EXPECT_EQ(sgbm->params.numStrips, 1);
    EXPECT_EQ(sgbm->params.P1, 3024);
    // Nine times the P2_PER_PIXEL default of 2400.
    EXPECT_EQ(sgbm->params.P2, 21600);
    EXPECT_EQ(sgbm->params.uniquenessRatio, 5);
    ORVCommonStereoData& d = pass.record();
    ASSERT_EQ(d.m_leftDisparity[0].size(), cv::Size(64, 24));
    ASSERT_EQ(d.m_leftDisparity[0].type(), CV_32F);
    // The first and last three columns are invalid on both sides.
    for (int y = 0; y < 24; ++y)
        for (int x : {0, 1, 2, 61, 62, 63}) {
            EXPECT_EQ(d.m_leftDisparity[0].at<float>(y, x), 1.0f);
            EXPECT_EQ(d.m_rightDisparity[0].at<float>(y, x), -1.0f);
            EXPECT_EQ(d.m_leftInvalidMask.at<std::uint8_t>(y, x), 255);
        }
    // Identical images: zero disparity where valid; the sky masks were made empty.
    const cv::Mat valid = d.m_leftInvalidMask == 0;
    // 960 of the 24 * 58 = 1392 pixels between the invalid borders. It also ensures that the
    // minimum below is taken over a mask that is not empty.
    EXPECT_GT(cv::countNonZero(valid), 24 * 40);
    double lo = 0.0, hi = 0.0;
    cv::minMaxLoc(d.m_leftDisparity[0], &lo, &hi, nullptr, nullptr, valid);
    EXPECT_GT(lo, -0.5);
    EXPECT_EQ(d.m_leftSkyMask[0].size(), cv::Size(64, 24));
    // A second frame takes the first as its prior and keeps the matcher.
    pass.match();
    // The same address means the matcher was reused, not built again.
    EXPECT_EQ(pass.matcher().matcher(), sgbm);
}

std::vector<std::string> g_lines;
void keepLine(const char* line) { g_lines.emplace_back(line); }

TEST(SGBMModuleTest, CoarsePriorSetsTheRangeAndOverwritesFarPixels) {
    StereoMatchPass pass(4);
    cv::Mat left(96, 256, CV_8UC3);
    cv::RNG rng(2);
    rng.fill(left, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    pass.run(left, left.clone());
    ORVCommonStereoData& d = pass.record();
    // A coarser level (32 x 12) with a far corner at -70: its minimum asks
    // for 156 disparities, limited to 128, and the pixels beyond half of 128
    // take twice the coarse value.
    cv::Mat coarse(12, 32, CV_32F, cv::Scalar(-20.3f));
    // Columns 24 to 31 and rows 0 to 3 cover columns 48 to 63 and rows 0 to 7 of level 0.
    coarse(cv::Rect(24, 0, 8, 4)).setTo(-70.0f);
    d.m_leftDisparity[1] = coarse;
    d.m_leftSkyMask[0].release();  // the coarse prior then finds the zero mask
    d.m_rightSkyMask[0].release();
    g_lines.clear();
    // Installed after run(), so the range line can come from the second frame alone.
    const auto previous = Output2FILE::m_CustomCB.exchange(&keepLine);
    pass.match();
    Output2FILE::m_CustomCB = previous;
    bool range = false;
    for (const std::string& line : g_lines)
        range = range || line.find("Max disparity used for left side=128") != std::string::npos;
    EXPECT_TRUE(range);
    // Pixel (2, 60) lies under the far corner: 2 * -70 = -140, beyond the limit of 64.
    EXPECT_FLOAT_EQ(d.m_leftDisparity[0].at<float>(2, 60), -140.0f);
    // Here the coarse value doubles to -40.6, within 64, so the matched disparity near zero stays.
    EXPECT_GT(d.m_leftDisparity[0].at<float>(20, 20), -1.0f);
    EXPECT_EQ(d.m_leftSkyMask[0].size(), cv::Size(64, 24));
    EXPECT_EQ(cv::countNonZero(d.m_leftSkyMask[0]), 0);
}

}  // namespace
}  // namespace ORV_STEREO
