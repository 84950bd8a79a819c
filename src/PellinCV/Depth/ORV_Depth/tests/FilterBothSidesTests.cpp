/*
 * Tests the filter chain that turns the matcher's raw quarter-size disparities into dense maps
 * with confidence. The fixture matches one synthetic pair once and keeps clones of the raw maps
 * and masks, because the chain overwrites them in the shared record; each filter() call copies
 * them back first. Captured log lines show which steps ran. The other tests call the exposure
 * outlier step and its parallel body directly on small images, check that unusable inputs throw,
 * and score the filtered map of a real pair against its ground truth and OpenCV's own matcher.
 */
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORV_Depth/ORVExposureParallelBodies.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "testing/stereo/IndexedRecording.h"
#include "testing/stereo/StereoPairs.h"

namespace ORV_STEREO {
namespace {

// Global so that the callback needs no capture. It points at the string of the current LogCapture,
// so only one capture can be active at a time.
std::string* g_sink = nullptr;

struct LogCapture {
    std::string lines;
    LogCapture() {
        g_sink = &lines;
        Output2FILE::m_CustomCB = [](const char* line) { *g_sink += line; };
        StereoLog::ReportingLevel() = logDEBUG1;
    }
    // The callback is detached here, before the member string is destroyed. After that nothing
    // reads g_sink until the next capture sets it.
    ~LogCapture() {
        Output2FILE::m_CustomCB = nullptr;
        StereoLog::ReportingLevel() = logDEBUG4;
    }
};

// Level-0 truth: the full-resolution value at (4i + 2, 4j + 2) times scale.
cv::Mat levelZero(const cv::Mat& full, const cv::Size& size, float scale) {
    // Level pixels whose sample falls outside the full image keep this 0.
    cv::Mat out(size, CV_32F, cv::Scalar(0));
    for (int i = 0; i < size.height; ++i)
        for (int j = 0; j < size.width; ++j) {
            // Samples near the middle of each 4 x 4 block: level pixel (1, 2) reads row 6, column
            // 10.
            const int y = 4 * i + 2, x = 4 * j + 2;
            if (y < full.rows && x < full.cols)
                out.at<float>(i, j) =
                    full.type() == CV_8U ? full.at<std::uint8_t>(y, x) * scale : full.at<float>(y, x) * scale;
        }
    return out;
}

// The scores are fractions except the mean error, which is in level pixels, hence the factor of
// 100 on the others. The output is one row of a table.
void printScores(const char* name, const DisparityScores& s) {
    std::printf("| %s | %.2f %% | %.2f %% | %.3f px | %.2f %% |\n", name, 100.0 * s.bad1, 100.0 * s.bad2, s.meanError,
                100.0 * s.density);
}

// One matched pair and the matcher's raw maps, restored before each chain run.
class FilterChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ORVMultiThreadingManager::SetNumThreads(4);
        // Gives a level 0 of 160 x 120, the size that considered() and truth() have fixed.
        const cv::Size size(640, 480);
        s_pair = new StereoTesting::SyntheticPair(
            StereoTesting::renderStereoPair(size, StereoTesting::planesScene(size, 2.0f)));
        // The pass owns the record that all tests of the suite share, so whatever a test changes
        // in it is seen by the next one unless it is put back.
        s_pass = new StereoMatchPass(4);
        s_pass->run(s_pair->left, s_pair->right);
        ORVCommonStereoData& d = s_pass->record();
        // Order: left disparity, right disparity, left mask, right mask; restore() and the tests
        // index by it. Copying a cv::Mat only shares its pixels, so without clone() the filter
        // would overwrite these references too.
        s_raw = new cv::Mat[4]{d.m_leftDisparity[0].clone(), d.m_rightDisparity[0].clone(), d.m_leftInvalidMask.clone(),
                               d.m_rightInvalidMask.clone()};
    }
    static void TearDownTestSuite() {
        delete[] s_raw;
        delete s_pass;
        delete s_pair;
    }

