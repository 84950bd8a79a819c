/*
 * Runs the raw input filter on synthetic noisy stereo frames and checks which smoothing method it
 * picks, how well it smooths, and what it passes through or refuses. The fixture routes the log
 * into g_lines, so a test learns the chosen method by counting messages with linesWith. Each frame
 * holds the left view above the right one in a single image, and both source views share its
 * pixels. The log callback and the thread count outlive a single test, so SetUp and TearDown
 * bracket every change to them.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_RawInputFilter_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {
namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}
// Counts lines, not occurrences: a line that holds the text twice still adds 1.
int linesWith(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    int n = 0;
    for (const std::string& l : g_lines)
        n += l.find(text) != std::string::npos;
    return n;
}

// Two flat halves (60 and 190) with noise of about 8 grey levels.
cv::Mat noisyStep(int rows, int cols, int seed) {
    cv::Mat image(rows, cols, CV_8UC3);
    image.colRange(0, cols / 2).setTo(cv::Scalar::all(60));
    image.colRange(cols / 2, cols).setTo(cv::Scalar::all(190));
    // The noise is signed 16-bit so that its negative half survives; an unsigned type would clip
    // it to 0 and brighten the image.
    cv::Mat noise(rows, cols, CV_16SC3);
    cv::RNG random(static_cast<std::uint64_t>(seed));
    random.fill(noise, cv::RNG::NORMAL, 0, 8);
    cv::Mat out;
    // The sum is formed at the wider depth and then saturated to 8 bits, so 250 + 10 gives 255 and
    // does not wrap.
    cv::add(image, noise, out, cv::noArray(), CV_8UC3);
    return out;
}

class RawInputFilterTest : public testing::Test {
protected:
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
        // Saved before a test sets its own count, so that TearDown can restore it.
        threads = ORVMultiThreadingManager::m_numThreads.load();
    }
    void TearDown() override {
        Output2FILE::m_CustomCB = nullptr;
        ORVMultiThreadingManager::SetNumThreads(threads);
    }
    // Both views are headers into m_inputFrame, not copies, which is why the tests clone the
    // pixels before ProcessFrame. Seeds 1 and 2 give the two views different but repeatable noise.
    static void frame(ORVCommonStereoData& data, int rows, int cols) {
        data.m_inputFrame = cv::Mat(2 * rows, cols, CV_8UC3);
        noisyStep(rows, cols, 1).copyTo(data.m_inputFrame.rowRange(0, rows));
        noisyStep(rows, cols, 2).copyTo(data.m_inputFrame.rowRange(rows, 2 * rows));
        data.m_leftSource = data.m_inputFrame.rowRange(0, rows);
        data.m_rightSource = data.m_inputFrame.rowRange(rows, 2 * rows);
        data.m_bKeyFrame = true;
    }
    int threads = 4;
};

TEST_F(RawInputFilterTest, MethodFollowsSpeedAndTheStripLayout) {
    struct Case {
        int rows, threadCount;
        double preferSpeed;
        bool guided;
    };
    const Case cases[] = {
        {720, 4, 0.0, false},  // 720 is no multiple of 64
        {720, 1, 0.0, true},   // strips of 90 rows
        {480, 2, 0.0, true},   // strips of 60 rows
        {480, 2, 0.5, true},   // the test is strictly greater
        {480, 2, 0.51, false},
    };
    for (const Case& c : cases) {
        g_lines.clear();
        ORVMultiThreadingManager::SetNumThreads(c.threadCount);
        ORVCommonStereoData data;
        frame(data, c.rows, 96);
        const cv::Mat before = data.m_inputFrame.clone();
        ORV_RawInputFilter_Module module("Raw_input_filter");
        module.SetParam(StereoParams::PreferSpeedEnable, &c.preferSpeed);
        const double keep = 1.0;
        module.SetParam(StereoParams::RGBNonFiltOutputEnable, &keep);
        ASSERT_TRUE(module.ProcessFrame(&data));
        // A guided run logs one line for the frame and a box run logs two, so the pair of counts
        // is (1, 0) or (0, 2).
        EXPECT_EQ(linesWith("Smooting raw input time ="), c.guided ? 1 : 0) << c.rows << " " << c.threadCount;
        EXPECT_EQ(linesWith("Box filter time ="), c.guided ? 0 : 2) << c.rows << " " << c.threadCount;
        // The copies are the inputs as they came.
        EXPECT_EQ(cv::norm(data.m_leftUnfiltered, before.rowRange(0, c.rows), cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(data.m_rightUnfiltered, before.rowRange(c.rows, 2 * c.rows), cv::NORM_INF), 0.0);
        EXPECT_GT(cv::norm(data.m_leftSource, before.rowRange(0, c.rows), cv::NORM_L1), 0.0);
        if (!c.guided) {
            // The right view is cloned first because cv::blur on a sub-matrix reads the real rows
            // around it: without the clone, row 0 would mix in the last row of the left view
            // instead of its own reflection.
            cv::Mat expected;
            cv::blur(before.rowRange(c.rows, 2 * c.rows).clone(), expected, cv::Size(3, 3), cv::Point(-1, -1),
                     cv::BORDER_REFLECT);
            EXPECT_EQ(cv::norm(data.m_rightSource, expected, cv::NORM_INF), 0.0);
        }
    }
}

TEST_F(RawInputFilterTest, GuidedFilterSmoothsFlatAreasAndKeepsTheEdge) {
    ORVMultiThreadingManager::SetNumThreads(1);
    ORVCommonStereoData data;
    frame(data, 320, 160);
    const cv::Mat before = data.m_leftSource.clone();
    ORV_RawInputFilter_Module module("Raw_input_filter");
    ASSERT_TRUE(module.ProcessFrame(&data));
    cv::Scalar meanBefore, noiseBefore, mean, noise;
    // Columns 10 to 59, so the region ends 20 columns short of the step at column 80 and measures
    // noise alone.
    const cv::Rect flat(10, 10, 50, 300);
    cv::meanStdDev(before(flat), meanBefore, noiseBefore);
    cv::meanStdDev(data.m_leftSource(flat), mean, noise);
    EXPECT_LT(noise[0], 0.6 * noiseBefore[0]);
    EXPECT_NEAR(mean[0], meanBefore[0], 2.0);
    // Three columns from the step each side stays near its own level.
    const cv::Scalar dark = cv::mean(data.m_leftSource(cv::Rect(76, 10, 1, 300)));
    const cv::Scalar bright = cv::mean(data.m_leftSource(cv::Rect(83, 10, 1, 300)));
    EXPECT_LT(dark[0], 80.0);
    EXPECT_GT(bright[0], 170.0);
    // Whatever the filter took from the buffer pool must be back by the time ProcessFrame returns.
    EXPECT_EQ(data.m_bufferPool.currentUsage(), 0);
}

TEST_F(RawInputFilterTest, NonKeyFramesParametersAndRefusals) {
    ORVCommonStereoData data;
    frame(data, 480, 64);
    data.m_bKeyFrame = false;
    const cv::Mat before = data.m_inputFrame.clone();
    ORV_RawInputFilter_Module module("Raw_input_filter");
    const double keep = 1.0;
    module.SetParam(StereoParams::RGBNonFiltOutputEnable, &keep);
    // SetParam logs a line for an id it accepts, so the list is emptied here; otherwise the check
    // below that a non-key frame logs nothing would fail.
    g_lines.clear();
    ASSERT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(cv::norm(data.m_inputFrame, before, cv::NORM_INF), 0.0);
    EXPECT_TRUE(data.m_leftUnfiltered.empty());
    EXPECT_TRUE(g_lines.empty());
    EXPECT_FALSE(module.SetParam(StereoParams::ZoomRatio, &keep));
    EXPECT_TRUE(g_lines.empty());
    EXPECT_TRUE(module.SetParam(StereoParams::DevModeEnable, &keep));
    EXPECT_EQ(linesWith("Set parameter in module Raw_input_filter : StereoParams::DevModeEnable=1"), 1);

    data.m_bKeyFrame = true;
    // Four channels on the right against three on the left.
    data.m_rightSource = cv::Mat(480, 64, CV_8UC4);
    EXPECT_THROW(module.ProcessFrame(&data), std::runtime_error);
    data.m_leftSource = cv::Mat();
    EXPECT_THROW(module.ProcessFrame(&data), std::runtime_error);
}

}  // namespace
}  // namespace ORV_STEREO
