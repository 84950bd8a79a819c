/*
 * Checks the two entry points that shrink an 8-bit three-channel picture by four: ImgResizing4,
 * which gives a full-width picture of a quarter of the rows and a second one reduced both ways,
 * and ImgResizing4_widthOnly, which keeps the rows. The early tests build sources whose result can
 * be worked out by hand, so that they pin the vertical weights, the horizontal smoothing and the
 * rounding one at a time. Later ones cover the reuse of output buffers, the refusal of bad sources
 * and, on random pictures, bit-exact agreement with the plain reference loops.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <map>
#include <stdexcept>
#include <string>

#include "src/PellinCV/Depth/ImgResizing4.h"
#include "src/PellinCV/Depth/internal/ImgResizing4Reference.h"

namespace ORV_STEREO {
namespace {

// Size and type are compared first because cv::norm throws on matrices that differ in either; the
// short circuit turns such a mismatch into a plain false.
bool equal(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(ImgResizing4Test, VerticalTapsUseTheClampedRowsAroundEachBlock) {
    // Rows of one value each: the horizontal steps keep a uniform row as it is.
    cv::Mat source(8, 64, CV_8UC3);
    int value[8];
    for (int r = 0; r < 8; ++r) {
        value[r] = 10 + 30 * r;
        source.row(r).setTo(cv::Scalar::all(value[r]));
    }
    cv::Mat tall, small;
    ImgResizing4(source, tall, small);
    ASSERT_EQ(tall.size(), cv::Size(64, 2));
    ASSERT_EQ(small.size(), cv::Size(16, 2));
    ASSERT_EQ(tall.type(), CV_8UC3);
    ASSERT_EQ(small.type(), CV_8UC3);

    // The eight weights add up to 128, hence the division below. A block of four rows also reads
    // two rows above and two below it: block 0 wants rows -2 to 5 and block 1 rows 2 to 9, clamped
    // here to 0 to 7. With the values 10, 40, ..., 220 the sums are 7760 and 21680, which integer
    // division cuts to 60 and 169 (from 60.625 and 169.375), so a kernel that rounded to nearest
    // would fail on row 0.
    const int weights[8] = {6, 12, 20, 26, 26, 20, 12, 6};
    const int rows0[8] = {0, 0, 0, 1, 2, 3, 4, 5};
    const int rows1[8] = {2, 3, 4, 5, 6, 7, 7, 7};
    int sum0 = 0, sum1 = 0;
    for (int k = 0; k < 8; ++k) {
        sum0 += weights[k] * value[rows0[k]];
        sum1 += weights[k] * value[rows1[k]];
    }
    for (const auto& [row, expected] : {std::pair{0, sum0 / 128}, std::pair{1, sum1 / 128}}) {
        // reshape(1) views the three channels as one, since cv::countNonZero takes single-channel
        // input only.
        EXPECT_EQ(cv::countNonZero(tall.row(row).reshape(1) != expected), 0) << "row " << row;
        EXPECT_EQ(cv::countNonZero(small.row(row).reshape(1) != expected), 0) << "row " << row;
    }
}

TEST(ImgResizing4Test, UniformSourcesStayUniform) {
    for (int v : {200, 255, 0}) {
        // The sizes differ in how many columns are left over after the wide steps, so both the
        // grouped code and the code for the rest must keep a flat picture flat. The value 255
        // would expose a weight sum above 128 or an overflow in the intermediate sums.
        for (const cv::Size size : {cv::Size(64, 8), cv::Size(100, 16), cv::Size(1216, 12), cv::Size(8, 4)}) {
            const cv::Mat source(size, CV_8UC3, cv::Scalar::all(v));
            cv::Mat tall, small, wide;
            ImgResizing4(source, tall, small);
            ImgResizing4_widthOnly(source, wide);
            EXPECT_EQ(cv::countNonZero(tall.reshape(1) != v), 0) << v << " at " << size;
            EXPECT_EQ(cv::countNonZero(small.reshape(1) != v), 0) << v << " at " << size;
            EXPECT_EQ(cv::countNonZero(wide.reshape(1) != v), 0) << v << " at " << size;
        }
    }
}

TEST(ImgResizing4Test, SmoothingCoversWholeGroupsOfSixteenPixels) {
    // One bright pixel of 128 in rows of 0: its smoothed neighbours get 31 and
    // 7, an unsmoothed one keeps 128.
    struct Case {
        int columns;
        int bright;
        std::map<int, int> expected;  // pixel -> value in the tall output
    };
    // The smoothing weights are 7, 31, 52, 31, 7 out of 128, so a bright pixel of 128 shows each
    // weight directly. Groups start at pixel 2: in 36 columns two groups cover 2 to 33 and a third
    // would overrun the row, so pixel 34 keeps its 128 while 33 still reads it with weight 31. In
    // 1216 columns 75 groups end at pixel 1201. In 8 columns pixel 7 also stands in for its two
    // missing right neighbours, which gives 52 + 31 + 7 = 90.
    const Case cases[] = {
        {36, 34, {{32, 7}, {33, 31}, {34, 128}, {35, 0}}},  // pixels 2 to 33
        {36, 0, {{0, 128}, {1, 0}, {2, 7}}},                // pixels 0 and 1 are never smoothed
        {1216, 1202, {{1200, 7}, {1201, 31}, {1202, 128}, {1203, 0}}},
        {1216, 1199, {{1199, 52}, {1201, 7}}},
        {8, 7, {{5, 7}, {6, 31 + 7}, {7, 52 + 31 + 7}}},  // narrow rows repeat their last pixel
    };
    for (const Case& c : cases) {
        // Four equal rows make one output row, and the vertical step leaves them unchanged, so row
        // 0 shows the horizontal smoothing alone.
        cv::Mat source(4, c.columns, CV_8UC3, cv::Scalar::all(0));
        source.col(c.bright).setTo(cv::Scalar::all(128));
        cv::Mat tall, small;
        ImgResizing4(source, tall, small);
        for (const auto& [pixel, value] : c.expected)
            EXPECT_EQ(tall.at<cv::Vec3b>(0, pixel), cv::Vec3b::all(static_cast<uchar>(value)))
                << c.columns << " columns, bright " << c.bright << ", pixel " << pixel;
    }
}

TEST(ImgResizing4Test, ReductionTruncatesInGroupsOfSixtyFourAndRoundsTheRest) {
    // Width-only reduction of 100 columns: pixels 0..15 truncate, 16..24 round
    // to nearest with ties to even.
    struct Case {
        cv::Vec4b quad;
        int truncated;
        int nearest;
    };
    // The means are 1.5, 2.5, 0.75 and 254.75. The two ties tell ties-to-even from rounding half
    // up: 1.5 and 2.5 both become 2, where half up would give 3 for the second.
    const Case cases[] = {
        {{1, 1, 2, 2}, 1, 2}, {{2, 2, 3, 3}, 2, 2}, {{0, 0, 0, 3}, 0, 1}, {{255, 255, 255, 254}, 254, 255}};
    for (const Case& c : cases) {
        cv::Mat source(3, 100, CV_8UC3);
        for (int x = 0; x < 100; ++x)
            source.col(x).setTo(cv::Scalar::all(c.quad[x % 4]));
        cv::Mat wide;
        ImgResizing4_widthOnly(source, wide);
        ASSERT_EQ(wide.size(), cv::Size(25, 3));
        // The first 64 source columns give output pixels 0 to 15; the other 36 give pixels 16 to
        // 24, which is where the rounding rule changes.
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(wide.at<cv::Vec3b>(2, i)[1], i < 16 ? c.truncated : c.nearest) << "pixel " << i;
    }
}

TEST(ImgResizing4Test, OutputsOfTheRightShapeAreWrittenInPlace) {
    cv::RNG rng(3);
    cv::Mat source(16, 128, CV_8UC3);
    rng.fill(source, cv::RNG::UNIFORM, 0, 256);
    cv::Mat tall(4, 128, CV_8UC3), small(4, 32, CV_8UC3);
    // The addresses are noted before the call: an output that already has the right size and type
    // must keep its buffer, so a caller can reuse it from frame to frame.
    const uchar* tallData = tall.data;
    const uchar* smallData = small.data;
    ImgResizing4(source, tall, small);
    EXPECT_EQ(tall.data, tallData);
    EXPECT_EQ(small.data, smallData);

    // One output has the right size but one channel, the other the right type but a row too many.
    // Both must be replaced by matrices of the proper shape with the same pixels as before.
    cv::Mat wrongTall(4, 128, CV_8UC1), wrongSmall(5, 32, CV_8UC3);
    ImgResizing4(source, wrongTall, wrongSmall);
    EXPECT_TRUE(equal(wrongTall, tall));
    EXPECT_TRUE(equal(wrongSmall, small));
}

TEST(ImgResizing4Test, BadSourcesAreRefusedWithTheirMessage) {
    struct Case {
        const char* name;
        cv::Mat source;
        bool widthOnlyAccepts;
    };
    const Case cases[] = {
        {"empty", cv::Mat(), false},
        {"two channels", cv::Mat(8, 8, CV_8UC2), false},
        {"four channels", cv::Mat(8, 8, CV_8UC4), false},
        {"16-bit", cv::Mat(8, 8, CV_16UC3), false},
        {"columns not by four", cv::Mat(8, 6, CV_8UC3), false},
        {"rows not by four", cv::Mat(6, 8, CV_8UC3, cv::Scalar::all(1)), true},
    };
    for (const Case& c : cases) {
        // The outputs start as 1 x 1 matrices, with clones so that they share no pixels. The size
        // check after the refusal shows that the source is tested before the output is
        // reallocated.
        cv::Mat tall(1, 1, CV_8UC1, cv::Scalar(5)), small = tall.clone(), wide = tall.clone();
        try {
            ImgResizing4(c.source, tall, small);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Bad input format in ImgResizing4") << c.name;
        }
        EXPECT_EQ(tall.size(), cv::Size(1, 1)) << c.name;
        // Six rows are no obstacle when just the width shrinks: 8 columns by 6 rows become 2 by 6.
        if (c.widthOnlyAccepts) {
            ImgResizing4_widthOnly(c.source, wide);
            EXPECT_EQ(wide.size(), cv::Size(2, 6));
            continue;
        }
        try {
            ImgResizing4_widthOnly(c.source, wide);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Bad input format in ImgResizing4_widthOnly") << c.name;
        }
    }
}

TEST(ImgResizing4Test, LanePathsEqualThePlainLoops) {
    cv::RNG rng(11);
    for (const cv::Size size : {cv::Size(1280, 960), cv::Size(1216, 64), cv::Size(100, 16), cv::Size(68, 8),
                                cv::Size(36, 4), cv::Size(20, 4), cv::Size(16, 8), cv::Size(4, 4)}) {
        // The two extra columns let the source start one pixel, three bytes, into each row and
        // leave a gap between rows, so code that assumed continuous data would go wrong.
        cv::Mat frame(size.height, size.width + 2, CV_8UC3);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        // Rows that start off any alignment, in a larger image.
        const cv::Mat source = frame(cv::Rect(1, 0, size.width, size.height));
        cv::Mat tall, small, expectedTall, expectedSmall, wide, expectedWide;
        ImgResizing4(source, tall, small);
        imgResizing4Reference(source, expectedTall, expectedSmall);
        ImgResizing4_widthOnly(source, wide);
        imgResizing4WidthOnlyReference(source, expectedWide);
        EXPECT_TRUE(equal(tall, expectedTall)) << size;
        EXPECT_TRUE(equal(small, expectedSmall)) << size;
        EXPECT_TRUE(equal(wide, expectedWide)) << size;
    }
}

}  // namespace
}  // namespace ORV_STEREO