    ORVCommonStereoData& record() { return s_pass->record(); }

    // Brings back only the disparities and invalid masks. A test that replaces sky masks or
    // log-Sobel images has to put them back itself.
    void restore() {
        ORVCommonStereoData& d = record();
        s_raw[0].copyTo(d.m_leftDisparity[0]);
        s_raw[1].copyTo(d.m_rightDisparity[0]);
        s_raw[2].copyTo(d.m_leftInvalidMask);
        s_raw[3].copyTo(d.m_rightInvalidMask);
    }

    // The chain over the record's level 0 with a fresh module.
    void filter(float preferSpeed = 0.0f, float outputConfidence = 0.0f) {
        restore();
        // A new module for each run, so options set for one run do not reach the next.
        ORV_Filter_Module module("Filtering_quarter", 0, 0);
        // SetParam gets an untyped pointer to a double, so the float arguments are widened first.
        const double speed = preferSpeed, confidence = outputConfidence;
        module.SetParam(StereoParams::PreferSpeedEnable, &speed);
        module.SetParam(StereoParams::OutputConfidenceEnable, &confidence);
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_TRUE(module.ProcessFrame(&record()));
    }

    // Pixels seen in both views, away from region edges, borders and the
    // flat sky band.
    cv::Mat considered(bool left) const {
        const cv::Size level(160, 120);
        // Reaches four pixels each way: a pixel survives the erosion only if its whole 9 x 9
        // neighbourhood is visible in the other view.
        const cv::Mat near = cv::Mat::ones(9, 9, CV_8U);
        cv::Mat visible = levelZero(left ? s_pair->leftVisible : s_pair->rightVisible, level, 1.0f);
        cv::erode(visible, visible, near);
        cv::Mat region = levelZero(left ? s_pair->leftRegion : s_pair->rightRegion, level, 1.0f), grad;
        // Dilation minus erosion, which is 0 only where the whole 9 x 9 neighbourhood has one
        // region number.
        cv::morphologyEx(region, grad, cv::MORPH_GRADIENT, near);
        cv::Mat out = (visible > 0) & (grad == 0);
        // Ten columns are left out on each side, matching the border band that the density check
        // allows for.
        out(cv::Rect(0, 0, 10, 120)).setTo(0);
        out(cv::Rect(150, 0, 10, 120)).setTo(0);
        out.rowRange(0, 16).setTo(0);
        out.rowRange(118, 120).setTo(0);
        return out;
    }

    cv::Mat truth(bool left) const {
        // Four full-size pixels are one level pixel, so the disparity values shrink by 4 along
        // with the map: 40 becomes 10.
        return levelZero(left ? s_pair->leftDisparity : s_pair->rightDisparity, cv::Size(160, 120), 0.25f);
    }

    static StereoTesting::SyntheticPair* s_pair;
    static StereoMatchPass* s_pass;
    static cv::Mat* s_raw;
};

StereoTesting::SyntheticPair* FilterChainTest::s_pair = nullptr;
StereoMatchPass* FilterChainTest::s_pass = nullptr;
cv::Mat* FilterChainTest::s_raw = nullptr;

