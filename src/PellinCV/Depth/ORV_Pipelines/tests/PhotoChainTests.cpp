/*
 * Runs the photo chain of mode 2000 on a real stereo pair with known disparity, once in process
 * through ORVStereo and once through the command-line tool. The fixture writes the stacked photo
 * and the sky model folder to a temporary directory and builds the calibration buffer, and both
 * tests start from these. The first test scores the chain's disparity next to OpenCV's own matcher
 * and then checks depth against disparity. The second starts the tool in a shell, searches its log
 * for module names and compares the two images it wrote.
 */
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/disparity_filter.hpp>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVStereo.h"
#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"
#include "testing/base/TempFolder.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/IndexedRecording.h"
#include "testing/stereo/SkyTestModel.h"

namespace ORV_STEREO {
namespace {

// Crop taken from the top left corner of both photos. Both sides divide by 4, so the matching
// level is exactly 320 x 277.
const cv::Size ALOE_VIEW(1280, 1108);
const cv::Size ALOE_LEVEL(320, 277);
// Focal length in full-resolution pixels, so the tests divide it by 4 at the matching level. With
// the baseline in millimetres, f b is 935 * 160 = 149600, and a disparity of 50 level pixels means
// a depth of 2992 mm.
constexpr float ALOE_FOCAL = 3740.0f;
constexpr float ALOE_BASELINE = 160.0f;

// Level-0 truth from full-resolution truth: the value at (4i + 2, 4j + 2) / 4.
cv::Mat levelZero(const cv::Mat& full) {
    cv::Mat out(ALOE_LEVEL, CV_32F, cv::Scalar(0));
    // The last sample lies at row 4 * 276 + 2 = 1106 and column 4 * 319 + 2 = 1278, still inside
    // the 1108 x 1280 crop. A stored value of 200 becomes 50 level pixels.
    for (int i = 0; i < out.rows; ++i)
        for (int j = 0; j < out.cols; ++j)
            out.at<float>(i, j) = full.at<std::uint8_t>(4 * i + 2, 4 * j + 2) * 0.25f;
    return out;
}

// Prints one table row. The scores are fractions and become percentages here, and the column order
// has to match the header printed by the test.
void printScores(const char* name, const DisparityScores& s) {
    std::printf("| %s | %.2f %% | %.2f %% | %.3f px | %.2f %% |\n", name, 100.0 * s.bad1, 100.0 * s.bad2, s.meanError,
                100.0 * s.density);
}

// opencv-doc's aloe pair stacked into one photo (left on top) with an
// identity calibration, through the photo chain.
class AloePhotoTest : public testing::Test {
protected:
    void SetUp() override {
        const cv::Mat left = cv::imread(StereoTesting::openCvDocData("aloeL.jpg"), cv::IMREAD_COLOR);
        const cv::Mat right = cv::imread(StereoTesting::openCvDocData("aloeR.jpg"), cv::IMREAD_COLOR);
        truthFull = cv::imread(StereoTesting::openCvDocData("aloeGT.png"), cv::IMREAD_GRAYSCALE);
        // Has to come before the crops, because taking a rectangle of an empty image throws. A
        // fatal failure here makes gtest skip the test body but still run TearDown.
        ASSERT_FALSE(left.empty() || right.empty() || truthFull.empty());
        cv::Mat stacked;
        cv::vconcat(left(cv::Rect(cv::Point(), ALOE_VIEW)), right(cv::Rect(cv::Point(), ALOE_VIEW)), stacked);
        // PNG is lossless, so the chain reads exactly the pixels decoded from the two JPEG files.
        photo = temp.file("aloe.png");
        ASSERT_TRUE(cv::imwrite(photo, stacked));
        StereoTesting::writeSkyModelFolder(temp.path());
        // The size is that of one view, not of the stacked photo, which is twice as high.
        clb = StereoTesting::identityCalibration(ALOE_VIEW, ALOE_FOCAL, ALOE_BASELINE);
    }
    void TearDown() override { stereo.Release(); }

