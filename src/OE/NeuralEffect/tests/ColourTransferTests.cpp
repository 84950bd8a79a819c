/*
 * Checks the colour tools of VLDuvaZezovAlignImage: the tone table, alpha blending, matching of
 * statistics and histograms, the face and hair colour transfers built for whole pictures, and hair
 * graying. Inputs are constant or seeded random images whose value ranges are kept apart, so a
 * transfer shows as a shift of the mean. Calls that report failure must leave their output
 * untouched, which the tests see by filling it with a marker value first. The argument order
 * differs between calls: the transfers take the reference before the image, blendFace takes it
 * after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"

namespace {

using OE::NeuralEffect::AlignerParameters;
using OE::NeuralEffect::VLDuvaZezovAlignImage;

// `high` is exclusive, so 100 to 200 gives values up to 199. The fixed seed makes the numeric
// tolerances below repeatable.
cv::Mat randomImage(int rows, int cols, int type, unsigned seed, int low = 0, int high = 256) {
    cv::Mat m(rows, cols, type);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, low, high);
    return m;
}

// The smoothed histograms keep about a fifth of uniform mass, so a match moves
// the mean most of the way to the reference's, not all of it.
void expectMovedTowards(double matched, double original, double reference) {
    // For an image mean of 80 and a reference mean of 170 the distance is 90, so the matched mean
    // must end within 22.5 of the reference.
    EXPECT_LT(std::abs(matched - reference), std::abs(original - reference) / 4) << matched;
}

// The largest difference over all pixels and channels, so 0 means identical images. cv::norm
// throws if the sizes or types differ.
double maxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// One polynomial runs through all five points and overshoots between 64 and 230. With `true` the
// table never falls: it holds its peak of 241 until the curve climbs past it again, even though
// the point at 230 asks for 235. With `false` it follows the curve down.
TEST(ColourTransfer, LagrangeToneTable) {
    cv::Mat table;
    const std::vector<cv::Point> points{{0, 0}, {10, 15}, {64, 128}, {230, 235}, {255, 255}};
    VLDuvaZezovAlignImage::lagrangeInterpolate(points, true, table);
    ASSERT_EQ(table.size(), cv::Size(256, 1));
    const auto at = [&](int x) { return int(table.at<std::uint8_t>(0, x)); };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(10), 15);
    EXPECT_EQ(at(64), 128);
    // The polynomial gives about 226.97 here, so entries are rounded, not cut.
    EXPECT_EQ(at(128), 227);
    for (int x = 158; x <= 242; ++x)
        EXPECT_EQ(at(x), 241) << x;
    EXPECT_EQ(at(250), 249);
    EXPECT_EQ(at(255), 255);

    VLDuvaZezovAlignImage::lagrangeInterpolate(points, false, table);
    EXPECT_EQ(at(230), 235);
    int decreases = 0;
    // Counts falling steps between neighbours, which shows that the dip survives without the flag.
    for (int x = 178; x <= 215; ++x)
        decreases += at(x) < at(x - 1);
    EXPECT_GT(decreases, 0);

    // The table still holds the previous curve, so zeros show that it is written even without
    // points.
    VLDuvaZezovAlignImage::lagrangeInterpolate({}, true, table);
    EXPECT_EQ(cv::countNonZero(table), 0);
}

// Weights are clamped to 0..1 and the result is cut, not rounded: 0.5 * 255 = 127.5 gives 127. The
// output is not allocated by the call but must arrive with the right layout.
TEST(ColourTransfer, AlphaBlendClampsTruncatesAndRefusesBadLayouts) {
    const cv::Mat fg(2, 2, CV_8UC3, cv::Scalar::all(255));
    const cv::Mat bg(2, 2, CV_8UC3, cv::Scalar::all(0));
    struct Case {
        float weight;
        int expected;
    };
    for (const Case c : {Case{1.5f, 255}, Case{-0.5f, 0}, Case{0.5f, 127}}) {
        cv::Mat out(2, 2, CV_8UC3, cv::Scalar::all(9));
        ASSERT_TRUE(VLDuvaZezovAlignImage::alphaBlend(fg, bg, cv::Mat(2, 2, CV_32F, cv::Scalar(c.weight)), out));
        EXPECT_EQ(out.at<cv::Vec3b>(1, 1), cv::Vec3b::all(static_cast<std::uint8_t>(c.expected))) << c.weight;
    }
    const cv::Mat half(2, 2, CV_32F, cv::Scalar(0.5f));
    cv::Mat gray(2, 2, CV_8UC1, cv::Scalar(9));
    // The one-channel output is the only thing wrong here, and its marker value of 9 has to
    // survive.
    EXPECT_FALSE(VLDuvaZezovAlignImage::alphaBlend(fg, bg, half, gray));
    EXPECT_EQ(cv::countNonZero(gray != 9), 0);
    // Views into a larger matrix are not continuous.
    const cv::Mat big(4, 4, CV_8UC3, cv::Scalar::all(255));
    cv::Mat out(2, 2, CV_8UC3, cv::Scalar::all(9));
    EXPECT_FALSE(VLDuvaZezovAlignImage::alphaBlend(big(cv::Rect(0, 0, 2, 2)), bg, half, out));
    EXPECT_FALSE(VLDuvaZezovAlignImage::alphaBlend(fg, cv::Mat(2, 2, CV_8UC4), half, out));
    EXPECT_FALSE(VLDuvaZezovAlignImage::alphaBlend(fg, bg, cv::Mat(2, 2, CV_64F), out));
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b::all(9));
}

TEST(ColourTransfer, PlaneStatisticsAndHistogramsMatch) {
    const VLDuvaZezovAlignImage aligner;
    const cv::Mat reference = randomImage(20, 20, CV_8UC1, 1, 100, 200);
    const cv::Mat image = randomImage(20, 20, CV_8UC1, 2, 0, 100);
    const cv::Mat all(20, 20, CV_8UC1, cv::Scalar(1));
    const cv::Mat none = cv::Mat::zeros(20, 20, CV_8UC1);
    cv::Mat out;

    // An empty selection differs between the two matchers: statisticsMatch gives zeros,
    // histogramMatch gives the image unchanged.
    aligner.statisticsMatch(reference, image, none, out);
    EXPECT_EQ(cv::countNonZero(out), 0);
    // A constant image has zero deviation. The 1 added to the divisor keeps the scale finite, and
    // every pixel lands on the reference's mean.
    aligner.statisticsMatch(reference, cv::Mat(20, 20, CV_8UC1, cv::Scalar(40)), all, out);
    EXPECT_NEAR(out.at<std::uint8_t>(3, 3), cv::mean(reference)[0], 1.0);
    aligner.statisticsMatch(image, image, all, out);  // s / (s + 1): slightly flatter, not the identity
    cv::Scalar m0, s0, m1, s1;
    cv::meanStdDev(image, m0, s0);
    cv::meanStdDev(out, m1, s1);
    // For values spread evenly over 0 to 99 the deviation is about 29, so the scale is about 29 /
    // 30: the spread shrinks a little while the mean stays.
    EXPECT_LT(s1[0], s0[0]);
    EXPECT_NEAR(m1[0], m0[0], 0.5);
    aligner.statisticsMatch(reference, image, all, out);
    cv::meanStdDev(reference, m0, s0);
    cv::meanStdDev(out, m1, s1);
    EXPECT_NEAR(m1[0], m0[0], 1.0);

    // Self match and an empty selection: the identity table.
    aligner.histogramMatch(image, image, all, 0.001f, out);
    EXPECT_EQ(maxDiff(out, image), 0.0);
    aligner.histogramMatch(reference, image, none, 0.001f, out);
    EXPECT_EQ(maxDiff(out, image), 0.0);
    aligner.histogramMatch(reference, image, all, 0.001f, out);
    expectMovedTowards(cv::mean(out)[0], cv::mean(image)[0], cv::mean(reference)[0]);

    cv::Mat histogram = cv::Mat::zeros(1, 256, CV_32F);
    cv::Mat cdf;
    // With nothing selected only the smoothing mass is left, so the curve still runs from 0 to 1
    // and rises at every level. A flat stretch would let several levels share one value and make
    // the lookup ambiguous.
    aligner.computeHistogramAndCdf(image, none, 0.001f, histogram, cdf);
    EXPECT_FLOAT_EQ(cdf.at<float>(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(cdf.at<float>(0, 255), 1.0f);
    for (int i = 1; i < 256; ++i)
        ASSERT_GT(cdf.at<float>(0, i), cdf.at<float>(0, i - 1)) << i;
}

TEST(ColourTransfer, ColourTransfersMatchTheReference) {
    const VLDuvaZezovAlignImage aligner;
    const cv::Mat image = randomImage(24, 24, CV_8UC3, 3, 40, 120);
    const cv::Mat reference = randomImage(24, 24, CV_8UC3, 4, 120, 220);
    const cv::Mat mask(24, 24, CV_8UC1, cv::Scalar(1));
    cv::Mat out;
    ASSERT_TRUE(aligner.transferFaceColor(image, image, mask, out));
    EXPECT_LE(maxDiff(out, image), 3.0);  // the colour round trip only
    ASSERT_TRUE(aligner.transferColorWithMask(reference, image, mask, out));
    // The ranges 40..119 and 120..219 do not overlap, so a mean within 6 of the reference cannot
    // come from an unchanged image.
    EXPECT_NEAR(cv::mean(out)[1], cv::mean(reference)[1], 6.0);
    ASSERT_TRUE(aligner.transferFaceColor(reference, image, mask, out));
    for (int c = 0; c < 3; ++c)
        expectMovedTowards(cv::mean(out)[c], cv::mean(image)[c], cv::mean(reference)[c]);

    cv::Mat untouched(1, 1, CV_8UC3, cv::Scalar::all(7));
    // Refused in turn are a mask one row short, a reference four columns narrower than the image
    // and a second hair mask of another size.
    EXPECT_FALSE(aligner.transferFaceColor(reference, image, cv::Mat(23, 24, CV_8UC1), untouched));
    EXPECT_FALSE(aligner.transferColorWithMask(reference(cv::Rect(0, 0, 20, 24)), image, mask, untouched));
    EXPECT_FALSE(aligner.transferHairColor(reference, image, mask, cv::Mat(2, 2, CV_8UC1), untouched));
    EXPECT_EQ(untouched.at<cv::Vec3b>(0, 0), cv::Vec3b::all(7));

    // Hair: hue kept, only the paste mask changes.
    cv::Mat paste = cv::Mat::zeros(24, 24, CV_8UC1);
    paste(cv::Rect(0, 0, 12, 24)).setTo(1);
    ASSERT_TRUE(aligner.transferHairColor(reference, image, paste, mask, out));
    EXPECT_EQ(maxDiff(out(cv::Rect(12, 0, 12, 24)), image(cv::Rect(12, 0, 12, 24))), 0.0);
    EXPECT_GT(maxDiff(out(cv::Rect(0, 0, 12, 24)), image(cv::Rect(0, 0, 12, 24))), 0.0);
}

// The blend depends on how much of the picture its mask covers: 9 of 100 pixels return the image
// unchanged, 10 already change it. Both calls report success, so the return value does not tell
// whether anything was blended.
TEST(ColourTransfer, BlendFaceNeedsMoreThanATenthOfThePicture) {
    auto settings = std::make_shared<AlignerParameters>();
    const VLDuvaZezovAlignImage aligner(settings, nullptr);
    const cv::Mat image = randomImage(10, 10, CV_8UC3, 5, 40, 120);
    const cv::Mat reference(10, 10, CV_8UC3, cv::Scalar(250, 20, 20));
    const cv::Mat gate(10, 10, CV_32F, cv::Scalar(1.0f));
    for (const int inside : {9, 10}) {
        cv::Mat blend = cv::Mat::zeros(10, 10, CV_32F);
        for (int i = 0; i < inside; ++i)
            blend.at<float>(i / 10, i % 10) = 1.0f;
        cv::Mat out;
        ASSERT_TRUE(aligner.blendFace(image, reference, blend, gate, out));
        if (inside == 9)
            EXPECT_EQ(maxDiff(out, image), 0.0);
        else
            EXPECT_GT(maxDiff(out, image), 0.0);
    }
    cv::Mat out(1, 1, CV_8UC3, cv::Scalar::all(7));
    // A blend mask one row short is a failure, unlike one that covers too little.
    EXPECT_FALSE(aligner.blendFace(image, reference, cv::Mat::zeros(9, 10, CV_32F), gate, out));
    EXPECT_EQ(out.size(), cv::Size(1, 1));
}

TEST(ColourTransfer, HairTurnsGrayAwayFromTheFace) {
    const cv::Mat image(20, 20, CV_8UC3, cv::Scalar(200, 40, 40));
    const cv::Mat face = cv::Mat::zeros(20, 20, CV_32F);
    const cv::Mat none = cv::Mat::zeros(20, 20, CV_32F);
    EXPECT_EQ(maxDiff(VLDuvaZezovAlignImage::makeHairsGray(image, none, face), image), 0.0);

    const cv::Mat hair(20, 20, CV_32F, cv::Scalar(1.0f));
    // Hair weight is 1 everywhere and face weight 0, so the effect acts in full. The channels
    // start 160 apart (200 against 40) and must end less than 40 apart.
    const cv::Mat gray = VLDuvaZezovAlignImage::makeHairsGray(image, hair, face);
    const cv::Vec3b pixel = gray.at<cv::Vec3b>(10, 10);
    EXPECT_LT(std::abs(int(pixel[0]) - int(pixel[1])), 40);  // saturation cut to a tenth
    EXPECT_GT(int(pixel[1]), 40);                            // and lighter

    const cv::Mat small = cv::Mat::zeros(10, 10, CV_32F);
    // For masks of another size the result is the input itself, sharing its pixels and not a copy,
    // so writing to it would change the source picture.
    EXPECT_EQ(VLDuvaZezovAlignImage::makeHairsGray(image, small, small).data, image.data);
}

}  // namespace