TEST_F(FilterChainTest, DenseAndCloseToTheTruthOutsideOcclusions) {
    {
        // The inner block ends the capture before the maps are checked.
        LogCapture capture;
        filter();
        for (const char* label : {"Exposure based outlier detection", "Bilateral", "dual disparity filter",
                                  "Fill left to right", "handle occlusions time", "Depth guided filtering",
                                  "Boundary smoothing", "ORV_Filter_Module: Computed low res filtering"})
            EXPECT_NE(capture.lines.find(std::string(label) + " time ="), std::string::npos) << label;
        EXPECT_EQ(capture.lines.find("Improving confidence output"), std::string::npos);
    }
    ORVCommonStereoData& d = record();
    for (const bool left : {true, false}) {
        const cv::Mat& map = left ? d.m_leftDisparity[0] : d.m_rightDisparity[0];
        // The truth holds positive shifts, while the record stores left disparities as negative
        // and right ones as positive: a shift of 10 is -10 on the left and 10 on the right.
        const cv::Mat signedTruth = left ? -truth(true) : truth(false);
        const cv::Mat mask = considered(left);
        cv::Mat error;
        cv::absdiff(map, signedTruth, error);
        const int known = cv::countNonZero(mask);
        // A NaN error fails the comparison, so it counts as not close.
        const int close = cv::countNonZero((error <= 0.5f) & mask);
        std::printf("%s: %d of %d considered pixels within 0.5 px\n", left ? "left" : "right", close, known);
        // Of 19200 pixels more than 8000 must remain, so that the 97 % below is not the share of a
        // small remnant.
        EXPECT_GT(known, 8000);
        EXPECT_GT(close, 0.97 * known) << (left ? "left" : "right");
        // Dense: every pixel has a disparity of the view's sign.
        // Dense wherever the match lies inside the other view, away from its
        // border columns that the matcher leaves: only the border band
        // beyond them keeps its mark.
        cv::Mat seen(map.size(), CV_8U, cv::Scalar(0));
        const cv::Mat t = truth(left);
        for (int y = 0; y < map.rows; ++y)
            for (int x = 0; x < map.cols; ++x) {
                // Column of the match in the other view. With a shift of 12, column 30 matches
                // column 18 from the left view and 42 from the right one. For 160 columns, targets
                // from 10 to 149 are accepted.
                const float target = left ? x - t.at<float>(y, x) : x + t.at<float>(y, x);
                seen.at<std::uint8_t>(y, x) = target >= 10.0f && target <= map.cols - 11.0f ? 255 : 0;
            }
        // Counts disparities of the wrong sign; exactly 0, which means infinitely far, passes in
        // both views.
        EXPECT_EQ(cv::countNonZero((left ? map > 0.0f : map < 0.0f) & seen), 0) << (left ? "left" : "right");
        // NaN is the only value that differs from itself.
        EXPECT_EQ(cv::countNonZero(map != map), 0);  // no NaN
        const cv::Mat& conf = left ? d.m_leftConfidence[0] : d.m_rightConfidence[0];
        ASSERT_EQ(conf.size(), map.size());
        double lo = 0.0, hi = 0.0;
        cv::minMaxLoc(conf, &lo, &hi);
        EXPECT_GE(lo, 0.0);
        // The small margin allows for float rounding above 1.
        EXPECT_LE(hi, 1.0 + 1e-5);
    }
    EXPECT_EQ(d.m_bufferPool.freeBlockCount(), d.m_bufferPool.blockCount());  // every pooled image went back
}

TEST_F(FilterChainTest, SpeedAndConfidenceOptions) {
    ORVCommonStereoData& d = record();
    filter();
    // Cloned because the later filter() calls write new results into the record.
    const cv::Mat plainConf = d.m_leftConfidence[0].clone();
    const cv::Mat plainMask = d.m_leftInvalidMask.clone();
    {
        LogCapture capture;
        filter(1.0f, 0.0f);
        EXPECT_EQ(capture.lines.find("Exposure based outlier detection"), std::string::npos);
        EXPECT_NE(capture.lines.find("Boundary smoothing time ="), std::string::npos);
    }
    // Without the exposure step the masks keep only the matcher's marks.
    cv::Mat expectedMask = s_raw[2].clone();
    // The chain clears marks where the sky value exceeds 50, so the expected mask drops them as
    // well. A record without a sky mask keeps all the matcher's marks.
    cv::Mat sky = d.m_leftSkyMask[0].empty() ? cv::Mat() : (d.m_leftSkyMask[0] > 50) & s_raw[2];
    if (!sky.empty())
        expectedMask.setTo(0, sky);
    EXPECT_EQ(cv::countNonZero(d.m_leftInvalidMask != expectedMask), 0);
    // The exposure step adds marks to the mask, so the run with it cannot have fewer than the run
    // without it.
    EXPECT_GE(cv::countNonZero(plainMask), cv::countNonZero(d.m_leftInvalidMask));
    {
        LogCapture capture;
        filter(0.0f, 1.0f);
        EXPECT_NE(capture.lines.find("Improving confidence output"), std::string::npos);
    }
    EXPECT_GT(cv::norm(plainConf, d.m_leftConfidence[0], cv::NORM_INF), 1e-3);
}

