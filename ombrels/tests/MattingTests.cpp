/*
 * Checks the matting steps on small synthetic pictures whose right answer is known by
 * construction. The disc picture mixes two colours by a chosen alpha, so results can be held
 * against that alpha; flat pictures serve the threshold and region growth tests. Trimaps hold 255
 * for foreground, 0 for background and 128 for unknown. The guided filter is a callback, which
 * lets a test pass the alpha through, count the calls or return an unsuitable result. Refusals
 * that arrive as BV::Exception are compared by message through failureOf, while OpenCV's own
 * failures are expected as cv::Exception, which failureOf does not catch.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ombrels/FaceSegmentation/Matting.h"
#include "ombrels/FaceSegmentation/internal/NearestSample.h"
#include "ombrels/tests/FailureOf.h"

namespace BV::Ombrels::FaceSegmentation {
namespace {

using Testing::failureOf;

// Hands the alpha back as it came, so a test sees the matting's own result without any smoothing.
// The returned cv::Mat is a header on the same pixels, not a copy.
const Matting::GuidedFilter IDENTITY = [](cv::Mat, cv::Mat alpha) { return alpha; };

// A bright disc with a soft rim over a dark, slightly noisy background, and its
// true alpha: the colour is alpha * disc + (1 - alpha) * background.
struct Disc {
    cv::Mat image;
    cv::Mat_<float> alpha;
};

// Full alpha ends half a rim inside the radius and zero alpha starts half a rim outside it. For
// size 64 the radius is 19.2, so alpha is 1 up to 16.2 pixels from the centre, 0.5 at 19.2 and 0
// from 22.2 on.
Disc makeDisc(int size) {
    Disc disc{cv::Mat(size, size, CV_8UC3), cv::Mat_<float>(size, size)};
    cv::Mat noise(size, size, CV_8UC3);
    // The fixed state gives the same noise in each call, whatever drew from this generator before.
    // randu leaves out its upper bound, so the noise is 0 to 11 and the background channels reach
    // 51 at most.
    cv::theRNG().state = 7;
    cv::randu(noise, 0, 12);
    const float centre = static_cast<float>(size) / 2.0f;
    const float radius = static_cast<float>(size) * 0.3f;
    const float rim = 6.0f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The added 0.5 measures from the middle of a pixel; without it the disc would sit
            // half a pixel off the picture's centre.
            const float r = std::hypot(static_cast<float>(x) + 0.5f - centre, static_cast<float>(y) + 0.5f - centre);
            const float a = std::clamp((radius + rim / 2 - r) / rim, 0.0f, 1.0f);
            disc.alpha(y, x) = a;
            const cv::Vec3b bg = cv::Vec3b(30, 40, 20) + noise.at<cv::Vec3b>(y, x);
            const cv::Vec3f fg(230, 200, 120);
            for (int c = 0; c < 3; ++c)
                disc.image.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uint8_t>(a * fg[c] + (1 - a) * bg[c]);
        }
    }
    return disc;
}

cv::Mat uniform(int rows, int cols, uint8_t value) { return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(value)); }

// The bounded search against the plain minimum over every sample, for sparse
// and dense sets, repeated positions, one corner sample and a one-row image.
TEST(GlobalMatting, NearestSampleDistanceIsTheMinimumOverTheSamples) {
    struct Point {
        int32_t x;
        int32_t y;
    };
    struct Case {
        cv::Size size;
        int count;
    };
    // One seeded generator serves all cases in turn, so a mismatch can be repeated, but changing
    // the count of one case also moves the points of the later ones.
    std::mt19937 random(5);
    for (const Case c :
         {Case{{64, 48}, 3}, Case{{64, 48}, 400}, Case{{37, 91}, 25}, Case{{120, 1}, 4}, Case{{17, 17}, 1}}) {
        std::vector<Point> points;
        for (int i = 0; i < c.count; ++i)
            points.push_back({std::uniform_int_distribution<int32_t>(0, c.size.width - 1)(random),
                              std::uniform_int_distribution<int32_t>(0, c.size.height - 1)(random)});
        // The single sample sits in the top right corner, so distances run the full diagonal: in
        // 17x17, pixel (0, 16) is sqrt(16 * 16 + 16 * 16), about 22.6, from (16, 0). The other
        // sets repeat their first point, which must not change any distance.
        if (c.count == 1)
            points = {{c.size.width - 1, 0}};
        else
            points.push_back(points.front());
        const internal::NearestSample nearest(points, c.size.height);
        int mismatches = 0;
        for (int32_t y = 0; y < c.size.height; ++y) {
            for (int32_t x = 0; x < c.size.width; ++x) {
                int64_t best = std::numeric_limits<int64_t>::max();
                for (const Point& p : points)
                    best = std::min<int64_t>(best, (x - p.x) * (x - p.x) + (y - p.y) * (y - p.y));
                // Compared without a tolerance: the squared distances are whole numbers small
                // enough to be exact in a float, so the root is the only rounding. Counting the
                // mismatches gives one report per case instead of one per pixel.
                mismatches += nearest.distance(x, y) != std::sqrt(static_cast<float>(best));
            }
        }
        EXPECT_EQ(mismatches, 0) << c.size << " with " << c.count;
    }
    // An empty set has no nearest sample; the answer is an infinite distance, not a failure or 0.
    EXPECT_TRUE(std::isinf(internal::NearestSample(std::vector<Point>{}, 4).distance(1, 1)));
}

TEST(GlobalMatting, WithoutSamplesItReturnsTheDefaultAlpha) {
    const cv::Mat image(8, 8, CV_8UC3, cv::Scalar(10, 20, 30));
    const cv::Mat defaultAlpha = uniform(8, 8, 77);
    const cv::Mat allowed = uniform(8, 8, 255);
    cv::Mat noUnknown = uniform(8, 8, 0);
    noUnknown(cv::Rect(0, 0, 4, 8)) = 255;
    cv::Mat noBackground = uniform(8, 8, 255);
    noBackground(cv::Rect(2, 2, 3, 3)) = 128;
    cv::Mat noForeground = uniform(8, 8, 0);
    noForeground(cv::Rect(2, 2, 3, 3)) = 128;
    // Comparing data pointers asks for more than equal values: the result has to share the pixels
    // of defaultAlpha, so writing into it would change the default as well.
    for (const cv::Mat& trimap : {noUnknown, noBackground, noForeground})
        EXPECT_EQ(Matting::globalMatting(image, trimap, defaultAlpha, allowed).data, defaultAlpha.data);
}

TEST(GlobalMatting, SolvesOnlyTheUnknownBandAndIsRepeatable) {
    const Disc disc = makeDisc(64);
    cv::Mat trimap = uniform(64, 64, 0);
    // The order matters: 128 is laid over the whole disc, core included, and the next line then
    // overwrites the core with 255.
    trimap.setTo(128, disc.alpha > 0.0f);
    trimap.setTo(255, disc.alpha >= 1.0f);
    trimap.at<uint8_t>(0, 0) = 7;  // neither known nor unknown: copied
    const cv::Mat defaultAlpha = uniform(64, 64, 3);
    const cv::Mat allowed = uniform(64, 64, 255);
    const cv::Mat first = Matting::globalMatting(disc.image, trimap, defaultAlpha, allowed);
    const cv::Mat second = Matting::globalMatting(disc.image, trimap, defaultAlpha, allowed);
    EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(first, trimap, cv::NORM_INF, trimap != 128), 0.0);

    // In the band the alpha explains the colour.
    cv::Mat truth;
    disc.alpha.convertTo(truth, CV_8U, 255.0);
    // The limit applies to the mean over the band, in levels of 0 to 255, so single pixels may be
    // further off.
    EXPECT_LT(cv::mean(cv::abs(first - truth) + cv::abs(truth - first), trimap == 128)[0], 8.0);

    // A foreground sample outside the allowed foreground falls back to the default.
    const cv::Mat fallback = Matting::globalMatting(disc.image, trimap, defaultAlpha, uniform(64, 64, 0));
    EXPECT_EQ(cv::norm(fallback, defaultAlpha, cv::NORM_INF, trimap == 128), 0.0);
}

TEST(GlobalMatting, RefusesWrongInputs) {
    const cv::Mat image(4, 4, CV_8UC3);
    const cv::Mat mask = uniform(4, 4, 0);
    struct Case {
        cv::Mat image, trimap, defaultAlpha, allowed;
        std::string message;
    };
    // Each case breaks one rule only, so the order of the checks does not affect the message. The
    // numbers are OpenCV type codes, depth plus 8 for each channel after the first: CV_8UC4 is 0 +
    // 3 * 8 = 24 and CV_8UC3 is 16.
    const Case cases[] = {
        {cv::Mat(4, 4, CV_8UC4), mask, mask, mask, "Wrong image_ type 24"},
        {image, cv::Mat(4, 4, CV_32FC1), mask, mask, "Wrong trimap_ type 5"},
        {image, mask, cv::Mat(4, 4, CV_8UC3), mask, "Wrong defaultAlpha_ type 16"},
        {image, mask, mask, cv::Mat(4, 4, CV_16UC1), "Wrong allowedForeground_ type 2"},
        {image, uniform(4, 5, 0), mask, mask, "Sizes mismatch"},
        {image, mask, mask, uniform(3, 4, 0), "Sizes mismatch"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { Matting::globalMatting(c.image, c.trimap, c.defaultAlpha, c.allowed); }), c.message);
}

// Columns 0-2 foreground, 3-5 unknown, 6-8 background.
cv::Mat_<unsigned char> bandTrimap() {
    cv::Mat_<unsigned char> trimap(9, 9, static_cast<unsigned char>(128));
    trimap(cv::Rect(0, 0, 3, 9)) = 255;
    trimap(cv::Rect(6, 0, 3, 9)) = 0;
    return trimap;
}

TEST(KnownRegionExpansion, GrowsOneRingPerIterationWhereColoursMatch) {
    const cv::Mat flat(9, 9, CV_8UC3, cv::Scalar(50, 60, 70));
    cv::Mat_<unsigned char> once = bandTrimap();
    Matting::expansionOfKnownRegions(flat, once, 1);
    // Column 3 joins the foreground and 5 the background; column 4 only saw the
    // marks of this iteration, which do not count.
    EXPECT_EQ(cv::countNonZero(once.col(4) != 128), 0);
    EXPECT_EQ(cv::countNonZero(once.colRange(0, 3) != 255), 0);
    EXPECT_EQ(cv::countNonZero(once.colRange(6, 9) != 0), 0);

    // After the second iteration column 4 has known neighbours on both sides. The test asks only
    // that it is decided, not which side it joins.
    cv::Mat_<unsigned char> twice = bandTrimap();
    Matting::expansionOfKnownRegions(flat, twice, 2);
    EXPECT_EQ(cv::countNonZero(twice.colRange(0, 3) != 255), 0);
    EXPECT_EQ(cv::countNonZero(twice.col(4) == 128), 0) << "the second iteration builds on the first";

    // Colours further apart than the limit keep the band.
    cv::Mat striped = flat.clone();
    // The band now differs from its neighbours by 10 in the third channel alone. That has to stop
    // the growth even with nine iterations, enough to cross the whole picture.
    striped.colRange(3, 6).setTo(cv::Scalar(50, 60, 80));
    cv::Mat_<unsigned char> kept = bandTrimap();
    Matting::expansionOfKnownRegions(striped, kept, 9);
    EXPECT_EQ(cv::countNonZero(kept.colRange(3, 6) != 128), 0);

    cv::Mat_<unsigned char> untouched = bandTrimap();
    EXPECT_EQ(failureOf([&] { Matting::expansionOfKnownRegions(cv::Mat(9, 9, CV_8UC1), untouched, 1); }),
              "Wrong img type 0");
    // The trimap is changed in place, so a refusal has to come before the first write to it.
    EXPECT_EQ(cv::norm(untouched, bandTrimap(), cv::NORM_INF), 0.0);
}

TEST(HeadMatting, SplitsTheCoarseMaskAtItsThresholds) {
    const cv::Mat image(12, 12, CV_8UC3, cv::Scalar(90, 90, 90));
    struct Case {
        uint8_t coarse;
        uint8_t alpha;
    };
    // The values sit on both sides of each threshold: 230 is foreground and 229 unknown, 26 is
    // unknown and 25 background. An unknown mask comes back as 128, not as its own coarse value.
    for (const Case& c : {Case{255, 255}, Case{230, 255}, Case{229, 128}, Case{26, 128}, Case{25, 0}, Case{0, 0}}) {
        const cv::Mat alpha = Matting::headMatting(image, uniform(12, 12, c.coarse), 1000, IDENTITY);
        EXPECT_EQ(cv::norm(alpha, uniform(12, 12, c.alpha), cv::NORM_INF), 0.0) << int(c.coarse);
    }
    EXPECT_EQ(failureOf([&] { Matting::headMatting(image, cv::Mat(12, 12, CV_32FC1), 100, IDENTITY); }),
              "Wrong coarseHead_ type 5");
}

TEST(HeadMatting, RecoversASoftEdgeAndPinsTheKnownRegions) {
    const Disc disc = makeDisc(96);
    cv::Mat coarse;
    // A coarse head: certain well inside, unknown across the rim and a margin.
    cv::Mat dilated;
    cv::dilate(disc.alpha > 0.0f, dilated, cv::getStructuringElement(cv::MORPH_ELLIPSE, {7, 7}));
    coarse = cv::Mat(96, 96, CV_8UC1, cv::Scalar(0));
    coarse.setTo(128, dilated);
    cv::Mat eroded;
    cv::erode(disc.alpha >= 1.0f, eroded, cv::getStructuringElement(cv::MORPH_ELLIPSE, {7, 7}));
    // Written last because the eroded core lies inside the dilated area that was just set to 128.
    coarse.setTo(255, eroded);

    cv::Mat truth;
    disc.alpha.convertTo(truth, CV_8U, 255.0);
    // 1000 is above the picture's side of 96 and 64 is below it. The smaller limit is allowed
    // twice the error and its known regions are not compared exactly, but the result still has to
    // come back at 96x96.
    for (int maxSize : {1000, 64}) {
        int calls = 0;
        const Matting::GuidedFilter counting = [&](cv::Mat guide, cv::Mat alpha) {
            ++calls;
            EXPECT_EQ(guide.size(), alpha.size());
            return alpha;
        };
        const cv::Mat alpha = Matting::headMatting(disc.image, coarse, maxSize, counting);
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(alpha.size(), cv::Size(96, 96));
        const double meanError = cv::mean(cv::abs(alpha - truth) + cv::abs(truth - alpha))[0];
        EXPECT_LT(meanError, maxSize == 1000 ? 1.5 : 3.0) << maxSize;
        if (maxSize == 1000) {
            EXPECT_EQ(cv::countNonZero((alpha != 255) & eroded), 0);
            EXPECT_EQ(cv::countNonZero((alpha != 0) & (dilated == 0)), 0);
        }
    }
    // Whatever the filter returns, known regions stay pinned.
    const Matting::GuidedFilter noisy = [](cv::Mat, cv::Mat alpha) {
        // A flat 60 is wrong in both known regions, so the checks below hold only if those regions
        // are restored after the filter has run.
        return cv::Mat(alpha.size(), CV_8UC1, cv::Scalar(60));
    };
    const cv::Mat pinned = Matting::headMatting(disc.image, coarse, 1000, noisy);
    EXPECT_EQ(cv::countNonZero((pinned != 255) & eroded), 0);
    EXPECT_EQ(cv::countNonZero((pinned != 0) & (dilated == 0)), 0);
    // A result the pinning cannot combine with the trimap fails there.
    for (const cv::Mat& wrong : {cv::Mat(48, 48, CV_8UC1, cv::Scalar(60)), cv::Mat(96, 96, CV_8UC3, cv::Scalar(60))}) {
        const Matting::GuidedFilter returning = [&](cv::Mat, cv::Mat) { return wrong; };
        EXPECT_THROW(Matting::headMatting(disc.image, coarse, 1000, returning), cv::Exception) << wrong.type();
    }
}

// Lays the points out row by row in a grid of nine columns; i / 9 is an integer division and gives
// the row. With 68 points, the last one has i = 67, column 4 and row 7, which puts it halfway
// across and at y0 + size.
cv::Mat_<float> faceLandmarks(int count, float x0, float y0, float size) {
    cv::Mat_<float> landmarks(count, 2);
    for (int i = 0; i < count; ++i) {
        landmarks(i, 0) = x0 + size * static_cast<float>(i % 9) / 8.0f;
        landmarks(i, 1) = y0 + size * static_cast<float>(i / 9) / 7.0f;
    }
    return landmarks;
}

TEST(BodyMatting, KeepsConfidentBodyAndRefusesBadInput) {
    const Disc disc = makeDisc(80);
    const cv::Mat_<float> body = disc.alpha.clone();
    const cv::Mat_<float> hair(80, 80, 0.0f);
    // The grid spans 30 to 50 in both directions. Its corners are about 14 pixels from the centre
    // at 40, well inside the disc's full alpha, which reaches 21.
    const cv::Mat_<float> landmarks = faceLandmarks(68, 30, 30, 20);
    for (int maxSize : {1000, 40}) {
        const cv::Mat alpha = Matting::bodyMatting(disc.image, landmarks, body, hair, maxSize, IDENTITY);
        ASSERT_EQ(alpha.type(), CV_8UC1);
        ASSERT_EQ(alpha.size(), cv::Size(80, 80));
        EXPECT_EQ(alpha.at<uint8_t>(40, 40), 255);
        EXPECT_EQ(alpha.at<uint8_t>(2, 2), 0);
    }
    struct Case {
        // Plain cv::Mat, because a cv::Mat_<float> would convert the 8-bit and 64-bit masks below
        // to float and the wrong depth would never reach the check.
        cv::Mat body, hair;
        cv::Mat_<float> landmarks;
        std::string message;
    };
    const Case cases[] = {
        {cv::Mat_<float>(80, 81, 0.0f), hair, landmarks, "Sizes mismatch"},
        {body, cv::Mat_<float>(79, 80, 0.0f), landmarks, "Sizes mismatch"},
        {cv::Mat(80, 80, CV_8UC1, cv::Scalar(0)), hair, landmarks, "Wrong bodyAlpha_ depth 0"},
        {body, cv::Mat(80, 80, CV_64FC1, cv::Scalar(0)), landmarks, "Wrong hairAlpha_ depth 6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf([&] { Matting::bodyMatting(disc.image, c.landmarks, c.body, c.hair, 1000, IDENTITY); }),
                  c.message);
    // Fewer than 68 landmark rows: the row range fails OpenCV's own check.
    EXPECT_THROW(Matting::bodyMatting(disc.image, faceLandmarks(67, 30, 30, 20), body, hair, 1000, IDENTITY),
                 cv::Exception);
}

}  // namespace
}  // namespace BV::Ombrels::FaceSegmentation
