/*
 * Checks how left and right disparity maps become depth, and how a one-row table of corrected
 * column positions changes disparities before that. Each test fills a record by hand with
 * calibration and mostly constant maps, then runs the whole module or calls the correction
 * directly, and compares pixels. The focal lengths come from the record, so it is calibrated
 * before the module runs. Tests that call the correction directly also attach the record to the
 * module themselves, because no ProcessFrame call does it for them.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <string>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_DisparityToDepth_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {
namespace {

// Width of the maps. The calibrated focal lengths scale by this over the calibrated width: 2000 *
// 16 / 64 = 500 and 400 * 16 / 32 = 200.
constexpr int COLS = 16;
constexpr float BASELINE = 0.06f;

// Set A: 64 wide with focal length 2000, so 500 at the 16-column level;
// set B: 32 wide with focal length 400, so 200.
void calibrate(ORVCommonStereoData& data) {
    data.setCalibrationFloat(CalibrationBlock::BASELINE, BASELINE);
    data.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, 64.0f);
    data.setCalibrationFloat(CalibrationBlock::SET0_CAMERA, 2000.0f);
    data.setCalibrationFloat(CalibrationBlock::SET1_WIDTH, 32.0f);
    data.setCalibrationFloat(CalibrationBlock::SET1_CAMERA, 400.0f);
}

// SetParam takes an untyped pointer, so the value is passed as the address of a double. An id that
// the module refuses fails the test.
void setParam(ORVModule& module, int id, double value) { EXPECT_TRUE(module.SetParam(id, &value)); }

TEST(DisparityToDepthTest, DepthFarAndInvalidCodes) {
    struct Case {
        const char* name;
        float left, right;
        bool setB;
        float depth;  // both views
    };
    // 500 * 0.06 = 30, so a disparity of 8 gives 3.75. Magnitudes below 0.1, and disparities of
    // the wrong sign, count as 0.1 and give 300.
    const float fb = 500.0f * BASELINE;
    const Case cases[] = {
        {"f b / |d|", -8.0f, 8.0f, false, 3.75f},
        {"tiny", -0.05f, 0.05f, false, fb / 0.1f},
        {"zero", 0.0f, 0.0f, false, fb / 0.1f},
        {"wrong sign", 3.0f, -3.0f, false, fb / 0.1f},
        {"no disparity", 32000.0f, 32000.0f, false, 0.0f},
        {"set B", -8.0f, 8.0f, true, 200.0f * BASELINE / 8.0f},
    };
    for (const Case& c : cases) {
        ORVCommonStereoData data;
        calibrate(data);
        // Selects the second calibration set: 200 * 0.06 / 8 = 1.5 instead of 3.75 for the same
        // disparity.
        data.m_bRightPrimary = c.setB;
        data.m_leftDisparity[0] = cv::Mat(4, COLS, CV_32F, cv::Scalar(c.left));
        data.m_rightDisparity[0] = cv::Mat(4, COLS, CV_32F, cv::Scalar(c.right));
        ORV_DisparityToDepth_Module module("disparity_to_depth", 0);
        ASSERT_TRUE(module.ProcessFrame(&data));
        EXPECT_FLOAT_EQ(data.m_leftDepth[0].at<float>(2, 3), c.depth) << c.name;
        EXPECT_FLOAT_EQ(data.m_rightDepth[0].at<float>(2, 3), c.depth) << c.name;
        EXPECT_EQ(data.m_leftDepth[0].type(), CV_32FC1);
    }
}

TEST(DisparityToDepthTest, EnablesLeaveTheirDepthAlone) {
    ORVCommonStereoData data;
    calibrate(data);
    data.m_leftDisparity[0] = cv::Mat(4, COLS, CV_32F, cv::Scalar(-8.0f));
    data.m_rightDisparity[0] = cv::Mat(4, COLS, CV_32F, cv::Scalar(8.0f));
    // The conversion yields no negative depth, so -1 shows whether a map was written.
    data.m_leftDepth[0] = cv::Mat(4, COLS, CV_32F, cv::Scalar(-1.0f));
    data.m_rightDepth[0] = cv::Mat(4, COLS, CV_32F, cv::Scalar(-1.0f));
    ORV_DisparityToDepth_Module module("disparity_to_depth", 0);
    setParam(module, StereoParams::LeftDepthEnable, 0.0);
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(data.m_leftDepth[0].at<float>(0, 0), -1.0f);
    EXPECT_FLOAT_EQ(data.m_rightDepth[0].at<float>(0, 0), 3.75f);
    setParam(module, StereoParams::RightDepthEnable, 0.0);
    // The first run left 3.75 here, so the marker is set again before the run with both views off.
    data.m_rightDepth[0].setTo(-1.0f);
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(data.m_rightDepth[0].at<float>(0, 0), -1.0f);
    // The setParam helper expects success, so the refused id is passed directly.
    double v = 1.0;
    EXPECT_FALSE(module.SetParam(StereoParams::InputImgRescale, &v));
}

class SeparableTest : public ::testing::Test {
protected:
    SeparableTest() : module("disparity_to_depth", 0) {
        calibrate(data);
        module.commonData = &data;
    }
    cv::Mat correct(const cv::Mat& source) {
        cv::Mat out;
        module.transformDisparityFromSeparable(const_cast<cv::Mat&>(source), out);
        return out;
    }
    // Declared before the module, so it is built first and destroyed last; the module holds a
    // pointer to it.
    ORVCommonStereoData data;
    ORV_DisparityToDepth_Module module;
};

TEST_F(SeparableTest, IdentityTableChangesNothing) {
    cv::Mat table(1, COLS, CV_32F);
    for (int i = 0; i < COLS; ++i)
        table.at<float>(0, i) = static_cast<float>(i);
    data.m_separableDistortionTable = table;
    cv::Mat disp(3, COLS, CV_32F);
    cv::randu(disp, cv::Scalar(-20.0f), cv::Scalar(0.0f));  // matches left of column 0 extrapolate
    // 15 + 6 = 21, while the last sample stands for column 15.
    disp.at<float>(1, 15) = 6.0f;                           // right of the last sample
    EXPECT_LT(cv::norm(correct(disp), disp, cv::NORM_INF), 1e-4);
    // A broken disparity stays broken and is never used as a table index.
    cv::Mat broken(1, COLS, CV_32F, cv::Scalar(std::nanf("")));
    EXPECT_TRUE(std::isnan(correct(broken).at<float>(0, 3)));
}

TEST_F(SeparableTest, StretchedTableScalesAndSparseTableExtrapolates) {
    // Corrected positions twice as far apart: every disparity doubles. A
    // table of half the row's length samples every second column; the own
    // positions of the last columns lie past its end and extrapolate.
    for (const int n : {COLS, COLS / 2}) {
        cv::Mat table(1, n, CV_32F);
        for (int i = 0; i < n; ++i)
            table.at<float>(0, i) = 2.0f * static_cast<float>(i);
        // Table values count in samples, not map columns. With 8 samples, sample i stands for
        // column 2i and its value 2i means column 4i, so -3 still becomes -6.
        data.m_separableDistortionTable = table;
        cv::Mat disp(2, COLS, CV_32F, cv::Scalar(-3.0f));
        EXPECT_LT(cv::norm(correct(disp), cv::Mat(2, COLS, CV_32F, cv::Scalar(-6.0f)), cv::NORM_INF), 1e-4) << n;
    }
}

// One part of the parallel correction writes its own band of ceil(rows / parts) rows only,
// reading the table of the record it was given.
TEST_F(SeparableTest, APartCorrectsItsOwnRowsFromTheRecordsTable) {
    cv::Mat table(1, COLS, CV_32F);
    for (int i = 0; i < COLS; ++i)
        table.at<float>(0, i) = 2.0f * static_cast<float>(i);
    data.m_separableDistortionTable = table;
    const cv::Mat disp(5, COLS, CV_32F, cv::Scalar(-3.0f));
    cv::Mat out(5, COLS, CV_32F, cv::Scalar(7.0f));
    transformDisparityFromSeparableParallel body(2, disp, out, &data);
    body(cv::Range(1, 2));  // rows 3 and 4 of ceil(5 / 2) = 3 per part
    for (int r = 0; r < 5; ++r)
        EXPECT_FLOAT_EQ(out.at<float>(r, 4), r >= 3 ? -6.0f : 7.0f) << r;
}

TEST_F(SeparableTest, ShortTableIsSkippedWithALine) {
    std::string lines;
    // A lambda without captures can use a static local, which is how the callback reaches this
    // test's string.
    static std::string* sink = nullptr;
    sink = &lines;
    Output2FILE::m_CustomCB = [](const char* line) { *sink += line; };
    data.m_separableDistortionTable = cv::Mat(1, 1, CV_32F, cv::Scalar(5.0f));
    setParam(module, StereoParams::SeparableDistortionEnable, 1.0);
    EXPECT_NE(lines.find("StereoParams::SeparableDistortionEnable=1"), std::string::npos);
    data.m_leftDisparity[0] = cv::Mat(2, COLS, CV_32F, cv::Scalar(-8.0f));
    data.m_rightDisparity[0] = cv::Mat(2, COLS, CV_32F, cv::Scalar(8.0f));
    ASSERT_TRUE(module.ProcessFrame(&data));
    // Detached before the string it appends to goes out of scope.
    Output2FILE::m_CustomCB = nullptr;
    EXPECT_FLOAT_EQ(data.m_leftDepth[0].at<float>(1, 1), 3.75f);
    EXPECT_NE(lines.find("not corrected"), std::string::npos);
    setParam(module, StereoParams::SeparableDistortionEnable, 0.0);
    // The module stores the switch inverted: enable 0 becomes disabled 1.
    EXPECT_EQ(module.separableDistortionDisabled, 1.0f);
}

}  // namespace
}  // namespace ORV_STEREO
