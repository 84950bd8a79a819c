/*
 * Checks that a disparity frame is blended with the one before it by a weight that falls as the
 * two values move apart. The first tests pin the weight curve, its lookup table and the split of a
 * row between table and formula, and one compares the scalar and vector row loops byte by byte.
 * The others drive the module through ProcessFrame on shared stereo data, where an enabled call
 * leaves its result as history for the next one, or through SetParam, with log text gathered in a
 * global string.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <vector>
#include <string>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_TemporalSmooth_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/internal/TemporalRows.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {
namespace {

std::string g_lines;
void collect(const char* line) { g_lines += line; }

// Routes log lines into g_lines while the object lives. The destructor sets fixed values, no
// callback and logDEBUG4, rather than what was there before, so captures must not be nested.
struct LogCapture {
    LogCapture() {
        g_lines.clear();
        Output2FILE::m_CustomCB = collect;
        StereoLog::ReportingLevel() = logDEBUG1;
    }
    ~LogCapture() {
        Output2FILE::m_CustomCB = nullptr;
        StereoLog::ReportingLevel() = logDEBUG4;
    }
};

// Blends two one-row images of constant values and returns one pixel. The module writes its result
// over the current row, which is why `c` is read back.
float smoothedOnce(ORV_TemporalSmooth_Module& module, float previous, float current, int cols, int column) {
    cv::Mat p(1, cols, CV_32F, cv::Scalar(previous)), c(1, cols, CV_32F, cv::Scalar(current));
    module.ApplyTemporalSmooth(p, c);
    return c.at<float>(0, column);
}

// The expected weights fit 0.8 / (1 + e^(4 * (difference - level))): a difference equal to the
// level gives 0.4, and difference 0 at level 1 gives 0.8 / 1.0183 = 0.7856. Entry 100 matches a
// difference of 1.0, so entries lie 0.01 apart.
TEST(TemporalSmoothTest, WeightCurveAndLevel) {
    EXPECT_NEAR(temporalWeight(0.0f, 1.0f), 0.7856f, 1e-4f);
    EXPECT_FLOAT_EQ(temporalWeight(1.0f, 1.0f), 0.4f);
    EXPECT_NEAR(temporalWeight(3.0f, 1.0f), 0.0003f, 1e-4f);
    EXPECT_FLOAT_EQ(temporalWeight(0.0f, 0.0f), 0.4f);
    ORV_TemporalSmooth_Module module("temporal_smoothing");
    EXPECT_NEAR(module.weightLUT[0], 0.7856f, 1e-4f);
    EXPECT_FLOAT_EQ(module.weightLUT[100], 0.4f);
    const double level = 0.0;
    EXPECT_TRUE(module.SetParam(StereoParams::TemporalFilteringLevel, &level));
    EXPECT_FLOAT_EQ(module.weightLUT[0], 0.4f);  // the table follows at once
}

TEST(TemporalSmoothTest, TableColumnsAgainstTheDirectFormula) {
    // Columns 0-3 of an 8-column row use the table, 4-7 the formula; a row of
    // four columns is all formula. At a difference between table entries the
    // two differ, which tells them apart.
    ORV_TemporalSmooth_Module module("temporal_smoothing");
    // A difference of 1.005 falls at position 100.5 of the table, so linear interpolation is the
    // plain average of entries 100 and 101.
    const float previous = 0.0f, current = 1.005f;
    const float direct = temporalWeight(1.005f, 1.0f);
    const float interpolated = 0.5f * (module.weightLUT[100] + module.weightLUT[101]);
    ASSERT_NE(direct, interpolated);
    const auto expected = [&](float w) { return (1.0f - w) * current + w * previous; };
    EXPECT_FLOAT_EQ(smoothedOnce(module, previous, current, 8, 0), expected(interpolated));
    EXPECT_FLOAT_EQ(smoothedOnce(module, previous, current, 8, 3), expected(interpolated));
    EXPECT_FLOAT_EQ(smoothedOnce(module, previous, current, 8, 4), expected(direct));
    EXPECT_FLOAT_EQ(smoothedOnce(module, previous, current, 8, 7), expected(direct));
    EXPECT_FLOAT_EQ(smoothedOnce(module, previous, current, 4, 0), expected(direct));
    // Equal values stay; beyond the table both entries are the last one.
    EXPECT_EQ(smoothedOnce(module, -7.0f, -7.0f, 8, 1), -7.0f);
    // The last entry stands for a difference of 10.23, far below 40. With a previous value of 0
    // the term w * previous drops out.
    const float w = module.weightLUT[1023];
    EXPECT_FLOAT_EQ(smoothedOnce(module, 0.0f, 40.0f, 8, 2), (1.0f - w) * 40.0f);
}

TEST(TemporalSmoothTest, LanesEqualThePlainLoopBitForBit) {
    // Widths 1 to 14, differences from 0 past the table's end, and NaN.
    ORV_TemporalSmooth_Module module("temporal_smoothing");
    const TemporalRows::Weights weights{module.weightLUT, module.lutScale, module.temporalFilteringLevel};
    cv::RNG rng(5);
    for (int cols = 1; cols <= 14; ++cols) {
        std::vector<float> previous(cols), plain(cols);
        for (int x = 0; x < cols; ++x) {
            previous[x] = rng.uniform(-30.0f, 0.0f);
            // Columns 4 and 9 can differ by up to 30, past the table's end at 10.23; the others
            // stay within 3.
            plain[x] = previous[x] + rng.uniform(-3.0f, 3.0f) * (x % 5 == 4 ? 10.0f : 1.0f);
        }
        if (cols > 6)
            plain[2] = std::nanf("");
        // Both loops overwrite the current row, so the copy must be taken before the scalar one
        // runs.
        std::vector<float> lanes = plain;
        TemporalRows::smoothScalar(previous.data(), plain.data(), cols, weights);
        TemporalRows::smoothVector(previous.data(), lanes.data(), cols, weights);
        // Bytes are compared because NaN is unequal to itself, so a comparison by value would fail
        // at column 2.
        EXPECT_EQ(std::memcmp(plain.data(), lanes.data(), sizeof(float) * static_cast<std::size_t>(cols)), 0)
            << cols << " columns";
    }
}

TEST(TemporalSmoothTest, FramesSeedSmoothAndSkip) {
    ORVCommonStereoData data;
    const auto frame = [&](float left, float right) {
        data.m_leftDisparity[0] = cv::Mat(4, 12, CV_32F, cv::Scalar(left));
        data.m_rightDisparity[0] = cv::Mat(4, 12, CV_32F, cv::Scalar(right));
        data.m_leftConfidence[0] = cv::Mat(4, 12, CV_32F, cv::Scalar(0.5f));
        data.m_rightConfidence[0] = cv::Mat(4, 12, CV_32F, cv::Scalar(0.25f));
    };
    ORV_TemporalSmooth_Module module("temporal_smoothing");
    frame(-10.0f, 10.0f);
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(data.m_leftDisparity[0].at<float>(2, 5), -10.0f);  // first frame passes unchanged
    EXPECT_EQ(data.m_leftPrevDisparity[0].at<float>(2, 5), -10.0f);
    EXPECT_EQ(data.m_rightPrevDisparity[0].at<float>(2, 5), 10.0f);
    EXPECT_EQ(data.m_rightPrevConfidence[0].at<float>(2, 5), 0.25f);
    // History must own its pixels, or later writes to the current map would change it too.
    EXPECT_NE(data.m_leftPrevDisparity[0].data, data.m_leftDisparity[0].data);  // copies

    frame(-10.2f, 14.0f);  // noise on the left, a real change on the right
    ASSERT_TRUE(module.ProcessFrame(&data));
    // The tolerance of 0.02 on a step of 0.2 admits weights from about 0.62 to 0.82. On the right
    // the step of 4 is so far above the level that the old value has almost no pull.
    EXPECT_NEAR(data.m_leftDisparity[0].at<float>(1, 1), -10.2f + 0.2f * 0.72f, 0.02f);
    EXPECT_NEAR(data.m_rightDisparity[0].at<float>(1, 11), 14.0f, 1e-3f);
    // History holds the smoothed map and not the raw input, so the filter is recursive.
    EXPECT_EQ(data.m_leftPrevDisparity[0].at<float>(1, 1), data.m_leftDisparity[0].at<float>(1, 1));

    // Disabled: one line per frame, nothing changes.
    const double off = 0.0;
    ASSERT_TRUE(module.SetParam(StereoParams::EnableTemporalFiltering, &off));
    const cv::Mat previousBefore = data.m_leftPrevDisparity[0].clone();
    frame(-3.0f, 3.0f);
    {
        LogCapture capture;
        ASSERT_TRUE(module.ProcessFrame(&data));
        EXPECT_NE(g_lines.find("Skipping temporal filtering"), std::string::npos);
    }
    EXPECT_EQ(data.m_leftDisparity[0].at<float>(0, 0), -3.0f);
    EXPECT_EQ(cv::norm(previousBefore, data.m_leftPrevDisparity[0], cv::NORM_INF), 0.0);
}

// The left history differs from the new frame in size, the right one only in type (CV_32F against
// CV_16S). Either mismatch rules out blending, yet the call succeeds and the history takes the new
// size and type.
TEST(TemporalSmoothTest, ResolutionChangeSkipsSmoothingButStoresTheFrame) {
    ORVCommonStereoData data;
    data.m_leftPrevDisparity[0] = cv::Mat(8, 16, CV_32F, cv::Scalar(-5.0f));
    data.m_rightPrevDisparity[0] = cv::Mat(8, 16, CV_32F, cv::Scalar(5.0f));
    data.m_leftDisparity[0] = cv::Mat(4, 8, CV_32F, cv::Scalar(-5.1f));
    data.m_rightDisparity[0] = cv::Mat(8, 16, CV_16S, cv::Scalar(5));
    data.m_leftConfidence[0] = cv::Mat(4, 8, CV_32F, cv::Scalar(1.0f));
    data.m_rightConfidence[0] = cv::Mat(4, 8, CV_32F, cv::Scalar(1.0f));
    ORV_TemporalSmooth_Module module("temporal_smoothing");
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(data.m_leftDisparity[0].at<float>(3, 7), -5.1f);
    EXPECT_EQ(data.m_leftPrevDisparity[0].size(), cv::Size(8, 4));
    EXPECT_EQ(data.m_rightPrevDisparity[0].type(), CV_16S);
}

TEST(TemporalSmoothTest, ParametersAndTheirLines) {
    ORV_TemporalSmooth_Module module("temporal_smoothing");
    LogCapture capture;
    const double value = 2.5;
    for (const int id : {0, 9, 10})
        EXPECT_TRUE(module.SetParam(id, &value)) << id;
    EXPECT_NE(g_lines.find("Set parameter in module temporal_smoothing : StereoParams::TemporalFilteringLevel=2.5"),
              std::string::npos);
    g_lines.clear();
    // Ids the module does not handle return false and log nothing, and the 2.5 stored by the first
    // loop stays.
    for (const int id : {2, 7, 29})
        EXPECT_FALSE(module.SetParam(id, &value)) << id;
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(module.devModeEnable, 2.5f);
}

}  // namespace
}  // namespace ORV_STEREO