TEST_F(FilterChainTest, RefinementOnlyOnFourTimesWiderMaps) {
    ORVCommonStereoData& d = record();
    // The condition for refinement: a 640-column log-Sobel image over a 160-column map.
    ASSERT_EQ(d.m_leftLogSobel.cols / 4, 160);
    filter();
    const cv::Mat refined = d.m_leftDisparity[0].clone();
    filter();
    // Holds although the work is spread over several threads, so the difference found at the end
    // comes from the missing refinement and not from chance.
    EXPECT_EQ(cv::norm(refined, d.m_leftDisparity[0], cv::NORM_INF), 0.0);  // the chain repeats exactly
    const cv::Mat leftLogSobel = d.m_leftLogSobel, rightLogSobel = d.m_rightLogSobel;
    // A narrower view of the same pixels: 636 / 4 = 159, no longer the map's 160, so refinement is
    // skipped. The headers copied above keep the full width and are put back after the run.
    d.m_leftLogSobel = leftLogSobel.colRange(0, leftLogSobel.cols - 4);
    d.m_rightLogSobel = rightLogSobel.colRange(0, rightLogSobel.cols - 4);
    filter();
    d.m_leftLogSobel = leftLogSobel;
    d.m_rightLogSobel = rightLogSobel;
    EXPECT_GT(cv::norm(refined, d.m_leftDisparity[0], cv::NORM_INF), 0.0);
}

TEST_F(FilterChainTest, InvalidSkyBecomesFarAndValid) {
    ORVCommonStereoData& d = record();
    const cv::Size size = s_raw[2].size();
    // Mark a band invalid; its left half is sky (51), its right half 50.
    const cv::Rect band(0, 40, size.width, 12);
    // The stored raw masks are changed rather than the record's, because filter() starts by
    // copying them over the record.
    s_raw[2](band).setTo(255);
    s_raw[3](band).setTo(255);
    // These headers hold on to the original masks; the record gets new images below, so the
    // originals are not written to.
    const cv::Mat leftSky = d.m_leftSkyMask[0], rightSky = d.m_rightSkyMask[0];
    d.m_leftSkyMask[0] = cv::Mat(size, CV_8U, cv::Scalar(0));
    d.m_leftSkyMask[0](cv::Rect(0, 40, size.width / 2, 12)).setTo(51);
    d.m_leftSkyMask[0](cv::Rect(size.width / 2, 40, size.width / 2, 12)).setTo(50);
    d.m_rightSkyMask[0] = d.m_leftSkyMask[0].clone();
    // Prefers speed, which leaves out the exposure step; it could otherwise add marks inside the
    // band and upset the exact counts.
    filter(1.0f);
    EXPECT_EQ(cv::countNonZero(d.m_leftInvalidMask(cv::Rect(0, 40, size.width / 2, 12))), 0);
    EXPECT_EQ(cv::countNonZero(d.m_rightInvalidMask(cv::Rect(0, 40, size.width / 2, 12))), 0);
    // All 80 * 12 = 960 marks stay, since 50 does not exceed the sky threshold.
    EXPECT_EQ(cv::countNonZero(d.m_leftInvalidMask(cv::Rect(size.width / 2, 40, size.width / 2, 12))),
              size.width / 2 * 12);
    // Deep inside the sky part the disparity stays near zero (far away).
    EXPECT_GT(d.m_leftDisparity[0].at<float>(46, 20), -0.5f);
    // Row 46 lies in the middle of the band (40 to 51) and column 20 is 60 columns from its
    // non-sky half. Right disparities are positive, so far away is checked from above here and
    // from below for the left view.
    EXPECT_LT(d.m_rightDisparity[0].at<float>(46, 20), 0.5f);
    d.m_leftSkyMask[0] = leftSky;
    d.m_rightSkyMask[0] = rightSky;
    // The stored masks serve the whole suite, so the marked band must not stay in them.
    s_raw[2](band).setTo(0);
    s_raw[3](band).setTo(0);
}

