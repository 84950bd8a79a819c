/*
 * Measures how close the level-0 maps of a whole matching pass come to known truth. Each test runs
 * a full-resolution pair through the pass, reduces the full-resolution truth to the level-0 grid
 * and scores the maps in the record against it. A rendered scene gives strict limits for both
 * views; a photographed pair gives looser ones for the left view, with OpenCV's matcher printed
 * beside it for comparison.
 */
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>

#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORV_SGBM/StereoMatchPass.h"
#include "testing/stereo/IndexedRecording.h"
#include "testing/stereo/StereoPairs.h"

namespace ORV_STEREO {
namespace {

// Level-0 truth from full-resolution truth: the value at (4i + 2, 4j + 2) / 4.
cv::Mat levelZero(const cv::Mat& full, const cv::Size& size, float scale) {
    // Zero means unknown to the scorers, so grid points whose sample falls outside `full` stay
    // unscored.
    cv::Mat out(size, CV_32F, cv::Scalar(0));
    for (int i = 0; i < size.height; ++i)
        for (int j = 0; j < size.width; ++j) {
            // Level-0 pixel (1, 3) reads full-resolution row 6, column 14. `scale` is 0.25 for
            // disparities, which shrink with the image, and 1 for masks and labels, which do not.
            const int y = 4 * i + 2, x = 4 * j + 2;
            if (y < full.rows && x < full.cols)
                out.at<float>(i, j) =
                    full.type() == CV_8U ? full.at<std::uint8_t>(y, x) * scale : full.at<float>(y, x) * scale;
        }
    return out;
}

void printScores(const char* name, const DisparityScores& s) {
    std::printf("| %s | %.2f %% | %.2f %% | %.3f px | %.2f %% |\n", name, 100.0 * s.bad1, 100.0 * s.bad2, s.meanError,
                100.0 * s.density);
}

TEST(MatchingAccuracyTest, SyntheticPlanesAwayFromBordersAndOcclusions) {
    // Refinement and the warm-up rows depend on the stripe count: fixed here.
    ORVMultiThreadingManager::SetNumThreads(4);
    const cv::Size size(640, 480);
    const StereoTesting::SyntheticPair pair =
        StereoTesting::renderStereoPair(size, StereoTesting::planesScene(size, 2.0f));
    StereoMatchPass pass(4);
    pass.run(pair.left, pair.right);
    ORVCommonStereoData& d = pass.record();
    const cv::Size level(160, 120);
    for (const bool left : {true, false}) {
        // Pixels seen in both views, at least four level-0 pixels from an
        // occlusion, a region edge and the image border.
        const cv::Mat near = cv::Mat::ones(9, 9, CV_8U);
        cv::Mat visible = levelZero(left ? pair.leftVisible : pair.rightVisible, level, 1.0f);
        // The minimum over 9 x 9 drops any pixel with a hidden one within four pixels.
        cv::erode(visible, visible, near);
        cv::Mat region = levelZero(left ? pair.leftRegion : pair.rightRegion, level, 1.0f), grad;
        // The gradient is maximum minus minimum, so it is zero only where the whole 9 x 9
        // neighbourhood has one region label.
        cv::morphologyEx(region, grad, cv::MORPH_GRADIENT, near);
        cv::Mat considered = (visible > 0) & (grad == 0);
        considered(cv::Rect(0, 0, 10, 120)).setTo(0);
        considered(cv::Rect(150, 0, 10, 120)).setTo(0);
        considered.rowRange(0, 2).setTo(0);
        considered.rowRange(118, 120).setTo(0);
        // The flat sky has no texture to match: it is left out.
        considered.rowRange(0, 16).setTo(0);
        cv::Mat truth = levelZero(left ? pair.leftDisparity : pair.rightDisparity, level, 0.25f);
        truth.setTo(0.0f, truth <= 0.0f);
        // The scorer expects values of zero or below with +1 for invalid, so the right map is
        // negated and its mask written in as 1. Both branches make a new matrix, which leaves the
        // record unchanged.
        cv::Mat map = left ? d.m_leftDisparity[0].clone() : -d.m_rightDisparity[0];
        if (!left)
            map.setTo(1.0f, d.m_rightInvalidMask);
        const DisparityScores s = scoreLeftDisparity(map, truth, considered);
        printScores(left ? "synthetic left" : "synthetic right", s);
        // The borders and the sky leave at most 140 * 102 = 14280 pixels; requiring more than 8000
        // keeps the scores from resting on a small remainder.
        EXPECT_GT(s.known, 8000);
        EXPECT_LT(s.meanError, 0.25) << (left ? "left" : "right");
        EXPECT_LT(s.bad1, 0.01) << (left ? "left" : "right");
    }
}

TEST(MatchingAccuracyTest, AloeAgainstOpenCVsThreeWayMatcher) {
    const cv::Mat leftFull = cv::imread(StereoTesting::openCvDocData("aloeL.jpg"), cv::IMREAD_COLOR);
    const cv::Mat rightFull = cv::imread(StereoTesting::openCvDocData("aloeR.jpg"), cv::IMREAD_COLOR);
    const cv::Mat truthFull = cv::imread(StereoTesting::openCvDocData("aloeGT.png"), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(leftFull.empty() || rightFull.empty() || truthFull.empty());
    // Both sides are multiples of 4, as the pass requires, and give a level-0 map of 320 x 277.
    const cv::Rect crop(0, 0, 1280, 1108);
    StereoMatchPass pass(4);
    pass.run(leftFull(crop).clone(), rightFull(crop).clone());
    ORVCommonStereoData& d = pass.record();
    ASSERT_EQ(d.m_leftDisparity[0].size(), cv::Size(320, 277));
    cv::Mat truth = levelZero(truthFull(crop), cv::Size(320, 277), 0.25f);

    // The penalties follow OpenCV's usual 8 and 32 times channels times block area, here 3 * 9.
    const cv::Ptr<cv::StereoSGBM> anchor =
        cv::StereoSGBM::create(0, 64, 3, 8 * 3 * 9, 32 * 3 * 9, 1, 0, 5, 27, 2, cv::StereoSGBM::MODE_SGBM_3WAY);
    cv::Mat anchorDisparity;
    // It gets the pass's own level-0 images, so both matchers work on the same pixels.
    anchor->compute(d.m_leftPyramid[0], d.m_rightPyramid[0], anchorDisparity);

    const DisparityScores ours = scoreLeftDisparity(d.m_leftDisparity[0], truth, cv::Mat());
    const DisparityScores theirs = scoreFixedPointDisparity(anchorDisparity, truth, cv::Mat());
    std::printf("| map | bad-1 | bad-2 | mean error | density |\n|---|---|---|---|---|\n");
    printScores("SGBM module, left", ours);
    printScores("cv::StereoSGBM 3-way", theirs);
    // Only the module's scores are bounded; the OpenCV figures are printed for the reader and
    // cannot fail the test.
    EXPECT_GT(ours.known, 50000);
    EXPECT_LT(ours.meanError, 0.6);
    EXPECT_GT(ours.density, 0.7);
}

}  // namespace
}  // namespace ORV_STEREO
