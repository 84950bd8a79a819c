/*
 * Checks the fast guided filter on synthetic pictures: against OpenCV's own guided filter, against
 * itself through different entry points, and on input it must refuse. Two helpers paint a guide
 * and a mask whose edge lies a few pixels off the guide's, which gives the filter an error to
 * correct. The noise has a fixed seed, so equal sizes give equal pictures and the numeric bounds
 * hold from run to run. Where a filter object is used, the guide goes in before the targets,
 * because filtering needs the guide's statistics.
 */
#include <gtest/gtest.h>

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc/edge_filter.hpp>
#include <string>

#include "src/OE/fast-guided-filter/FastGuidedFilter.h"

namespace {

namespace fgf = FastGuidedFilter;

// A picture with edges and texture: two regions split by a slanted line,
// noise on top.
cv::Mat paintedGuide(int width, int height, int channels = 1) {
    cv::Mat guide(height, width, CV_8UC3, cv::Scalar(40, 60, 80));
    const cv::Point triangle[] = {{0, 0}, {width * 2 / 3, 0}, {width / 3, height - 1}, {0, height - 1}};
    cv::fillConvexPoly(guide, triangle, 4, cv::Scalar(200, 170, 120));
    cv::circle(guide, {width * 3 / 4, height / 2}, height / 5, cv::Scalar(120, 220, 30), cv::FILLED);
    cv::Mat noise(height, width, CV_8UC3);
    // The upper bound is exclusive, so the noise is 0 to 19. The brightest painted value is 220,
    // which makes 239 at most, so the addition does not saturate.
    cv::RNG(7).fill(noise, cv::RNG::UNIFORM, 0, 20);
    guide += noise;
    if (channels == 1)
        cv::cvtColor(guide, guide, cv::COLOR_BGR2GRAY);
    return guide;
}

// A rough mask of the guide's bright region, off by a few pixels.
cv::Mat roughMask(int width, int height) {
    cv::Mat mask = cv::Mat::zeros(height, width, CV_8UC1);
    // The guide's slanted edge moved 6 pixels to the right: at width 1280 the top corner is at 853
    // + 6 = 859 and the bottom one at 426 + 6 = 432.
    const cv::Point triangle[] = {{0, 0}, {width * 2 / 3 + 6, 0}, {width / 3 + 6, height - 1}, {0, height - 1}};
    cv::fillConvexPoly(mask, triangle, 4, cv::Scalar(255));
    return mask;
}

// Turns the outcome of a call into text the cases can compare. cv::Exception derives from
// std::exception, so its handler has to come first; behind the general one it would be reported
// with the "other: " prefix.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const cv::Exception& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "no exception";
}

// Cuts `margin` pixels from each side and returns the largest absolute difference of what is left.
// Both matrices need the same size and type, larger than twice the margin: 160x96 with margin 10
// compares 140x76.
double interiorMaxDifference(const cv::Mat& a, const cv::Mat& b, int margin) {
    const cv::Rect inside(margin, margin, a.cols - 2 * margin, a.rows - 2 * margin);
    return cv::norm(a(inside), b(inside), cv::NORM_INF);
}

TEST(FastGuidedFilter, RatioOneIsThePlainGuidedFilter) {
    // Against OpenCV's reference away from the borders (whose border rule
    // differs), for a gray and a colour guide.
    for (int channels : {1, 3}) {
        const cv::Mat guide = paintedGuide(160, 96, channels);
        const cv::Mat mask = roughMask(160, 96);
        fgf::FastGuidedFilter filter(160, 96, 4, 100.0, 1, channels, CV_32F);
        filter.ProcessGuideImage(guide);
        // A matrix without elements still carries its type, so this asks for a float result.
        // Rounding to 8 bits would be coarser than the 0.05 allowed below.
        cv::Mat ours(0, 0, CV_32F);
        filter.Filter(mask, ours);
        cv::Mat reference;
        cv::ximgproc::guidedFilter(guide, mask, reference, 4, 100.0, CV_32F);
        ASSERT_EQ(ours.type(), CV_32FC1);
        // The statistics and then the coefficients are averaged over boxes of radius 4, so the
        // border rule reaches 4 + 4 = 8 pixels inwards. The margin of 10 keeps that out of the
        // comparison.
        EXPECT_LT(interiorMaxDifference(ours, reference, 10), 0.05) << channels;
    }
}