    QuorTesting::TempFolder temp;
    cv::Mat truthFull;
    std::string photo;
    // Initialize receives this buffer as a raw pointer and a length. Being declared before stereo,
    // it is destroyed after it.
    std::vector<unsigned char> clb;
    ORVStereo stereo;
};

TEST_F(AloePhotoTest, PhotoChainBesideTheThreeWayMatcher) {
    ASSERT_TRUE(stereo.Initialize(false, PhotoDepth, photo, "video", false, "", false, false, "", temp.path() + "/", "",
                                  "", clb.data(), static_cast<std::int32_t>(clb.size()), nullptr, 0, -1, SkyDnnEnet));
    ASSERT_TRUE(stereo.ProcessFrame(-1));
    const ORVCommonStereoData& d = *stereo.data();
    // An identity calibration rectifies each view into itself.
    ASSERT_EQ(d.m_leftRectified.size(), ALOE_VIEW);
    ASSERT_EQ(d.m_leftDisparity[0].size(), ALOE_LEVEL);
    const cv::Mat truth = levelZero(truthFull(cv::Rect(cv::Point(), ALOE_VIEW)));

    cv::Mat quarterLeft, quarterRight;
    // Builds the matcher's input from the original photos, not from the chain's images. Area
    // interpolation averages each 4 x 4 block, which gives both methods the same resolution to be
    // scored at.
    for (const auto& [view, out] : {std::pair{0, &quarterLeft}, std::pair{1, &quarterRight}}) {
        const cv::Mat image = cv::imread(StereoTesting::openCvDocData(view == 0 ? "aloeL.jpg" : "aloeR.jpg"));
        cv::resize(image(cv::Rect(cv::Point(), ALOE_VIEW)), *out, ALOE_LEVEL, 0.0, 0.0, cv::INTER_AREA);
    }
    // The search covers disparities 0 to 63 at quarter size, up to 252 full-resolution pixels. The
    // smoothness penalties are 216 and 864 for three channels and a 3 x 3 block; the second must
    // be the larger one.
    const cv::Ptr<cv::StereoSGBM> anchor =
        cv::StereoSGBM::create(0, 64, 3, 8 * 3 * 9, 32 * 3 * 9, 1, 0, 5, 27, 2, cv::StereoSGBM::MODE_SGBM_3WAY);
    cv::Mat anchorDisparity, smoothed;
    anchor->compute(quarterLeft, quarterRight, anchorDisparity);
    cv::ximgproc::createDisparityWLSFilterGeneric(false)->filter(anchorDisparity, quarterLeft, smoothed);

    // The chain stores left disparity as negative floats, while OpenCV returns 16-bit integers in
    // sixteenths of a pixel. Hence the two scoring functions; the results share one scale.
    const DisparityScores ours = scoreLeftDisparity(d.m_leftDisparity[0], truth, cv::Mat());
    const DisparityScores theirs = scoreFixedPointDisparity(anchorDisparity, truth, cv::Mat());
    const DisparityScores theirsSmoothed = scoreFixedPointDisparity(smoothed, truth, cv::Mat());
    std::printf("| map | bad-1 | bad-2 | mean error | density |\n|---|---|---|---|---|\n");
    printScores("photo chain (mode 2000), left", ours);
    printScores("cv::StereoSGBM 3-way", theirs);
    printScores("cv::StereoSGBM 3-way + WLS smoother", theirsSmoothed);
    // The level has 88640 pixels. This bound keeps the error rates below from resting on a handful
    // of them.
    EXPECT_GT(ours.known, 50000);
    EXPECT_GT(ours.density, 0.95);
    EXPECT_LT(ours.bad2, 0.2);
    EXPECT_LT(ours.bad2, theirs.bad2);
    EXPECT_LT(ours.meanError, 2.0);

    // Depth is f b / d at the matching level (a quarter of the focal length).
    void* data = nullptr;
    std::int32_t w = 0, h = 0, step = 0, type = 0;
    ASSERT_TRUE(stereo.GetFrame(LeftDepth, data, w, h, step, type));
    // This header copies nothing, so it may only be used while the memory behind the returned
    // pointer is valid.
    const cv::Mat depth(h, w, type, data, static_cast<size_t>(step));
    ASSERT_EQ(type, CV_32F);
    const cv::Mat& disparity = d.m_leftDisparity[0];
    std::vector<double> ratios;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dd = disparity.at<float>(y, x), z = depth.at<float>(y, x);
            // Pixels without depth and disparities within one pixel of zero are left out, since a
            // small error there changes the ratio a lot. For a disparity of -50 and a depth of
            // 2992 the ratio is 2992 * 50 / 149600 = 1.
            if (dd < -1.0f && z > 0.0f)
                ratios.push_back(z * -dd / (ALOE_FOCAL / 4.0 * ALOE_BASELINE));
        }
    ASSERT_FALSE(ratios.empty());
    std::sort(ratios.begin(), ratios.end());
    // Checks the 5th and 95th percentiles, so a few outliers at either end are tolerated. With
    // 80000 ratios these are the entries 4000 and 76000 of the sorted list.
    EXPECT_NEAR(ratios[ratios.size() / 20], 1.0, 0.01);
    EXPECT_NEAR(ratios[ratios.size() * 19 / 20], 1.0, 0.01);
}

TEST_F(AloePhotoTest, ToolWritesDepthAndDisparityAndPrintsModuleTimes) {
    const std::string clbPath = temp.file("aloe.clb");
    {
        // The file must be closed before the tool starts, otherwise buffered bytes could be
        // missing from what it reads.
        std::FILE* file = std::fopen(clbPath.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(clb.data(), 1, clb.size(), file), clb.size());
        std::fclose(file);
    }
    const std::string prefix = temp.file("out"), log = temp.file("log.txt");
    // The single quotes keep paths with spaces together in the shell. The error stream is
    // redirected after the output stream, so both end up in the log.
    const std::string command = std::string("'") + QUOR_STEREO_DEPTH_TOOL + "' --mode 2000 --clb '" + clbPath +
                                "' --content '" + photo + "' --sky '" + temp.path() + "/' --out '" + prefix + "' > '" +
                                log + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << QuorTesting::TempFolder::read(log);
    const std::string printed = QuorTesting::TempFolder::read(log);
    // The surrounding spaces make these whole-word matches: " Preprocessor " would not be found in
    // Preprocessor_for_alignment0.
    for (const char* module : {"pass 1:", " Preprocessor ", " SGBM_quarter_second_iter ", " total "})
        EXPECT_NE(printed.find(module), std::string::npos) << module << " in " << printed;

    // Without the unchanged flag imread would reduce the 16-bit values to 8 bits.
    const cv::Mat depth = cv::imread(prefix + "-depth.png", cv::IMREAD_UNCHANGED);
    const cv::Mat disparity = cv::imread(prefix + "-disparity.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(depth.type(), CV_16UC1);
    ASSERT_EQ(disparity.type(), CV_16UC1);
    EXPECT_EQ(depth.size(), ALOE_LEVEL);
    // Depth in millimetres and disparity in sixteenths of a level pixel
    // agree through f b / d wherever both are written.
    int checked = 0, off = 0;
    for (int y = 0; y < depth.rows; y += 4)
        for (int x = 0; x < depth.cols; x += 4) {
            const double z = depth.at<std::uint16_t>(y, x), d = disparity.at<std::uint16_t>(y, x) / 16.0;
            // Skips holes, depths at the 16-bit limit and disparities under two pixels, where
            // rounding to sixteenths weighs most. A disparity of 50 is stored as 800 and should
            // meet a depth near 2992.
            if (z <= 0.0 || d < 2.0 || z >= 65535.0)
                continue;
            ++checked;
            off += std::abs(z * d / (ALOE_FOCAL / 4.0 * ALOE_BASELINE) - 1.0) > 0.05 ? 1 : 0;
        }
    // The grid has 80 x 70 = 5600 samples. At least 2771 of them must be usable, and fewer than
    // about 2 % of those may miss the expected product by more than 5 %.
    EXPECT_GT(checked, ALOE_LEVEL.area() / 32);
    EXPECT_LT(off, checked / 50);
}

}  // namespace
}  // namespace ORV_STEREO