TEST(ExposureOutlierTest, RatiosBeyondThreeSigmaAreMarked) {
    ORVCommonStereoData data;
    ORV_Filter_Module module("Filtering_quarter", 0, 0);
    // The detection is called without ProcessFrame, so the record is attached by hand.
    module.commonData = &data;
    cv::Mat image(64, 64, CV_8UC3);
    cv::randu(image, cv::Scalar::all(40), cv::Scalar::all(200));
    cv::Mat right = image.clone();
    // Zero disparity pairs each pixel with the one at the same place in the other view.
    cv::Mat leftDisp(64, 64, CV_32F, cv::Scalar(-0.0f)), rightDisp(64, 64, CV_32F, cv::Scalar(0.0f));
    cv::Mat leftMask(64, 64, CV_8U, cv::Scalar(0)), rightMask(64, 64, CV_8U, cv::Scalar(0));
    // Identical views: every ratio is 1, sigma 0, nothing marked.
    module.DetectOutlierBasedOnExposure(image, right, leftDisp, rightDisp, leftMask, rightMask);
    EXPECT_EQ(cv::countNonZero(leftMask) + cv::countNonZero(rightMask), 0);
    // A gain step on a patch of the right view.
    cv::Mat noisy = image.clone();
    cv::Mat noise(64, 64, CV_8UC3);
    // Adds 0 to 5 per channel, so the ratios outside the patch spread a little instead of all
    // being 1.
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(6));
    noisy += noise;
    // The patch is 64 of 4096 pixels. If its ratios lie D away from the rest, they raise sigma by
    // only about 0.12 D, so three sigma is near 0.37 D and the patch still falls outside. A much
    // larger patch would widen sigma enough to hide itself.
    noisy(cv::Rect(20, 20, 8, 8)) *= 0.3;
    module.DetectOutlierBasedOnExposure(image, noisy, leftDisp, rightDisp, leftMask, rightMask);
    EXPECT_EQ(cv::countNonZero(leftMask(cv::Rect(20, 20, 8, 8))), 64);
    EXPECT_EQ(cv::countNonZero(rightMask(cv::Rect(20, 20, 8, 8))), 64);
    // Allows up to 39 marks outside the patch, where noise on dark pixels can also give unusual
    // ratios.
    EXPECT_LT(cv::countNonZero(leftMask), 64 + 40);
    // A match outside the row has nothing to compare: no read past the row,
    // and the pixel is marked rather than trusted.
    leftMask.setTo(0);
    rightMask.setTo(0);
    // Column 1 would match column -2, and in the right view column 62 would match column 65 of a
    // row that ends at 63.
    leftDisp.col(1).setTo(-3.0f);
    rightDisp.col(62).setTo(3.0f);
    module.DetectOutlierBasedOnExposure(image, image, leftDisp, rightDisp, leftMask, rightMask);
    EXPECT_EQ(leftMask.at<std::uint8_t>(10, 1), 255);
    EXPECT_EQ(rightMask.at<std::uint8_t>(10, 62), 255);
    // A pixel with a match inside the row still has ratio 1 and stays unmarked.
    EXPECT_EQ(leftMask.at<std::uint8_t>(10, 30), 0);
}