TEST(FastGuidedFilter, SubsampledStaysCloseToTheFullFilterAndFollowsEdges) {
    const cv::Mat guide = paintedGuide(1280, 720);
    // At row 360 the guide's edge is near column 639 and the mask's near 645. Column 643, read
    // below, is therefore 255 in the mask but outside the guide's bright region.
    const cv::Mat mask = roughMask(1280, 720);
    fgf::FastGuidedFilter filter(1280, 720, 15, 6.5025, 4, 1, CV_32F);
    filter.ProcessGuideImage(guide);
    cv::Mat ours;
    filter.Filter(mask, ours);
    ASSERT_EQ(ours.type(), CV_8UC1);  // empty output: 8-bit
    ASSERT_EQ(ours.size(), cv::Size(1280, 720));
    cv::Mat reference;
    // Without a depth argument the reference keeps the mask's 8 bits, the type absdiff needs to
    // match `ours`.
    cv::ximgproc::guidedFilter(guide, mask, reference, 15, 6.5025);
    cv::Mat difference;
    cv::absdiff(ours, reference, difference);
    // Bound of this guide and mask: mean under 3 grey levels.
    EXPECT_LT(cv::mean(difference)[0], 3.0);
    // The mask moved onto the guide's edge: just right of the edge (inside the
    // rough mask's overhang) the output dropped well below the mask.
    EXPECT_LT(ours.at<uchar>(360, 1280 / 2 + 3), 128);
    // Around column 100 the mask is 255 throughout, and a locally constant target has to come out
    // unchanged.
    EXPECT_EQ(ours.at<uchar>(360, 100), 255);
}

TEST(FastGuidedFilter, PoolPlanesKeepTheirStorageFrameAfterFrame) {
    fgf::FastGuidedFilterMono filter(1280, 720, 2 * 8 + 1, 10.0, 4, CV_32F);
    auto& memory = filter.memory();
    using M = fgf::FastGuidedFilterMonoMemoryManagement;
    const cv::Mat mask = roughMask(1280, 720);
    for (int frame = 0; frame < 2; ++frame) {
        filter.ProcessGuideImage(paintedGuide(1280, 720));
        cv::Mat out(720, 1280, CV_32F);
        filter.Filter(mask, out);
        const uint8_t* begin = memory.poolBegin();
        for (int plane = 0; plane < M::PLANE_COUNT; ++plane) {
            // OpenCV functions give an output header new storage when its size or type does not
            // fit. A plane bound wrongly would thus leave the pool, which these two bounds detect.
            const cv::Mat& header = memory[static_cast<M::Plane>(plane)];
            EXPECT_GE(header.data, begin) << plane;
            EXPECT_LE(header.dataend, begin + memory.poolBytes()) << plane;
        }
        // 1280 / 4 by 720 / 4: the means are kept at the subsampled scale, the upsampled
        // coefficients at the guide's.
        EXPECT_EQ(memory[M::MEAN_I].size(), cv::Size(320, 180));
        EXPECT_EQ(memory[M::MEAN_A_UP].size(), cv::Size(1280, 720));
    }
    // A smaller guide re-binds inside the same pool.
    filter.ProcessGuideImage(paintedGuide(640, 360));
    cv::Mat out;
    filter.Filter(roughMask(640, 360), out);
    EXPECT_EQ(out.size(), cv::Size(640, 360));
}

