/*
 * Checks the image side of the KLT tracker: the change between frame and level-0 coordinates, the
 * smoothing and gradient filters, the two-level pyramid built from them, and the small reduction
 * and print helpers. A frame is halved twice and smoothed into level 0, whose every fourth pixel
 * forms level 1, and gradients accompany both levels. Filters are compared with OpenCV, a direct
 * sum or a second gradient routine, while parts of the pyramid are recomputed with the same
 * helpers. Timer counts are shared by the whole process, so they are compared with a value read
 * just before the build.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "SurfaceFixtures.h"
#include "testing/allocation/AllocationCounter.h"
#include "orv/SurfaceTracker/FeatureSelection.h"
#include "orv/SurfaceTracker/ImagePreparation.h"
#include "orv/SurfaceTracker/KltPyramid.h"
#include "orv/SurfaceTracker/Telemetry.h"

using namespace orv;

namespace {

TEST(SurfaceKltPyramid, CoordinateConversions) {
    // A frame coordinate p maps to level 0 as (p − 3.5) / 4, so 3.5 becomes 0 and 7.5 becomes 1.
    // The way back is 4·k + 3.5, which turns 2 into 11.5 and the lost marker −1 into −0.5.
    const sPos in[4] = {{3.5f, 7.5f, 1}, {11.5f, 3.5f, 2}, {0, 0, 0}, {7.5f, 7.5f, 1}};
    KLT_FeatureRec klt[4];
    EXPECT_EQ(TranslateImgToKltList(in, klt, 4), 4);  // the sum of the valid words
    EXPECT_EQ(klt[0].x, 0.0f);
    EXPECT_EQ(klt[0].y, 1.0f);
    EXPECT_EQ(klt[0].val, 1);
    EXPECT_EQ(klt[1].val, -1);  // valid 2 is not a live feature
    // Any non-negative val here counts as live, so 0 and 57 both become valid 1 and the returned
    // count is 2; the −1 entry is converted but stays invalid.
    const KLT_FeatureRec back[3] = {{-1, -1, -1}, {2, 3, 0}, {1, 1, 57}};
    sPos img[3];
    EXPECT_EQ(TranslateKltToImgList(back, img, 3), 2);
    EXPECT_EQ(img[0].x, -0.5f);
    EXPECT_EQ(img[0].valid, 0);
    EXPECT_EQ(img[1].x, 11.5f);
    EXPECT_EQ(img[1].valid, 1);
}

TEST(SurfaceKltPyramid, SmoothingKernelAndFilterMatchOpenCV) {
    const float* k = GetKltFilterKernels().smooth5x5;
    EXPECT_NEAR(k[0] + k[1] + k[2] + k[3] + k[4], 1.0f, 1e-6f);
    const cv::Mat gaussian = cv::getGaussianKernel(5, 0.7, CV_32F);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(k[i], gaussian.at<float>(i), 1e-6f);

    const cv::Mat src = SurfaceFixtures::valueNoise(40, 30, 5, 7);
    cv::Mat dst(30, 40, CV_32F);
    ComputeSmoothedImageFrom5x5UChar(src.data, 40, 30, dst.ptr<float>());
    cv::Mat srcF, reference;
    src.convertTo(srcF, CV_32F);
    cv::Mat kernel(5, 1, CV_32F, const_cast<float*>(k));
    cv::sepFilter2D(srcF, reference, CV_32F, kernel, kernel);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // A five-tap kernel reaches two pixels to each side, so the outer two rows and columns
            // have no full window. The filter copies the source there, while OpenCV extrapolates,
            // so the reference holds for the interior only.
            const bool frame = x < 2 || y < 2 || x >= 38 || y >= 28;
            if (frame)
                EXPECT_EQ(dst.at<float>(y, x), static_cast<float>(src.at<uint8_t>(y, x)));
            else
                EXPECT_NEAR(dst.at<float>(y, x), reference.at<float>(y, x), 1e-3f);
        }
    }
}

TEST(SurfaceKltPyramid, GradientsOfRampsAndConstants) {
    const int w = 20, h = 16;
    // The gradients start at 9 so that the zeros expected in the border rows must have been
    // written by the filter.
    std::vector<float> ramp(w * h), gx(w * h, 9), gy(w * h, 9), oldX(w * h), oldY(w * h);
    // 2 per column to the right, −3 per row downwards.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ramp[y * w + x] = 50.0f + 2.0f * x - 3.0f * y;
    ComputeGradientFromFloatImage(ramp.data(), w, h, gx.data(), gy.data());
    ComputeGradientFromFloatImageOld(ramp.data(), w, h, oldX.data(), oldY.data());
    const float sx = 2.0f * gx[5 * w + 5];
    for (int y = 2; y < h - 2; ++y) {
        for (int x = 2; x < w - 2; ++x) {
            EXPECT_NEAR(gx[y * w + x], gx[5 * w + 5], 1e-4f);
            // The ramp falls by 3 per row and rises by 2 per column, so the vertical gradient is
            // −3 / 2 = −1.5 times the horizontal one.
            EXPECT_NEAR(gy[y * w + x], -1.5f * gx[5 * w + 5], 1e-4f);
            EXPECT_NEAR(oldX[y * w + x], gx[y * w + x], 1e-4f);
            EXPECT_NEAR(oldY[y * w + x], gy[y * w + x], 1e-4f);
        }
    }
    // The derivative is normalised: a slope of 2 reads 2.
    EXPECT_NEAR(sx, 4.0f, 1e-3f);
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(gx[x], 0.0f);
        EXPECT_EQ(gy[(h - 1) * w + x], 0.0f);
    }
    std::vector<float> flat(w * h, 77.0f);
    ComputeGradientFromFloatImage(flat.data(), w, h, gx.data(), gy.data());
    for (int i = 0; i < w * h; ++i) {
        EXPECT_NEAR(gx[i], 0.0f, 1e-5f);
        EXPECT_EQ(gy[i], 0.0f);
    }
}

// The filters keep their intermediate rows in the output's own border rows:
// no memory of their own at any width, and the last output row, which shares
// its row with the window, comes out whole.
TEST(SurfaceKltPyramid, FiltersNeedNoScratchAndFillTheirLastRow) {
    // Height 5 is the tightest case: the interior runs from row 2 to h − 3 = 2, a single row, so
    // the border rows that serve as working space lie directly beside it.
    const int sizes[][2] = {{1400, 9}, {9, 5}, {24, 6}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const cv::Mat src = SurfaceFixtures::valueNoise(w, h, 3, 11);
        std::vector<float> smooth(w * h, -1), gx(w * h, -1), gy(w * h, -1), oldX(w * h), oldY(w * h);
        // The output vectors are allocated before the measured call, so any heap use counted here
        // would belong to the filters themselves.
        const std::int64_t held = QuorTesting::peakHeapOf([&] {
            ComputeSmoothedImageFrom5x5UChar(src.data, w, h, smooth.data());
            ComputeGradientFromFloatImage(smooth.data(), w, h, gx.data(), gy.data());
        });
        EXPECT_EQ(held, 0) << w;
        ComputeGradientFromFloatImageOld(smooth.data(), w, h, oldX.data(), oldY.data());
        const float* k = GetKltFilterKernels().smooth5x5;
        for (int y = 2; y <= h - 3; ++y) {
            for (int x = 2; x <= w - 3; ++x) {
                // The separable filter must equal the full 5×5 sum with weights k[j]·k[i], worked
                // out here without intermediate rows.
                float expected = 0.0f;
                for (int j = 0; j < 5; ++j)
                    for (int i = 0; i < 5; ++i)
                        expected += k[j] * k[i] * static_cast<float>(src.at<uint8_t>(y - 2 + j, x - 2 + i));
                ASSERT_NEAR(smooth[y * w + x], expected, 1e-3f) << w << " " << x << "," << y;
                ASSERT_NEAR(gx[y * w + x], oldX[y * w + x], 1e-4f) << w << " " << x << "," << y;
                ASSERT_NEAR(gy[y * w + x], oldY[y * w + x], 1e-4f) << w << " " << x << "," << y;
            }
        }
        for (int x = 0; x < w; ++x) {
            EXPECT_EQ(smooth[(h - 1) * w + x], static_cast<float>(src.at<uint8_t>(h - 1, x)));
            EXPECT_EQ(gx[x], 0.0f);
            EXPECT_EQ(gy[(h - 2) * w + x], 0.0f);
        }
    }
}

TEST(SurfaceKltPyramid, PyramidOfAFrame) {
    auto ctx = SurfaceFixtures::contextFor(1280, 720);
    ctx->frameCounter = 42;
    const cv::Mat frame = SurfaceFixtures::valueNoise(1280, 720, 24, 3);
    sKltImgBundle* b = ctx->workBundle;
    const int32_t built = GetTimersMem()[TelemetryConstants::TIMER_PYRAMID].count;
    BuildPyramid(*ctx, frame.data, b);
    EXPECT_EQ(b->frameIndex, 42);
    EXPECT_EQ(GetTimersMem()[TelemetryConstants::TIMER_PYRAMID].count, built + 1);  // the build times itself
    EXPECT_EQ(b->img0.width, 320);
    EXPECT_EQ(b->img0.height, 180);
    EXPECT_EQ(b->img1.width, 80);
    EXPECT_EQ(b->img1.height, 45);
    // The two-pixel frame of level 0 is the quarter-size picture itself.
    std::vector<uint8_t> half(640 * 360), quarter(320 * 180);
    // The quarter picture has to be made by two halvings, since each one truncates; a single 4×4
    // mean could differ by a grey level.
    ShrinkImg(frame.data, half.data(), 1280, 720);
    ShrinkImg(half.data(), quarter.data(), 640, 360);
    for (int x = 0; x < 320; ++x)
        EXPECT_EQ(b->img0.data[x], static_cast<float>(quarter[x]));
    // Level 1 samples level 0 at (4u + 2, 4v + 2).
    for (int v : {0, 10, 44})
        for (int u : {0, 33, 79})
            EXPECT_EQ(b->img1.data[v * 80 + u], b->img0.data[(4 * v + 2) * 320 + 4 * u + 2]);
    std::vector<float> gx(80 * 45), gy(80 * 45);
    ComputeGradientFromFloatImage(b->img1.data, 80, 45, gx.data(), gy.data());
    // Exact equality is right here because the same routine runs on the same level-1 pixels.
    EXPECT_EQ(SurfaceFixtures::toVector(b->gradX1.data, 80 * 45), gx);
    EXPECT_EQ(SurfaceFixtures::toVector(b->gradY1.data, 80 * 45), gy);
    // Nothing writes outside the bundle's level-1 slice.
    EXPECT_EQ(ctx->bundles[1].img0.data[0], 0.0f);
}

TEST(SurfaceKltPyramid, FramesUnderFourPixelsGetImagesWithoutPixels) {
    // The largest frame fills a bundle's slice.
    auto largest = SurfaceFixtures::contextFor(1280, 720);
    // For 1280×720 level 0 is 320×180 = 57600 pixels and level 1 is 80×45 = 3600, so the capacity
    // constants must change together with the largest frame size.
    EXPECT_EQ(largest->workBundle->img0.width * largest->workBundle->img0.height, KltConstants::MAX_LEVEL0_PIXELS);
    EXPECT_EQ(largest->workBundle->img1.width * largest->workBundle->img1.height, KltConstants::MAX_LEVEL1_PIXELS);
    // A side under four pixels keeps the other side's levels; the images hold
    // no pixels, yet the pyramid is built, timed and stamped.
    struct Case {
        int width, height, w0, h0, w1, h1;
    };
    // Sizes divide by four in integers at each level: 3 gives 0 and 0, while 400 gives 100 and
    // then 25. The product is zero, so loops over pixels must cope with one side being empty.
    for (const Case& c : {Case{3, 400, 0, 100, 0, 25}, Case{400, 3, 100, 0, 25, 0}}) {
        auto ctx = SurfaceFixtures::contextFor(c.width, c.height);
        sKltImgBundle* b = ctx->workBundle;
        for (const sKltImg* img : {&b->img0, &b->gradX0, &b->gradY0}) {
            EXPECT_EQ(img->width, c.w0) << c.width;
            EXPECT_EQ(img->height, c.h0) << c.width;
        }
        for (const sKltImg* img : {&b->img1, &b->gradX1, &b->gradY1}) {
            EXPECT_EQ(img->width, c.w1) << c.width;
            EXPECT_EQ(img->height, c.h1) << c.width;
        }
        const cv::Mat frame = SurfaceFixtures::valueNoise(c.width, c.height, 30, 1);
        ctx->frameCounter = 5;
        const int32_t built = TimersMem[TelemetryConstants::TIMER_PYRAMID].count;
        BuildPyramid(*ctx, frame.data, b);
        EXPECT_EQ(b->frameIndex, 5);
        EXPECT_EQ(TimersMem[TelemetryConstants::TIMER_PYRAMID].count, built + 1);
        // The bundle's whole slice is scanned, because a filter that wrote its border rows
        // regardless of size would leave traces in it.
        for (float v : ctx->imageMemory[0])
            ASSERT_EQ(v, 0.0f);
        EXPECT_EQ(KLTSelectGoodFeatures(*ctx, &ctx->klt, b, selectAll, nullptr, &ctx->lockMem), 0);
    }
}

TEST(SurfaceKltPyramid, ReductionsByFourAndPrinters) {
    std::vector<uint8_t> src(8 * 8);
    std::iota(src.begin(), src.end(), 0);
    uint8_t sparse[4] = {}, dbl[4] = {};
    sparseResizeQuat(src.data(), 8, 8, sparse);
    // The sparse reduction averages just the middle 2×2 of each 4×4 block: 54 >> 2 = 13.
    EXPECT_EQ(sparse[0], (9 + 10 + 17 + 18) >> 2);
    ResizeImageDouble(src.data(), dbl, 8, 8);
    // The first halving gives 4, 6, 20 and 22 from means of 4.5, 6.5, 20.5 and 22.5; their sum 52
    // over 4 is 13, against an exact block mean of 13.5.
    EXPECT_EQ(dbl[0], 13);  // mean of the 4×4 block, truncated twice

    const std::string path = ::testing::TempDir() + "/surface_print.txt";
    const float values[4] = {1.5f, 2, 3, 4.25f};
    PrintFloatImgToMatFileAndroid(values, 2, 2, path.c_str());
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A tab follows every value, the last of a row included, so a reader that splits on tabs sees
    // an empty final field.
    EXPECT_EQ(all, "1.5\t2\t\n3\t4.25\t\n");
    // With no rows the file is still opened and truncated, which removes the text written to the
    // same path above.
    PrintCharImgToMatFileAndroid(src.data(), 3, 0, path.c_str());
    std::ifstream empty(path);
    EXPECT_EQ(empty.peek(), std::ifstream::traits_type::eof());
    // A path that cannot be opened must be tolerated; there is nothing to compare, so returning
    // normally is the whole check.
    PrintCharImgToMatFileAndroid(src.data(), 3, 1, "/nonexistent-folder/x.txt");
}

}  // namespace