// A call over parts [1, 3) of four covers their rows and keeps its statistics in slot 1
// alone, so the sum over all slots is right however OpenCV cuts the range.
TEST(ExposureOutlierTest, ARatioCallWritesItsRowsAndTheSlotOfItsFirstPart) {
    cv::Mat left(10, 8, CV_8UC3, cv::Scalar::all(100)), right(10, 8, CV_8UC3, cv::Scalar::all(50));
    // A mask value of 0 means valid, so all eight pixels of a row enter the sums.
    const cv::Mat disp(10, 8, CV_32F, cv::Scalar(0.0f)), valid(10, 8, CV_8U, cv::Scalar(0));
    cv::Mat ratioL(10, 8, CV_32F, cv::Scalar(-1.0f)), ratioR(10, 8, CV_32F, cv::Scalar(-1.0f));
    double sumL[8], squaresL[8], sumR[8], squaresR[8];
    int countL[8], countR[8];
    // Neither a sum nor a count can become -7, so a slot that still holds it was not written.
    std::fill(std::begin(sumL), std::end(sumL), -7.0);
    std::fill(std::begin(sumR), std::end(sumR), -7.0);
    std::fill(std::begin(squaresL), std::end(squaresL), -7.0);
    std::fill(std::begin(squaresR), std::end(squaresR), -7.0);
    std::fill(std::begin(countL), std::end(countL), -7);
    std::fill(std::begin(countR), std::end(countR), -7);
    ComputeExposureRatParallel body(4, left, right, disp, disp, valid, valid, ratioL, ratioR, sumL, squaresL, countL,
                                    sumR, squaresR, countR);
    body(cv::Range(1, 3));
    // Parts of ceil(10 / 4) = 3 rows: rows 3 to 8.
    EXPECT_EQ(countL[1], 6 * 8);
    EXPECT_EQ(countR[1], 6 * 8);
    // Both intensities get the offset before the division, and each view divides its own value by
    // the other's, so r is 1 / l.
    const float l = (100.0f + FilterModule::EXPOSURE_OFFSET) / (50.0f + FilterModule::EXPOSURE_OFFSET);
    const float r = (50.0f + FilterModule::EXPOSURE_OFFSET) / (100.0f + FilterModule::EXPOSURE_OFFSET);
    // 48 ratios are added up, so the tolerance is wider than for a single ratio below.
    EXPECT_NEAR(sumL[1], 48.0 * l, 1e-3);
    EXPECT_NEAR(sumR[1], 48.0 * r, 1e-3);
    // Slot 2 stays untouched although the rows of part 2 were processed: their values went into
    // slot 1.
    for (int slot : {0, 2, 3}) {
        EXPECT_EQ(countL[slot], -7) << slot;
        EXPECT_EQ(sumR[slot], -7.0) << slot;
    }
    // Rows 0 to 2 belong to part 0 and row 9 to part 3, both outside the range.
    EXPECT_EQ(cv::countNonZero(ratioL.rowRange(0, 3) != -1.0f), 0);
    EXPECT_EQ(cv::countNonZero(ratioL.rowRange(9, 10) != -1.0f), 0);
    EXPECT_NEAR(ratioL.at<float>(5, 4), l, 1e-6);
    EXPECT_NEAR(ratioR.at<float>(8, 0), r, 1e-6);
}

