/*
 * Checks the mask clean-ups and the picture preprocessors on small synthetic images. Shapes are
 * drawn at known places, a processor is applied in place, and pixel counts or single pixels are
 * compared with values worked out by hand. Many cases sit right on a limit, such as an area equal
 * to the pruning threshold or the ends of the feather ramp, so a change in rounding or comparison
 * shows up.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/cnn-segmentation/Postprocessor.h"
#include "src/OE/cnn-segmentation/Preprocessor.h"

namespace {

int countOf(const cv::Mat& mask, uchar value) {
    cv::Mat equal = mask == value;
    return cv::countNonZero(equal);
}

cv::Mat blank(int rows = 40, int cols = 60) { return cv::Mat::zeros(rows, cols, CV_8UC1); }

TEST(SegPostprocessors, EmptyAndFullMasks) {
    // Starts with a point in it to show that an empty mask clears the caller's vector.
    std::vector<cv::Point> contour{{1, 1}};
    seg::largest_contour(blank(), contour);
    EXPECT_TRUE(contour.empty());

    seg::LargestSegmentHoleFiller largest;
    // 1% of 40 x 60 is 24, above zero, so the pruner does its work instead of returning early.
    seg::SegmentPruner pruner(0.01f);
    seg::SkyHoleFiller sky;
    seg::BorderFeather feather;
    for (seg::Postprocessor* processor :
         std::initializer_list<seg::Postprocessor*>{&largest, &pruner, &sky, &feather}) {
        cv::Mat mask = blank();
        (*processor)(&mask);
        EXPECT_EQ(cv::countNonZero(mask), 0);
        EXPECT_EQ(mask.size(), cv::Size(60, 40));
    }
    // A full mask has foreground on every edge and no background. Both processors must still find
    // its outline and give back all 2400 pixels.
    for (seg::Postprocessor* processor : std::initializer_list<seg::Postprocessor*>{&largest, &sky}) {
        cv::Mat mask(40, 60, CV_8UC1, cv::Scalar(255));
        (*processor)(&mask);
        EXPECT_EQ(countOf(mask, 255), 40 * 60);
    }
}

TEST(SegPostprocessors, LargestOutlineWinsOverLargestArea) {
    cv::Mat mask = blank(100, 100);
    cv::rectangle(mask, cv::Rect(2, 2, 90, 3), cv::Scalar(255), cv::FILLED);     // stripe: outline 182, area 270
    // The value 200 counts as foreground like 255, yet the blob loses: its outline is shorter
    // although its area is larger.
    cv::rectangle(mask, cv::Rect(30, 30, 20, 20), cv::Scalar(200), cv::FILLED);  // blob: outline 76, area 400
    cv::rectangle(mask, cv::Rect(5, 3, 3, 1), cv::Scalar(0), cv::FILLED);        // a hole in the stripe
    seg::LargestSegmentHoleFiller()(&mask);
    // 270 is the whole 90 x 3 stripe, with the three hole pixels filled and the blob gone.
    EXPECT_EQ(countOf(mask, 255), 270);
    EXPECT_EQ(mask.at<uchar>(3, 6), 255);  // hole filled
    EXPECT_EQ(mask.at<uchar>(40, 40), 0);
}

TEST(SegPostprocessors, PrunerKeepsOnlyOutlinesEnclosingMoreThanTheShare) {
    // 224 x 128 at 0.01: min area 286 (truncated). A w x h rectangle's outline
    // encloses (w - 1) * (h - 1).
    struct Case {
        cv::Size size;
        bool kept;
    };
    // The first case encloses exactly the minimum and is dropped, as the comparison is strict; the
    // second is one above it.
    const Case cases[] = {{{144, 3}, false},  // 143 * 2 = 286
                          {{42, 8}, true},    // 41 * 7 = 287
                          {{1, 1}, false}};
    for (const Case& c : cases) {
        cv::Mat mask = blank(128, 224);
        cv::rectangle(mask, cv::Rect(cv::Point(10, 10), c.size), cv::Scalar(128), cv::FILLED);
        cv::Mat holed = mask.clone();
        // Row 12 is the bottom row of the 3-pixel-high stripe, so a hole there would cut into the
        // outline and change the enclosed area.
        if (c.size.height > 4)
            holed.at<uchar>(12, 12) = 0;
        seg::SegmentPruner(0.01f)(&holed);
        // Survivors come back with the hole filled and the grey 128 raised to 255, hence the full
        // rectangle area.
        EXPECT_EQ(countOf(holed, 255), c.kept ? c.size.area() : 0) << c.size;
    }
    // A ratio of 0 gives a minimum area of 0, so the mask must come back unchanged, including its
    // grey value.
    cv::Mat soft = blank();
    soft.at<uchar>(3, 3) = 77;
    const cv::Mat before = soft.clone();
    seg::SegmentPruner(0.0f)(&soft);
    EXPECT_EQ(cv::norm(soft, before, cv::NORM_INF), 0.0);
}

TEST(SegPostprocessors, SkyFillsBirdsAndDropsEnclosedPatches) {
    cv::Mat mask = blank(60, 80);
    cv::rectangle(mask, cv::Rect(0, 0, 80, 20), cv::Scalar(255), cv::FILLED);  // sky at the top
    cv::rectangle(mask, cv::Rect(30, 5, 4, 4), cv::Scalar(0), cv::FILLED);     // a bird
    cv::rectangle(mask, cv::Rect(40, 40, 5, 5), cv::Scalar(255), cv::FILLED);  // patch inside the ground
    cv::rectangle(mask, cv::Rect(0, 30, 6, 6), cv::Scalar(255), cv::FILLED);   // patch on the left edge
    seg::SkyHoleFiller()(&mask);
    ASSERT_EQ(mask.size(), cv::Size(80, 60));
    EXPECT_EQ(mask.at<uchar>(6, 31), 255);
    EXPECT_EQ(mask.at<uchar>(42, 42), 0);
    EXPECT_EQ(mask.at<uchar>(32, 2), 255);
    // The sky is whole again with the bird's 16 pixels filled, the 36-pixel patch on the edge
    // stays, and the enclosed patch of 25 is gone.
    EXPECT_EQ(countOf(mask, 255), 80 * 20 + 36);
}

TEST(SegPostprocessors, FeatherRampTable) {
    // A 1 x 256 gradient with radius 0 shows the table itself.
    cv::Mat ramp(1, 256, CV_8UC1);
    for (int i = 0; i < 256; ++i)
        ramp.at<uchar>(i) = static_cast<uchar>(i);
    struct Case {
        float width;
        std::vector<std::pair<int, int>> entries;
    };
    // For width 0.2 the ramp runs from 102 to 153 with slope 255 / 51 = 5, so 103 gives 5 and 127
    // gives 125. At the smallest width it becomes a step between 127 and 128.
    const Case cases[] = {
        {0.2f, {{102, 0}, {103, 5}, {127, 125}, {128, 130}, {152, 250}, {153, 255}}},
        {5.0f, {{0, 0}, {77, 77}, {255, 255}}},  // clamped to 1: identity
        {0.0f, {{127, 0}, {128, 255}}},          // clamped to 0.0001
    };
    for (const Case& c : cases) {
        cv::Mat mask = ramp.clone();
        seg::BorderFeather(0, c.width)(&mask);
        for (auto [in, out] : c.entries)
            EXPECT_EQ(mask.at<uchar>(in), out) << c.width << " at " << in;
    }
    EXPECT_FLOAT_EQ(seg::BorderFeather(3, 5.0f).ramp_width, 1.0f);
    EXPECT_FLOAT_EQ(seg::BorderFeather(3, 0.0f).ramp_width, 0.0001f);

    // Width 1 is the plain blur; a mask that blurs below the ramp stays.
    cv::Mat square = blank();
    cv::rectangle(square, cv::Rect(20, 10, 20, 20), cv::Scalar(255), cv::FILLED);
    cv::Mat blurred;
    cv::GaussianBlur(square, blurred, cv::Size(7, 7), 0, 0, cv::BORDER_REFLECT_101);
    cv::Mat feathered = square.clone();
    seg::BorderFeather(3, 1.0f)(&feathered);
    EXPECT_EQ(cv::norm(feathered, blurred, cv::NORM_INF), 0.0);
    cv::Mat faint = blank();
    // A peak of 90 can only get lower by blurring and the ramp starts at 102, so the ramped result
    // is all black and the original mask is kept.
    faint.at<uchar>(20, 20) = 90;
    const cv::Mat before = faint.clone();
    seg::BorderFeather(3, 0.2f)(&faint);
    EXPECT_EQ(cv::norm(faint, before, cv::NORM_INF), 0.0);
}

TEST(SegPreprocessors, MeanSubtractionAndScale) {
    // The channels lie above, at and below the mean, so the result must be signed: 73, 0 and -100.
    const cv::Mat image(2, 3, CV_8UC3, cv::Scalar(200, 127, 27));
    const cv::Mat subtracted = seg::MeanSubtractor(cv::Scalar(127, 127, 127, 0))(image);
    ASSERT_EQ(subtracted.type(), CV_32FC3);
    EXPECT_EQ(subtracted.at<cv::Vec3f>(1, 2), cv::Vec3f(73, 0, -100));
    const cv::Mat scaled = seg::MeanSubtractorScale(cv::Scalar(127, 127, 127, 0), 0.5f)(image);
    ASSERT_EQ(scaled.type(), CV_32FC3);
    EXPECT_EQ(scaled.at<cv::Vec3f>(0, 0), cv::Vec3f(36.5f, 0, -50));
    // The defaults, mean 0 and scale 1, change the type but not the values.
    EXPECT_EQ(seg::MeanSubtractorScale()(image).at<cv::Vec3f>(0, 0), cv::Vec3f(200, 127, 27));
}

}  // namespace
