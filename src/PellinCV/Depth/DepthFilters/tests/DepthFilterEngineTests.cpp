/*
 * Checks the depth filter engine on two levels: its static steps and concrete filters are called
 * directly, and whole frames go through the IORVDepthFilters facade. Facade tests first call
 * Initialize, since without a filter the facade refuses work, then feed the images, set parameters
 * and run ProcessFrame before reading the matte. Images are handed over as headers on the test's
 * own pixels, so each cv::Mat has to outlive its use by the filter. Expected mattes and layers are
 * mostly rebuilt from the engine's public building blocks, so a changed constant or pass count
 * shows up as a difference.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

#include "src/PellinCV/Depth/DepthFilters/IORVDepthFilters.h"
#include "src/PellinCV/Depth/DepthFilters/ORVBokehFilters.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "testing/base/TempFolder.h"
#include "testing/base/WorkingFolder.h"

namespace ORV_DEPTH_FILTERS {
namespace {

// The same seed gives the same picture, so a failure can be repeated. The blur ties neighbouring
// pixels together: the colour-guided filters then see smooth structure instead of independent
// noise.
cv::Mat texturedColour(cv::Size size, int seed) {
    cv::Mat c(size, CV_8UC3);
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(c, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(c, c, cv::Size(7, 7), 2.0);
    return c;
}

// Planes at 1500 (a central square) and 4000 mm.
cv::Mat twoPlanes(cv::Size size) {
    cv::Mat d(size, CV_32F, cv::Scalar(4000.0f));
    // For a 64 x 48 image the near square starts at (16, 12) and is 32 x 24, a quarter of the
    // area, so the far plane surrounds it on all sides.
    d(cv::Rect(size.width / 4, size.height / 4, size.width / 2, size.height / 2)).setTo(1500.0f);
    return d;
}

// Needs an initialised facade. The filter keeps headers only, so the four images must stay alive
// until the matte has been read. An empty low image is skipped, which leaves the filter without a
// low-resolution colour image. A failing ASSERT in here ends this helper, not the calling test.
void feed(IORVDepthFilters& f, const cv::Mat& full, const cv::Mat& low, const cv::Mat& depth, const cv::Mat& conf) {
    ASSERT_TRUE(f.SetRGBImg(full.data, full.cols, full.rows, static_cast<int>(full.step[0]), true));
    if (!low.empty()) {
        ASSERT_TRUE(f.SetRGBImg(low.data, low.cols, low.rows, static_cast<int>(low.step[0]), false));
    }
    ASSERT_TRUE(f.SetDepthImg(depth.ptr<float>(), depth.cols, depth.rows, static_cast<int>(depth.step[0])));
    ASSERT_TRUE(f.SetConfidenceImg(conf.ptr<float>(), conf.cols, conf.rows, static_cast<int>(conf.step[0])));
}

TEST(DepthFilterEngineTest, MatteRisesBehindTheFocus) {
    struct Case {
        float depth;
        bool absolute;
        float matte;
    };
    // With focus 2000 and half width 375 the ramp starts at 2375 and is 200 long: 2475 gives (2475
    // - 2375) / 200 = 0.5. In absolute mode the distance counts on both sides: |1525 - 2000| - 375
    // = 100, again 0.5. Without it, everything in front of the focus, such as 1000, stays 0.
    const Case cases[] = {{2375, false, 0.0f}, {2475, false, 0.5f}, {2575, false, 1.0f},
                          {1000, false, 0.0f}, {1525, true, 0.5f},  {9000, false, 1.0f}};
    for (const Case& c : cases) {
        cv::Mat depth(1, 1, CV_32F, cv::Scalar(c.depth)), mask(1, 1, CV_32F);
        ORVDepthFilters::computeMattingMask(depth, mask, 2000.0f, c.absolute, 375.0f, 1.0f / 200.0f);
        EXPECT_FLOAT_EQ(mask.at<float>(0), c.matte) << c.depth;
    }
    // An unknown depth has to stay NaN in the mask; the limiting to 0..1 must not turn it into a
    // sharp or a blurred pixel.
    cv::Mat nan(1, 1, CV_32F, cv::Scalar(std::numeric_limits<float>::quiet_NaN())), mask(1, 1, CV_32F);
    ORVDepthFilters::computeMattingMask(nan, mask, 2000.0f, false, 375.0f, 1.0f / 200.0f);
    EXPECT_TRUE(std::isnan(mask.at<float>(0)));
}

// Each opening makes a new file and leaves the one opened before it alone;
// closing ends the last one.
TEST(DepthFilterEngineTest, LogOpeningsAndClosing) {
    // The reporting level is shared by the whole process and InitializeLOG changes it, so it is
    // kept here and put back at the end for the tests that follow.
    const int level = ORV_STEREO::StereoLog::ReportingLevel().load();
    QuorTesting::TempFolder folder;
    auto working = std::make_unique<QuorTesting::WorkingFolder>(folder.path());
    // Any start value other than 4 would do: it shows that the opening itself sets the level.
    ORV_STEREO::StereoLog::ReportingLevel() = 7;
    ASSERT_TRUE(InitializeLOG());
    EXPECT_EQ(ORV_STEREO::StereoLog::ReportingLevel().load(), 4);
    FILE* first = ORV_STEREO::Output2FILE::Stream().load();
    ASSERT_NE(first, nullptr);
    const int firstFd = fileno(first);
    ASSERT_TRUE(InitializeLOG());
    FILE* second = ORV_STEREO::Output2FILE::Stream().load();
    ASSERT_NE(second, first);
    EXPECT_NE(fileno(second), firstFd);
    // fcntl with F_GETFD returns -1 for a closed descriptor, so any other answer proves that the
    // second opening left the first file open.
    EXPECT_NE(fcntl(firstFd, F_GETFD), -1);
    EXPECT_TRUE(closeLOG());
    EXPECT_NE(fcntl(firstFd, F_GETFD), -1);
    // closeLOG ended the second file only, so the first one is still this test's to close.
    std::fclose(first);
    working.reset();
    EXPECT_TRUE(std::filesystem::exists(folder.file("depth_filters_log_release.txt")));
    ORV_STEREO::StereoLog::ReportingLevel() = level;
}

TEST(DepthFilterEngineTest, RadialConversionAndItsFocalLength) {
    cv::Mat depth(5, 7, CV_32F, cv::Scalar(1000.0f)), radial;
    ORVDepthFilters::depthPerpenToRadial(depth, radial, 10.0);
    EXPECT_FLOAT_EQ(radial.at<float>(2, 3), 1000.0f);  // the centre
    // The centre of a 7 x 5 map is (3, 2), so the corner is 3 and 2 pixels away: 1000 * sqrt(13 /
    // 100 + 1) is about 1063.
    EXPECT_FLOAT_EQ(radial.at<float>(0, 0), 1000.0f * std::sqrt((9.0f + 4.0f) / 100.0f + 1.0f));

    ORVBokehLowQualityFilter filter;  // ConvertToRadial 1 by default, no depth focal length yet
    filter.SetDepthImg(depth.ptr<float>(), depth.cols, depth.rows, static_cast<int>(depth.step[0]));
    EXPECT_EQ(filter.m_depth.data, depth.data);  // kept as it is: no division by 0
    for (const float focal : {10.0f, -10.0f}) {  // only the square of the focal length counts
        filter.SetValue(FocalLengthDepth, focal);
        filter.SetDepthImg(depth.ptr<float>(), depth.cols, depth.rows, static_cast<int>(depth.step[0]));
        // A different address shows that the conversion wrote to memory of its own and left the
        // caller's depth alone.
        EXPECT_NE(filter.m_depth.data, depth.data);
        EXPECT_FLOAT_EQ(filter.m_depth.at<float>(0, 0), radial.at<float>(0, 0)) << focal;
    }
}

TEST(DepthFilterEngineTest, AutoFocusReadsTheDepthOnly) {
    const cv::Mat full = texturedColour({64, 48}, 4);
    const cv::Mat depth = twoPlanes(full.size());
    const cv::Mat conf(depth.size(), CV_32F, cv::Scalar(1.0f));
    IORVDepthFilters f;
    // The low-resolution colour image the focus would read is never given.
    ASSERT_TRUE(f.Initialize(BokehLowQuality, false, 0.0f, 0.0f, true, false, "lq"));
    feed(f, full, cv::Mat(), depth, conf);
    // 123 lies outside the range checked below, so the test passes only if the automatic focus
    // replaces this value.
    ASSERT_TRUE(f.SetValue(FocusDepth, 123.0f));
    EXPECT_TRUE(f.InitializeAutoFocusParams(true));
    float focus = 0.0f;
    ASSERT_TRUE(f.GetValue(FocusDepth, focus));
    EXPECT_GT(focus, 1000.0f);
    EXPECT_LT(focus, 4500.0f);

    IORVDepthFilters noDepth;
    ASSERT_TRUE(noDepth.Initialize(BokehLowQuality, true, 0.0f, 0.0f, true, false, "lq"));
    ASSERT_TRUE(noDepth.SetRGBImg(full.data, full.cols, full.rows, static_cast<int>(full.step[0]), true));
    // A missing depth map is reported by an exception and not by a false result, so callers of the
    // automatic focus must have set the depth before.
    EXPECT_THROW(noDepth.InitializeAutoFocusParams(true), cv::Exception);
}

// The matte is first made at the depth's own size. A depth of the colour size goes straight to two
// passes with the full guide; a smaller one gets one pass with the low-resolution guide, is
// enlarged, and then takes three full passes.
TEST(DepthFilterEngineTest, FullSizeDepthTakesTwoPassesLowSizeThree) {
    const cv::Mat full = texturedColour({64, 48}, 1);
    cv::Mat low;
    cv::resize(full, low, {16, 12}, 0, 0, cv::INTER_AREA);
    for (const bool fullSizeDepth : {true, false}) {
        const cv::Mat depth = twoPlanes(fullSizeDepth ? full.size() : low.size());
        const cv::Mat conf(depth.size(), CV_32F, cv::Scalar(1.0f));
        IORVDepthFilters f;
        ASSERT_TRUE(f.Initialize(BokehLowQuality, false, 0.0f, 0.0f, true, false, "lq"));
        feed(f, full, low, depth, conf);
        ASSERT_TRUE(f.SetValue(FocusDepth, 1500.0f));
        ASSERT_TRUE(f.ProcessFrame());
        cv::Mat matte;
        ASSERT_TRUE(f.GetFrameMatting(matte));
        ASSERT_EQ(matte.size(), full.size());

        // The same steps with filters of our own.
        cv::Mat expected(depth.size(), CV_32F);
        // Width and steepness are never set in this test, so 375 and 200 also pin the filter's
        // default values. The far plane is beyond 1500 + 375 + 200 = 2075 and starts as 1, the
        // near plane as 0.
        ORVDepthFilters::computeMattingMask(depth, expected, 1500.0f, false, 375.0f, 1.0f / 200.0f);
        ORV_STEREO::ORVGuidedFilter guideFull(&ORVDepthFilters::pool()), guideLow(&ORVDepthFilters::pool());
        guideFull.SetGuideImg(full, 3, 655.36f);
        int passes = 2;
        if (!fullSizeDepth) {
            guideLow.SetGuideImg(low, 2, 65.536f);
            // Source and destination are the same image: the guided filter has to work in place
            // here and in the passes below.
            guideLow.Filter(low, expected, expected, nullptr);
            cv::resize(expected, expected, full.size(), 0, 0, cv::INTER_LINEAR);
            passes = 3;
        }
        for (int i = 0; i < passes; ++i) {
            guideFull.Filter(full, expected, expected, nullptr);
        }
        // A guided filter fits a line in each window and can overshoot at the edge between the
        // planes, so the result is brought back to 0..1.
        cv::min(cv::max(expected, 0.0), 1.0, expected);
        EXPECT_LT(cv::norm(matte, expected, cv::NORM_INF), 1e-5) << fullSizeDepth;
    }
}

// One facade is taken through its states in order: no filter, no colour image, a computed matte, a
// matte kept, a matte withdrawn. The steps build on each other and can't be reordered.
TEST(DepthFilterEngineTest, RecomputesOnlyAfterDepthOrParameterChanges) {
    const cv::Mat full = texturedColour({32, 24}, 2);
    const cv::Mat depth = twoPlanes(full.size());
    const cv::Mat conf(depth.size(), CV_32F, cv::Scalar(1.0f));
    IORVDepthFilters f;
    cv::Mat matte;
    float value = 0.0f;
    EXPECT_FALSE(f.ProcessFrame());  // no filter yet
    EXPECT_FALSE(f.GetFrameMatting(matte));
    EXPECT_FALSE(f.SetValue(FocusDepth, 1.0f));
    EXPECT_TRUE(f.GetName().empty());
    EXPECT_FALSE(f.Initialize(FocusInitial, false, 0, 0, false, false, "none"));  // makes no filter
    ASSERT_TRUE(f.Initialize(BokehLowQuality, false, 0, 0, false, false, "lq"));
    EXPECT_EQ(f.GetName(), "Bokeh");
    EXPECT_FALSE(f.ProcessFrame());  // no colour image
    EXPECT_FALSE(f.GetFrameMatting(matte));
    feed(f, full, cv::Mat(), depth, conf);
    ASSERT_TRUE(f.ProcessFrame());
    ASSERT_TRUE(f.GetFrameMatting(matte));
    // The address stands for the buffer: if it is unchanged after the next ProcessFrame, the
    // earlier matte was handed out again.
    const uchar* first = matte.data;
    ASSERT_TRUE(f.SetRGBImg(full.data, full.cols, full.rows, static_cast<int>(full.step[0]), true));
    ASSERT_TRUE(f.ProcessFrame());
    ASSERT_TRUE(f.GetFrameMatting(matte));
    EXPECT_EQ(matte.data, first);                // a new colour image alone keeps the matte
    ASSERT_TRUE(f.SetValue(Steepness, 200.0f));  // the same value
    // SetValue withdraws the matte even when the value is the one already held, so ProcessFrame
    // has to run again before the matte can be read.
    EXPECT_FALSE(f.GetFrameMatting(matte));
    ASSERT_TRUE(f.ProcessFrame());
    ASSERT_TRUE(f.GetValue(Steepness, value));
    EXPECT_EQ(value, 200.0f);
    IORVDepthFilters fresh;
    ASSERT_TRUE(fresh.Initialize(BokehHighQuality, false, 0, 0, false, false, "hq"));
    // Built without the facade, whose Initialize is what stores the focal lengths, so the
    // parameter has no entry and GetValue returns false.
    ORVBokehHighQualityFilter bare;
    EXPECT_FALSE(bare.GetValue(FocalLengthColor, value));  // never set
}

TEST(DepthFilterEngineTest, SmoothingLeavesTheConfidenceAndMasksZeroDivisors) {
    const cv::Mat guide = texturedColour({20, 16}, 3);
    const cv::Mat depth(guide.size(), CV_32F, cv::Scalar(3000.0f));
    cv::Mat conf(guide.size(), CV_32F, cv::Scalar(1.0f));
    // A patch without confidence forces the smoothing to raise these values. The clone taken next
    // reveals whether it did so on the caller's own image.
    conf(cv::Rect(0, 0, 5, 4)).setTo(0.0f);
    const cv::Mat before = conf.clone();
    cv::Mat out;
    ORVDepthFilters::DoF_GlobalSmoothing(depth, conf, guide, 50.0f, 2.0f, out);
    EXPECT_EQ(cv::norm(conf, before, cv::NORM_INF), 0.0);
    // A constant depth has to come out constant, also in the patch without confidence, where
    // dividing by the smoothed confidence could otherwise go wrong.
    EXPECT_LT(cv::norm(out, depth, cv::NORM_INF), 1.0);

    const cv::Mat none(guide.size(), CV_32F, cv::Scalar(0.0f));
    ORVDepthFilters::DoF_GuidedSmoothing(depth, none, guide, 100.0f, 2, out);
    EXPECT_EQ(cv::countNonZero(out), 0);  // no confidence anywhere: 0, not NaN
    EXPECT_TRUE(cv::checkRange(out));
}

TEST(DepthFilterEngineTest, BokehBlendsBetweenLayers) {
    ORVBokehLowQualityFilter f;
    // The colour image is put straight into the public field, so ComputeVolume and
    // SampleVolumeByInd can be tried without a depth map or ProcessFrame.
    f.m_rgbFull = texturedColour({24, 16}, 4);
    f.ComputeVolume();
    ASSERT_EQ(f.m_volume.size(), 7u);
    EXPECT_EQ(f.m_volume[6].data, f.m_volume[5].data);  // the last two layers are one image
    // Layer 1 shares its pixels with the colour input, so code that writes into this layer would
    // change the input too.
    EXPECT_EQ(f.m_volume[1].data, f.m_rgbFull.data);
    struct Case {
        float matte;
        int lo, hi;
        float t;
    };
    // Seven layers put the matte on a scale of 0 to 6: 0.25 * 6 = 1.5 lies halfway between layers
    // 1 and 2, and 0.5 falls exactly on layer 3. At 1.0 both neighbours are layer 6, so no layer
    // past the end is read.
    const Case cases[] = {{0.0f, 0, 0, 0.0f}, {0.25f, 1, 2, 0.5f}, {0.5f, 3, 3, 0.0f}, {1.0f, 6, 6, 0.0f}};
    for (const Case& c : cases) {
        f.m_matting = cv::Mat(f.m_rgbFull.size(), CV_32F, cv::Scalar(c.matte));
        f.SampleVolumeByInd();
        for (const cv::Point p : {cv::Point(0, 0), cv::Point(13, 9)}) {
            const cv::Vec3b a = f.m_volume[static_cast<std::size_t>(c.lo)].at<cv::Vec3b>(p);
            const cv::Vec3b b = f.m_volume[static_cast<std::size_t>(c.hi)].at<cv::Vec3b>(p);
            for (int ch = 0; ch < 3; ++ch) {
                // Each share is rounded before the sum, and the test has to do the same: two
                // values of 3 at t = 0.5 give 2 + 2 = 4, not 3. Two values of 255 give 128 + 128 =
                // 256, hence the limit of 255 below.
                const int expected = cvRound(a[ch] * (1.0f - c.t)) + cvRound(b[ch] * c.t);
                EXPECT_EQ(f.m_result.at<cv::Vec3b>(p)[ch], std::min(expected, 255)) << c.matte;
            }
        }
    }
    std::uint8_t* pixels = nullptr;
    int w = 0, h = 0, step = 0;
    ASSERT_TRUE(f.GetFilterResult(&pixels, w, h, step));
    // The result is a view into m_result and not a copy, so it is only good while that image keeps
    // its buffer.
    EXPECT_EQ(pixels, f.m_result.data);
    EXPECT_EQ(w, 24);
}

TEST(DepthFilterEngineTest, HighQualityMatteAndVolume) {
    const cv::Mat full = texturedColour({32, 24}, 5);
    // The near square covers columns 4 to 11 and rows 3 to 8, which at the colour size are columns
    // 8 to 23 and rows 6 to 17. Row 12, column 16 is well inside it and (1, 1) well outside.
    const cv::Mat depth = twoPlanes({16, 12});  // half the colour size
    const cv::Mat conf(depth.size(), CV_32F, cv::Scalar(1.0f));
    IORVDepthFilters f;
    ASSERT_TRUE(f.Initialize(BokehHighQuality, false, 0, 0, false, false, "hq"));
    feed(f, full, cv::Mat(), depth, conf);
    ASSERT_TRUE(f.SetValue(FocusDepth, 1500.0f));
    ASSERT_TRUE(f.ProcessFrame());
    cv::Mat matte;
    ASSERT_TRUE(f.GetFrameMatting(matte));
    ASSERT_EQ(matte.size(), full.size());              // made from the depth at the colour size
    EXPECT_NEAR(matte.at<float>(12, 16), 0.0f, 1e-3);  // the near plane is sharp
    EXPECT_NEAR(matte.at<float>(1, 1), 1.0f, 1e-3);    // the far one fully blurred

    ORVDepthFilters& filter = *f.filter();
    // ComputeVolume derives its smoothing guide from the matte, so a constant matte makes a
    // constant guide that the test can rebuild exactly.
    filter.m_matting.setTo(0.0001f);  // lifted by the power 0.05: a guide of about 161
    filter.ComputeVolume();
    ASSERT_EQ(filter.m_volume.size(), 8u);
    cv::Mat guide(full.size(), CV_8U, cv::Scalar(cvRound(std::pow(0.0001f, 0.05f) * 255.0f)));
    EXPECT_NEAR(static_cast<double>(guide.at<uchar>(0)), 161.0, 1.0);
    for (const auto& [layer, lambda] : {std::pair{2, 0.25f}, std::pair{7, 75.0f}}) {
        cv::Mat expected;
        ORVDepthFilters::DoF_GlobalSmoothing(full, cv::Mat(), guide, lambda, 1.0f, expected);
        // The same function with the same input must give the same pixels, so no tolerance is
        // needed; any difference means another guide, lambda or sigma was used.
        EXPECT_EQ(cv::norm(filter.m_volume[static_cast<std::size_t>(layer)], expected, cv::NORM_INF), 0.0) << layer;
    }
}

}  // namespace
}  // namespace ORV_DEPTH_FILTERS