TEST(FilterInputTest, MismatchedOrMissingInputsAreRefused) {
    // Sizes that disagree, or a record without the pre-processor's smoother
    // banks, stop with OpenCV's assertion error instead of reading past a map.
    ORVCommonStereoData data;
    data.m_leftPyramid[0] = cv::Mat(16, 16, CV_8UC3, cv::Scalar::all(90));
    data.m_rightPyramid[0] = data.m_leftPyramid[0].clone();
    data.m_leftDisparity[0] = cv::Mat(16, 24, CV_32F, cv::Scalar(-2.0f));
    data.m_rightDisparity[0] = cv::Mat(16, 24, CV_32F, cv::Scalar(2.0f));
    data.m_leftInvalidMask = cv::Mat(16, 24, CV_8U, cv::Scalar(0));
    data.m_rightInvalidMask = data.m_leftInvalidMask.clone();
    ORV_Filter_Module module("Filtering_quarter", 0, 0);
    EXPECT_THROW(module.ProcessFrame(&data), cv::Exception);  // no banks
    const float sigmas[3] = {5.0f, 10.0f, 20.0f};
    // With the banks in place the first reason to refuse is gone, so the next call has to stop at
    // the sizes.
    data.m_leftSmoothers[0] = std::make_unique<ORV_FastGlobalSmoother_FilterBank>(sigmas, 3);
    data.m_rightSmoothers[0] = std::make_unique<ORV_FastGlobalSmoother_FilterBank>(sigmas, 3);
    EXPECT_THROW(module.ProcessFrame(&data), cv::Exception);  // images narrower than the maps
    const double speed = 1.0;
    module.SetParam(StereoParams::PreferSpeedEnable, &speed);
    data.m_leftInvalidMask = cv::Mat(8, 8, CV_8U, cv::Scalar(0));
    EXPECT_THROW(module.ProcessFrame(&data), cv::Exception);  // a mask of another size
}

TEST(FilterAloeTest, FilteredRowBesideTheMatcherAndTheAnchor) {
    const cv::Mat leftFull = cv::imread(StereoTesting::openCvDocData("aloeL.jpg"), cv::IMREAD_COLOR);
    const cv::Mat rightFull = cv::imread(StereoTesting::openCvDocData("aloeR.jpg"), cv::IMREAD_COLOR);
    const cv::Mat truthFull = cv::imread(StereoTesting::openCvDocData("aloeGT.png"), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(leftFull.empty() || rightFull.empty() || truthFull.empty());
    // Both sides divide by 4, giving a level of exactly 320 x 277.
    const cv::Rect crop(0, 0, 1280, 1108);
    StereoMatchPass pass(4);
    // clone() gives the matcher compact images of their own instead of views into the larger ones.
    pass.run(leftFull(crop).clone(), rightFull(crop).clone());
    ORVCommonStereoData& d = pass.record();
    const cv::Mat truth = levelZero(truthFull(crop), cv::Size(320, 277), 0.25f);
    // The penalties follow OpenCV's usual 8 and 32 times channels times block area: 216 and 864
    // for three channels and a 3 x 3 block. The 64 disparities at this level span 256 full-size
    // pixels.
    const cv::Ptr<cv::StereoSGBM> anchor =
        cv::StereoSGBM::create(0, 64, 3, 8 * 3 * 9, 32 * 3 * 9, 1, 0, 5, 27, 2, cv::StereoSGBM::MODE_SGBM_3WAY);
    cv::Mat anchorDisparity;
    anchor->compute(d.m_leftPyramid[0], d.m_rightPyramid[0], anchorDisparity);
    // Scored before the filter runs, because ProcessFrame overwrites this map.
    const DisparityScores matched = scoreLeftDisparity(d.m_leftDisparity[0], truth, cv::Mat());
    // StereoSGBM returns 16-bit integers in sixteenths of a pixel, which is why it has a scoring
    // function of its own.
    const DisparityScores theirs = scoreFixedPointDisparity(anchorDisparity, truth, cv::Mat());
    ORV_Filter_Module module("Filtering_quarter", 0, 0);
    ASSERT_TRUE(module.ProcessFrame(&d));
    const DisparityScores filtered = scoreLeftDisparity(d.m_leftDisparity[0], truth, cv::Mat());
    std::printf("| map | bad-1 | bad-2 | mean error | density |\n|---|---|---|---|---|\n");
    printScores("SGBM module, left", matched);
    printScores("cv::StereoSGBM 3-way", theirs);
    printScores("filter module, left", filtered);
    EXPECT_GT(filtered.density, 0.99);
    // Filtering has to fill pixels that the matcher left open, not merely keep its density.
    EXPECT_GT(filtered.density, matched.density);
    EXPECT_LT(filtered.meanError, 1.0);
}

}  // namespace
}  // namespace ORV_STEREO
