/*
 * Tests FAST-9 corner detection, scoring and suppression first, then the KeypointExtractor that
 * works on image pyramids, and last the building of a stored key point. The low-level functions
 * form a chain: detect gives corners, score rates them, nonmax_suppression thins them out, and the
 * caller releases each returned array with std::free. Expected results come from OpenCV, from a
 * slower reference search, or from small dot images whose scores follow from the pixel values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ImageTestImages.h"
#include "src/OE/Image/Fast9.h"
#include "src/OE/Image/Fast9Paths.h"
#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/Image/Keypoint.h"
#include "src/OE/Image/KeypointExtractor.h"

namespace {

using OE::ImagePyramid;
using OE::KeypointExtractor;
using OE::Testing::greyImage;

const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";

// Level 0 has to be filled before Update, which derives the higher levels from it.
ImagePyramid pyramidOf(const OE::Image<unsigned char, 1>& image, int levels = 1) {
    ImagePyramid pyramid(image.width, image.height, levels, ImagePyramid::Box2x2);
    pyramid.GetLevelImage(0) = image;
    pyramid.Update();
    return pyramid;
}

// Single pixels of `value` on black; each is a FAST corner of score value - 1.
OE::Image<unsigned char, 1> dots(int width, int height, const std::vector<std::pair<int, int>>& at, int value = 255) {
    return greyImage(width, height, [&](int x, int y) {
        return std::find(at.begin(), at.end(), std::make_pair(x, y)) != at.end() ? value : 0;
    });
}

TEST(VisionFast9, CornerSetEqualsOpenCVOnRealPictures) {
    for (const char* name : {"box.png", "graf1.png"}) {
        cv::Mat grey = cv::imread(DATA + name, cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(grey.empty()) << name;
        for (int threshold : {10, 20, 40}) {
            std::vector<cv::KeyPoint> reference;
            // The `false` turns off OpenCV's own suppression, so the raw corner sets are compared.
            cv::FAST(grey, reference, threshold, false, cv::FastFeatureDetector::TYPE_9_16);
            std::set<std::pair<int, int>> expected;
            for (const cv::KeyPoint& k : reference)
                expected.emplace(static_cast<int>(k.pt.x), static_cast<int>(k.pt.y));

            int count = 0;
            fast9_xy* corners =
                fast9_detect(grey.data, grey.cols, grey.rows, static_cast<int>(grey.step), threshold, &count);
            std::set<std::pair<int, int>> found;
            for (int i = 0; i < count; ++i)
                found.emplace(corners[i].x, corners[i].y);
            // Row by row, then left to right: the extractor tests for the cap and the grid rely on
            // this order to tell which corners come first.
            EXPECT_TRUE(std::is_sorted(corners, corners + count, [](const fast9_xy& a, const fast9_xy& b) {
                return a.y < b.y || (a.y == b.y && a.x < b.x);
            }));
            std::free(corners);
            // The set drops duplicates, so equal sizes show that no corner was reported twice.
            EXPECT_EQ(found.size(), static_cast<std::size_t>(count));
            EXPECT_EQ(found, expected) << name << " threshold " << threshold;
        }
    }
}

TEST(VisionFast9, WidePathFindsThePortableCorners) {
    if (!OE::Fast9Paths::hasWide())
        GTEST_SKIP() << "no AVX2 on this processor";
    for (const char* name : {"box.png", "graf1.png"}) {
        cv::Mat grey = cv::imread(DATA + name, cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(grey.empty()) << name;
        // Widths that leave every kind of tail after the 32- and 16-wide steps.
        for (const int width : {grey.cols, grey.cols - 13, 40}) {
            // Includes both ends of the byte range: at 0 the slightest difference counts, and at
            // 255 no two bytes differ by more than the threshold.
            for (int threshold : {0, 1, 10, 20, 40, 255}) {
                int portableCount = 0, wideCount = 0;
                fast9_xy* portable = OE::Fast9Paths::detect(grey.data, width, grey.rows, static_cast<int>(grey.step),
                                                            threshold, &portableCount, false);
                fast9_xy* wide = OE::Fast9Paths::detect(grey.data, width, grey.rows, static_cast<int>(grey.step),
                                                        threshold, &wideCount, true);
                // Has to stop the test on a mismatch, because the comparison below uses one count
                // as the length of both arrays.
                ASSERT_EQ(portableCount, wideCount) << name << " " << width << " " << threshold;
                // Comparing the raw arrays demands the same corners in the same order.
                EXPECT_EQ(std::memcmp(portable, wide, sizeof(fast9_xy) * static_cast<std::size_t>(wideCount)), 0)
                    << name << " " << width << " " << threshold;
                std::free(portable);
                std::free(wide);
            }
        }
    }
}

TEST(VisionFast9, ScoresEqualTheThresholdSearchAtEveryPixel) {
    // The scores of all pixels of a real picture, corners or not, at low,
    // usual, high and out-of-range thresholds, against the search over
    // thresholds that defines them.
    cv::Mat grey = cv::imread(DATA + "graf1.png", cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(grey.empty());
    const int stride = static_cast<int>(grey.step);
    int pixel[16];
    // The 16 offsets run around a circle of radius 3. Their order matters, because a corner is
    // defined by nine neighbours in a row along it.
    const int circle[16][2] = {{0, 3},  {1, 3},   {2, 2},   {3, 1},   {3, 0},  {3, -1}, {2, -2}, {1, -3},
                               {0, -3}, {-1, -3}, {-2, -2}, {-3, -1}, {-3, 0}, {-3, 1}, {-2, 2}, {-1, 3}};
    // Turns (dx, dy) into a distance from the centre pixel; with a stride of 800, (1, 3) becomes
    // 2401.
    for (int i = 0; i < 16; ++i)
        pixel[i] = circle[i][0] + circle[i][1] * stride;
    std::vector<fast9_xy> every;
    // Staying three pixels away from each border keeps the circle inside the image. Every second
    // row is taken.
    for (int y = 3; y < grey.rows - 3; y += 2)
        for (int x = 3; x < grey.cols - 3; ++x)
            every.push_back({x, y});
    for (int threshold : {-4, 0, 7, 20, 90, 254, 255, 300}) {
        int* scores = fast9_score(grey.data, stride, every.data(), static_cast<int>(every.size()), threshold);
        int wrong = 0;
        for (std::size_t i = 0; i < every.size(); ++i) {
            const unsigned char* centre = grey.data + every[i].y * stride + every[i].x;
            // Adds 1 for each mismatch, so a threshold reports one total instead of a failure per
            // pixel.
            wrong += scores[i] != fast9_corner_score(centre, pixel, threshold);
        }
        std::free(scores);
        EXPECT_EQ(wrong, 0) << "threshold " << threshold;
    }
}

TEST(VisionFast9, SinglePixelScoresAndNeighboursSuppress) {
    // One bright pixel: one corner, all 16 circle pixels darker up to 254.
    const auto single = dots(16, 16, {{8, 8}});
    int count = 0;
    fast9_xy* corners = fast9_detect(single.data, 16, 16, single.stride, 20, &count);
    // A pixel near the dot sees at most one bright pixel on its circle, far short of nine in a
    // row, so only the dot itself is found.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(corners[0].x, 8);
    EXPECT_EQ(corners[0].y, 8);
    int* scores = fast9_score(single.data, single.stride, corners, count, 20);
    // The score is the highest threshold at which the pixel is still a corner. The comparison is
    // strict: 255 - 254 is still above 0, 255 - 255 is not.
    EXPECT_EQ(scores[0], 254);
    std::free(scores);
    std::free(corners);

    // Two adjacent equal corners remove each other; a lone third survives.
    const auto pair = dots(32, 16, {{8, 8}, {9, 8}, {24, 8}});
    corners = fast9_detect(pair.data, 32, 16, pair.stride, 20, &count);
    scores = fast9_score(pair.data, pair.stride, corners, count, 20);
    int kept = 0;
    int* keptScores = nullptr;
    // Survivors and their scores come back in two new arrays, which are freed separately from the
    // inputs.
    fast9_xy* survivors = nonmax_suppression(corners, scores, count, &kept, &keptScores);
    ASSERT_EQ(kept, 1);
    EXPECT_EQ(survivors[0].x, 24);
    EXPECT_EQ(keptScores[0], 254);
    std::free(survivors);
    std::free(keptScores);
    std::free(scores);
    std::free(corners);

    // `kept` and `keptScores` still hold values from the call above, so the checks show that empty
    // input resets both.
    EXPECT_EQ(nonmax_suppression(nullptr, nullptr, 0, &kept, &keptScores), nullptr);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(keptScores, nullptr);
}

TEST(VisionFast9, SmallOrUniformAreasGiveNothing) {
    const auto flat = greyImage(32, 32, [](int, int) { return 128; });
    // The circle needs three pixels on each side of its centre, so an image smaller than 7 x 7 has
    // no place for a corner.
    const auto tiny = dots(6, 6, {{3, 3}});
    // Starts at -1 so that the checks prove the detector writes the count even when it finds
    // nothing.
    int count = -1;
    std::free(fast9_detect(flat.data, 32, 32, flat.stride, 10, &count));
    EXPECT_EQ(count, 0);
    std::free(fast9_detect(tiny.data, 6, 6, tiny.stride, 10, &count));
    EXPECT_EQ(count, 0);
    KeypointExtractor extractor({});
    EXPECT_TRUE(extractor.Extract(pyramidOf(tiny), 0, 10, true).empty());
}

TEST(VisionKeypointExtractor, CapKeepsRasterOrderBeforeSorting) {
    // 50 dots of rising brightness, row by row; their FAST scores rise too.
    std::vector<std::pair<int, int>> at;
    for (int i = 0; i < 50; ++i)
        at.emplace_back(8 + (i % 10) * 8, 8 + (i / 10) * 8);
    auto image = greyImage(96, 56, [](int, int) { return 0; });
    // Runs from 100 to 247, so the values stay within a byte and no two dots tie.
    for (int i = 0; i < 50; ++i)
        image.Row(at[i].second)[at[i].first] = static_cast<unsigned char>(100 + 3 * i);
    KeypointExtractor extractor({10, false});
    const OE::Keypoints& result = extractor.Extract(pyramidOf(image), 0, 20, true);
    // The upper row holds the ten weakest dots. Getting exactly these shows that the cap cuts the
    // raster list before the sort; a cap after sorting would keep dots 40 to 49.
    ASSERT_EQ(result.size(), 10u);
    for (std::size_t i = 0; i < result.size(); ++i) {
        // The first ten (upper row), strongest first.
        const auto& expected = at[9 - i];
        // Positions refer to pixel centres, hence the added 0.5.
        EXPECT_EQ(result[i].position, Eigen::Vector2d(expected.first + 0.5, expected.second + 0.5)) << i;
        EXPECT_EQ(result[i].score, 100 + 3 * (9 - static_cast<int>(i)) - 1);
    }
}

TEST(VisionKeypointExtractor, RectanglesLeavingTheImageAreRefused) {
    const ImagePyramid pyramid = pyramidOf(greyImage(40, 30, [](int, int) { return 0; }), 2);
    KeypointExtractor extractor({});
    // In turn: a start left of the image, a width of 41 in a 40-pixel image, a bottom at 25 + 6 =
    // 31 of 30 rows, and a negative width.
    for (const OE::Rect& rect :
         {OE::Rect{-1, 0, 10, 10}, OE::Rect{0, 0, 41, 10}, OE::Rect{30, 25, 10, 6}, OE::Rect{0, 0, -1, 10}}) {
        EXPECT_THROW(extractor.Extract(pyramid, 0, rect, 10, true), std::invalid_argument) << rect;
        EXPECT_THROW(extractor.ExtractGrid(pyramid, 0, 1, rect, 8, 10), std::invalid_argument) << rect;
    }
    // Level 1 is 20 x 14: the level-0 rectangle fits, its own area on level 1 is cut to the level.
    EXPECT_TRUE(extractor.Extract(pyramid, 0, OE::Rect{30, 20, 10, 10}, 10, true).empty());
    // The rectangle ends exactly at the right and bottom edges, 2 + 38 = 40 and 2 + 28 = 30, which
    // is still allowed.
    EXPECT_TRUE(extractor.ExtractGrid(pyramid, 0, 1, OE::Rect{2, 2, 38, 28}, 8, 10).empty());
}

TEST(VisionKeypointExtractor, HarrisMeasureDropsBelowThousand) {
    // A lone dot of value v has gradients +-v at its four neighbours, so its
    // 5 x 5 measure is (2v^2)^2 / 4v^2 = v^2: 31 gives 961, 32 gives 1024.
    for (const auto& [value, kept] : {std::pair{31, false}, std::pair{32, true}}) {
        // The 0 does not cap the list at nothing: the dot of value 32 is still returned. The
        // `true` selects the Harris measure.
        KeypointExtractor extractor({0, true});
        const OE::Keypoints& result = extractor.Extract(pyramidOf(dots(20, 20, {{10, 10}}, value)), 0, 10, false);
        ASSERT_EQ(result.size(), kept ? 1u : 0u) << value;
        if (kept) {
            EXPECT_FLOAT_EQ(static_cast<float>(result[0].score), 1024.0f);
        }
    }
}

TEST(VisionKeypointExtractor, SpacingFormTakesStrongestFirst) {
    auto image = greyImage(64, 32, [](int, int) { return 0; });
    image.Row(10)[10] = 250;  // strongest
    image.Row(10)[14] = 200;  // 4 px from it
    image.Row(20)[40] = 150;
    const ImagePyramid pyramid = pyramidOf(image);
    KeypointExtractor extractor({});
    // Spacing 0 keeps all three dots. Spacing 5 takes the 250 dot first and then drops the 200 dot
    // four pixels away. The last argument limits the count, with 0 for no limit.
    EXPECT_EQ(extractor.Extract(pyramid, 0, 20, 0.0, 0).size(), 3u);
    EXPECT_EQ(extractor.Extract(pyramid, 0, 20, 5.0, 0).size(), 2u);
    const OE::Keypoints& one = extractor.Extract(pyramid, 0, 20, 0.0, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].position, Eigen::Vector2d(10.5, 10.5));
}

TEST(VisionKeypointExtractor, LevelTwoKeypointMapsToLevelZero) {
    ImagePyramid pyramid(128, 128, 3, ImagePyramid::Box2x2);
    pyramid.GetLevelImage(0) = greyImage(128, 128, [](int, int) { return 0; });
    pyramid.Update();
    // Written after Update, which would otherwise replace it with a reduced copy of the black
    // level 0. The size is 128 / 4 = 32.
    pyramid.GetLevelImage(2) = dots(32, 32, {{10, 20}});
    KeypointExtractor extractor({});
    const OE::Keypoints& result = extractor.Extract(pyramid, 2, 20, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].position, Eigen::Vector2d(10.5, 20.5));
    EXPECT_EQ(result[0].scale, 4.0);
    EXPECT_EQ(result[0].invScale, 0.25);
    // The mapping is scale * (p + 0.5) - 0.5, applied to the already centred 10.5: 4 * 11 - 0.5 =
    // 43.5. Scaling alone would give 42.
    EXPECT_EQ(result[0].positionLevel0, Eigen::Vector2d(43.5, 83.5));
    EXPECT_EQ(result[0].level, 2);
}

TEST(VisionKeypointExtractor, GridIgnoresTheTenPixelMargin) {
    // Area coordinate x = 9 is ignored, x = 10 counts; one keypoint per cell.
    const auto image = dots(64, 64, {{9, 30}, {10, 40}, {30, 20}, {31, 26}});
    KeypointExtractor extractor({});
    const OE::Keypoints& result = extractor.ExtractGrid(pyramidOf(image), 0, 0, 16, 20);
    // The returned order is compared as well as the positions, so the list must follow the raster
    // order.
    std::vector<Eigen::Vector2d> positions;
    for (const auto& k : result)
        positions.push_back(k.position);
    // (30, 20) and (31, 26) share cell (1, 1): the first in raster order stays.
    EXPECT_EQ(positions, (std::vector<Eigen::Vector2d>{{30.5, 20.5}, {10.5, 40.5}}));
    // No cells without a cell size.
    for (int cellSize : {0, -16})
        EXPECT_TRUE(extractor.ExtractGrid(pyramidOf(image), 0, 0, cellSize, 20).empty()) << cellSize;
}

TEST(VisionKeypointExtractor, HarrisResponsesKeepTheWindowInside) {
    const auto image = greyImage(40, 30, [](int x, int y) { return ((x / 4 + y / 4) % 2) * 200; });
    KeypointExtractor extractor({});
    // The list starts with one placeholder; the call must append to it, so the loop below starts
    // at index 1.
    OE::Keypoints out(1);
    extractor.ExtractHarris(pyramidOf(image), 0, OE::Rect{0, 0, 40, 30}, out);
    ASSERT_GT(out.size(), 1u);
    for (std::size_t i = 1; i < out.size(); ++i) {
        EXPECT_GE(out[i].score, 0.0);
        // Pixel columns 4 to 34 of 40 and rows 4 to 24 of 30 are allowed; with the 0.5 for the
        // centre that gives 4.5 to 34.5 and 4.5 to 24.5.
        EXPECT_GE(out[i].position.x(), 4.5);
        EXPECT_LT(out[i].position.x(), 35.0);
        EXPECT_GE(out[i].position.y(), 4.5);
        EXPECT_LT(out[i].position.y(), 25.0);
    }
}

// Stored key points: level 2 with factor 2 is scale 4, so (10, 20) lies at
// 4 * (10.5, 20.5) - 0.5 in level 0; the descriptor is the key point's own.
TEST(VisionKeypoint, StoredKeypointDerivesItsScalesAndOwnsItsDescriptor) {
    cv::Mat row(1, 32, CV_8U, cv::Scalar(7));
    // The last argument is the scale factor between levels, so the scale is 2.0 to the power of 2.
    const OE::Keypoint k = OE::makeKeypoint(Eigen::Vector2d(10, 20), 2, row, 0.5, 30.0, 2.0);
    EXPECT_EQ(k.position, Eigen::Vector2d(10, 20));
    EXPECT_EQ(k.positionLevel0, Eigen::Vector2d(41.5, 81.5));
    EXPECT_EQ(k.scale, 4.0);
    EXPECT_EQ(k.invScale, 0.25);
    EXPECT_EQ(k.level, 2);
    EXPECT_EQ(k.score, 0.5);
    EXPECT_EQ(k.orientation, 30.0);
    // A plain cv::Mat copy shares its pixels with the original. The 7 still found below shows that
    // the key point holds its own copy.
    row.setTo(cv::Scalar(9));
    ASSERT_EQ(k.descriptor.cols, 32);
    EXPECT_EQ(k.descriptor.at<unsigned char>(0, 31), 7);
    EXPECT_TRUE(OE::makeKeypoint(Eigen::Vector2d(1, 1), 0, cv::Mat(), 0, -1, 1.2).descriptor.empty());
}

}  // namespace
