#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "orv/SurfaceTracker/ImagePreparation.h"

using namespace orv;

namespace {

TEST(SurfaceImagePreparation, CropToMultiplesOfEight) {
    const struct {
        int w, h, cropW, cropH;
        bool crops;
    } cases[] = {{1280, 720, 0, 0, false}, {1282, 721, 2, 1, true}, {1283, 723, 3, 3, true}};
    for (auto c : cases) {
        int cw = -1, ch = -1;
        EXPECT_EQ(calcCropingParams(c.w, c.h, &cw, &ch), c.crops);
        EXPECT_EQ(cw, c.cropW);
        EXPECT_EQ(ch, c.cropH);
    }
    std::vector<uint8_t> src(1283 * 723);
    std::iota(src.begin(), src.end(), 0);
    std::vector<uint8_t> dst(1280 * 720, 0);
    CropInputImageFromEnd(src.data(), 1283, 723, 3, 3, 1283, dst.data());
    for (int r : {0, 1, 719})
        for (int c : {0, 7, 1279})
            EXPECT_EQ(dst[r * 1280 + c], src[r * 1283 + c]);
}

TEST(SurfaceImagePreparation, ShrinkTruncatesAndSubsamplingTakesBlockCentres) {
    uint8_t four[4] = {1, 2, 3, 5};
    uint8_t one = 0;
    ShrinkImgForRTDP(four, 2, 2, &one);
    EXPECT_EQ(one, 2);
    // Odd sizes drop the last row and column.
    uint8_t odd[15] = {4, 4, 9, 9, 1, 4, 4, 9, 9, 1, 7, 7, 7, 7, 7};
    uint8_t half[2] = {0, 0};
    ShrinkImg(odd, half, 5, 3);
    EXPECT_EQ(half[0], 4);
    EXPECT_EQ(half[1], 9);

    std::vector<float> img(16 * 12);
    for (int i = 0; i < 16 * 12; ++i)
        img[i] = static_cast<float>(i);
    std::vector<float> out(4 * 3);
    _KLTComputeSubSampling(img.data(), 16, 12, 4, out.data());
    EXPECT_EQ(out[0], img[2 * 16 + 2]);
    EXPECT_EQ(out[1], img[2 * 16 + 6]);
    EXPECT_EQ(out[4 + 2], img[6 * 16 + 10]);
}

TEST(SurfaceImagePreparation, WallTestAtTheTiltLimit) {
    // tan⁻¹(2.74) ≈ 69.95°: the wall starts just beyond.
    const float limit = std::atan(2.74f);
    const struct {
        float x, y;
        bool wall;
    } cases[] = {{0, 0, false},
                 {limit - 0.01f, 0, false},
                 {limit + 0.01f, 0, true},
                 {-limit - 0.01f, 0, true},
                 {0, limit + 0.01f, true},
                 {0, -limit + 0.01f, false}};
    for (auto c : cases)
        EXPECT_EQ(CalcWallAngle(c.x, c.y), c.wall) << c.x << "," << c.y;
    // This tilt maps the centre to exactly −2.74f, a hair beyond the double
    // 2.74: a wall, where the float limit widened would not call it one.
    EXPECT_TRUE(CalcWallAngle(1.22085369f, 0));
}

TEST(SurfaceImagePreparation, EulerConversionIncludingTheGimbalLock) {
    float a = 1, b = 1, c = 1;
    ConvertEulerForRTDP(0, 0, 0, &a, &b, &c);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(c, 0.0f);
    // A pure turn about the first axis becomes the second angle.
    ConvertEulerForRTDP(0.5f, 0, 0, &a, &b, &c);
    EXPECT_NEAR(a, 0.0f, 1e-6f);
    EXPECT_NEAR(b, 0.5f, 1e-6f);
    EXPECT_NEAR(c, 0.0f, 1e-6f);
    // β = asin(sin a · cos b) = ±π/2 at a = ±π/2, b = 0: the lock itself.
    const float half = 1.5707964f;
    // 1.9014244 rad: cos a / cos β rounds to just below −1, which is clamped.
    const float locks[][3] = {
        {half, 0, 0.3f}, {-half, 0, -0.4f}, {half, 0, 0}, {1.5f, 0.05f, 0.2f}, {1.9014244f, 0, -1.5661181f}};
    for (const auto& t : locks) {
        ConvertEulerForRTDP(t[0], t[1], t[2], &a, &b, &c);
        EXPECT_TRUE(std::isfinite(a) && std::isfinite(b) && std::isfinite(c)) << t[0] << " " << t[2];
    }
    ConvertEulerForRTDP(half, 0, 0, &a, &b, &c);
    EXPECT_NEAR(b, half, 1e-6f);
}

TEST(SurfaceImagePreparation, QuarterTurns) {
    uint8_t src[6] = {1, 2, 3, 4, 5, 6};  // 3 wide, 2 high
    uint8_t dst[6] = {};
    RotateImgForRTDP(src, 3, 2, dst);
    const uint8_t expected[6] = {4, 1, 5, 2, 6, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dst[i], expected[i]);
    uint8_t big[16];
    std::iota(big, big + 16, 0);
    uint8_t small[4] = {};
    RotateShrinkImgForRTDP(big, 4, 4, small);
    // H2 = 2: dst[j·2 + (1 − i)] = src[2i·4 + 2j].
    EXPECT_EQ(small[1], 0);
    EXPECT_EQ(small[0], 8);
    EXPECT_EQ(small[3], 2);
    EXPECT_EQ(small[2], 10);

    // The simulated input's turn is the same clockwise quarter turn of the luma.
    uint8_t yuv[8 * 12];
    std::iota(yuv, yuv + 8 * 12, 0);
    uint8_t simulated[64] = {}, turned[64] = {};
    HandleImageSimulation(yuv, 8, 8, 8, 8, 1, simulated);
    RotateImgForRTDP(yuv, 8, 8, turned);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(simulated[i], turned[i]) << i;
}

}  // namespace