TEST(FastGuidedFilter, Refusals) {
    struct Case {
        const char* what;
        std::function<void()> run;
        // Part of the asserted expression, which cv::Exception's text repeats. Renaming a variable
        // inside such an assertion therefore makes its case fail.
        const char* message;
    };
    const Case cases[] = {
        {"two channels", [] { fgf::FastGuidedFilter(64, 48, 2, 1.0, 2, 2, CV_32F); }, "channels == 1 || channels == 3"},
        {"four channels", [] { fgf::FastGuidedFilter(64, 48, 2, 1.0, 2, 4, CV_32F); },
         "channels == 1 || channels == 3"},
        {"8-bit pool", [] { fgf::FastGuidedFilter(64, 48, 2, 1.0, 2, 1, CV_8U); }, "depth"},
        {"zero ratio", [] { fgf::FastGuidedFilter(64, 48, 2, 1.0, 0, 1, CV_32F); }, "ratio"},
        {"filter before guide",
         [] {
             fgf::FastGuidedFilter filter(64, 48, 2, 1.0, 2, 1, CV_32F);
             cv::Mat out;
             filter.Filter(roughMask(64, 48), out);
         },
         "workDepth_"},
        {"guide larger than the pool",
         [] {
             fgf::FastGuidedFilter filter(64, 48, 2, 1.0, 2, 1, CV_32F);
             // The height equals the pool's, so the width alone is too large.
             filter.ProcessGuideImage(paintedGuide(128, 48));
         },
         "width_"},
        {"sizes differ", [] { fgf::Filter(paintedGuide(640, 480), roughMask(640, 479), 4, 1.0, fgf::QUALITY_MEDIUM); },
         "guideImageWidth == targetImageWidth && guideImageHeight == targetImageHeight"},
        {"colour guide in the gray variant", [] { fgf::Filter(paintedGuide(64, 48, 3), roughMask(64, 48), 2, 1.0, 2); },
         "Sizes of input arguments"},
        {"colour guide in a one-channel filter",
         [] {
             fgf::FastGuidedFilter filter(64, 48, 2, 1.0, 2, 1, CV_32F);
             filter.ProcessGuideImage(paintedGuide(64, 48, 3));
             cv::Mat out;
             filter.Filter(roughMask(64, 48), out);
         },
         "Sizes of input arguments"},
        {"guide not a multiple of the ratio",
         [] {
             // 66 is 16 * 4 + 2 while 48 divides by 4, so the width alone breaks the rule.
             fgf::FastGuidedFilter filter(66, 48, 2, 1.0, 4, 1, CV_32F);
             filter.ProcessGuideImage(paintedGuide(66, 48));
             cv::Mat out;
             filter.Filter(roughMask(66, 48), out);
         },
         ""},
    };
    for (const Case& c : cases) {
        const std::string failure = failureOf(c.run);
        EXPECT_NE(failure, "no exception") << c.what;
        // Searching backwards from position 0 tests the prefix alone: the failure must be OpenCV's
        // own exception type.
        EXPECT_EQ(failure.rfind("other: ", 0), std::string::npos) << c.what << ": " << failure;
        EXPECT_NE(failure.find(c.message), std::string::npos) << c.what << ": " << failure;
    }
}

TEST(FastGuidedFilter, FreeFunctionsDepthsAndChannels) {
    const cv::Mat guide = paintedGuide(101, 57);
    // A constant target stays constant, up to the edges of the padded area.
    const cv::Mat flat(57, 101, CV_8UC1, cv::Scalar(200));
    // At ratio 4 the guide grows to 104x60, and the result is a 101-column view into rows of 104,
    // hence not continuous. A constant target has no covariance with the guide, so the slope is 0
    // and the offset 200.
    const cv::Mat filtered = fgf::Filter(guide, flat, 6, 4.0, fgf::QUALITY_MEDIUM);
    ASSERT_EQ(filtered.size(), cv::Size(101, 57));
    EXPECT_EQ(filtered.type(), CV_8UC1);
    EXPECT_FALSE(filtered.isContinuous());
    EXPECT_EQ(cv::norm(filtered, flat, cv::NORM_INF), 0.0);

    const cv::Mat big = paintedGuide(128, 64);
    const cv::Mat mask = roughMask(128, 64);
    const cv::Mat asFloat = fgf::Filter(big, mask, 6, 4.0, 4, CV_32F);
    const cv::Mat asBytes = fgf::Filter(big, mask, 6, 4.0, 4);
    ASSERT_EQ(asFloat.type(), CV_32FC1);
    ASSERT_EQ(asBytes.type(), CV_8UC1);
    cv::Mat rounded;
    asFloat.convertTo(rounded, CV_8U);
    EXPECT_EQ(cv::norm(rounded, asBytes, cv::NORM_INF), 0.0);
    // 128 and 64 are multiples of 4, so this overload has nothing to pad and must match the plain
    // one exactly.
    EXPECT_EQ(cv::norm(fgf::Filter(big, mask, 6, 4.0, fgf::QUALITY_MEDIUM), asBytes, cv::NORM_INF), 0.0);

    // Three target channels against one gray guide: each as if alone.
    cv::Mat inverted = 255 - mask;
    cv::Mat three;
    const cv::Mat constant(64, 128, CV_8UC1, cv::Scalar(30));
    cv::merge(std::vector<cv::Mat>{mask, inverted, constant}, three);
    fgf::FastGuidedFilter filter(128, 64, 6, 4.0, 4, 1, CV_32F);
    filter.ProcessGuideImage(big);
    cv::Mat merged;
    filter.Filter(three, merged);
    ASSERT_EQ(merged.type(), CV_8UC3);
    std::vector<cv::Mat> parts;
    cv::split(merged, parts);
    EXPECT_EQ(cv::norm(parts[0], asBytes, cv::NORM_INF), 0.0);
    cv::Mat single;
    // The guide is not processed again: its statistics must have survived the three-channel call.
    filter.Filter(inverted, single);
    EXPECT_EQ(cv::norm(parts[1], single, cv::NORM_INF), 0.0);
}

}  // namespace
