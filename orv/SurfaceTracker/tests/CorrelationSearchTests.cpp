/*
 * Runs SearchCorr2 and its statistics helpers on synthetic noise whose displacement is known in
 * advance. The searches on float images take a reference position, a predicted position and a
 * half-width of 5, so a patch is 11 by 11 pixels and the best offset is written to an output
 * position. The later tests feed inputs that could spoil the score: borders, frames narrower than
 * a patch, constant templates and NaN pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/CorrelationSearch.h"

using namespace orv;

namespace {

constexpr int W = 320, H = 180;

// Crops the picture out of a noise field that is 20 pixels larger on every side, so content at (x,
// y) in the unshifted image appears at (x + dx, y + dy). Shifts must stay within ±20, or the index
// leaves the noise.
std::vector<float> level0Texture(int dx = 0, int dy = 0) {
    const cv::Mat noise = SurfaceFixtures::valueNoise(W + 40, H + 40, 4, 17);
    std::vector<float> img(W * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img[y * W + x] = noise.at<uint8_t>(y + 20 - dy, x + 20 - dx);
    return img;
}

TEST(SurfaceCorrelationSearch, FindsShiftsWithinTenPixels) {
    auto ctx = CreateOrvalisContext();
    std::vector<float> ref = level0Texture();
    const struct {
        int dx, dy;
        bool found;
    } cases[] = {{0, 0, true}, {3, -2, true}, {-10, 10, true}, {11, 0, false}, {0, -13, false}};
    for (auto c : cases) {
        std::vector<float> moved = level0Texture(c.dx, c.dy);
        // The fractional start matters: the search adds whole-pixel offsets, so a shift of 3 from
        // 150.2 must give exactly p1.x + 3, fraction included.
        sPos p1{150.2f, 90.4f, 1}, p2 = p1, out{};
        const float score = SearchCorr2(*ctx, ref.data(), &p1, moved.data(), W, H, &p2, &out, 5);
        EXPECT_EQ(out.valid, 1);
        EXPECT_LE(std::fabs(out.x - p2.x), 10.0f);
        EXPECT_LE(std::fabs(out.y - p2.y), 10.0f);
        if (c.found) {
            EXPECT_NEAR(score, 1.0f, 1e-5f);
            EXPECT_EQ(out.x, p1.x + c.dx);
            EXPECT_EQ(out.y, p1.y + c.dy);
        } else {
            // The true match lies outside the ten-pixel range here, so the result is still marked
            // valid but is merely the best of the wrong places.
            EXPECT_LT(score, 0.999f);
        }
    }
}

TEST(SurfaceCorrelationSearch, PredictionsAtTheBorderStayInsideTheImage) {
    auto ctx = CreateOrvalisContext();
    std::vector<float> ref = level0Texture(), moved = level0Texture(-2, 1);
    // Exact-size buffers: AddressSanitizer reports any read outside them.
    const sPos corners[] = {{0, 0, 1}, {319, 179, 1}, {3, 170, 1}, {316, 2, 1}, {-30, 200, 1}};
    // The last start lies outside the picture altogether, and the same point serves as both
    // reference and prediction.
    for (sPos p : corners) {
        sPos out{};
        const float score = SearchCorr2(*ctx, ref.data(), &p, moved.data(), W, H, &p, &out, 5);
        EXPECT_TRUE(score <= 1.0001f);
        EXPECT_GE(out.x - p.x, -10.0f);
        EXPECT_LE(out.x - p.x, 10.0f);
        EXPECT_GE(CalcVarOfPatch(*ctx, ref.data(), &p, W, H, 5), 0.0f);
    }
    // A window at the edge still finds its match.
    sPos edge{8, 8, 1}, out{};
    EXPECT_NEAR(SearchCorr2(*ctx, ref.data(), &edge, moved.data(), W, H, &edge, &out, 5), 1.0f, 1e-5f);
    EXPECT_EQ(out.x, 6.0f);
    EXPECT_EQ(out.y, 9.0f);
    // A match whose window touches the border is reported where it is: the
    // offsets beyond it are not scored.
    sPos border{5, 60, 1};
    EXPECT_NEAR(SearchCorr2(*ctx, ref.data(), &border, ref.data(), W, H, &border, &out, 5), 1.0f, 1e-5f);
    EXPECT_EQ(out.x, 5.0f);
    EXPECT_EQ(out.y, 60.0f);
    // The level 0 of a 32-pixel-wide frame is narrower than a patch: nothing is read.
    std::vector<float> narrow(8 * 40);
    // The pixels vary, so a variance of 0 below cannot come from a flat patch. With 8 columns
    // against a patch width of 11, no window fits.
    for (int i = 0; i < 8 * 40; ++i)
        narrow[i] = static_cast<float>((i % 8) * 13 + (i / 8) * 7 % 50);
    sPos low{4, 38, 1};
    EXPECT_EQ(CalcVarOfPatch(*ctx, narrow.data(), &low, 8, 40, 5), 0.0f);
    // With no offset scored, the score stays at -1 and the output is the predicted position.
    EXPECT_EQ(SearchCorr2(*ctx, narrow.data(), &low, narrow.data(), 8, 40, &low, &out, 5), -1.0f);
    EXPECT_EQ(out.x, 4.0f);
    EXPECT_EQ(out.y, 38.0f);
}

TEST(SurfaceCorrelationSearch, NaNScoresNeverWin) {
    auto ctx = CreateOrvalisContext();
    std::vector<float> flat(W * H, 50.0f), ref = level0Texture();
    sPos p{100, 100, 1}, out{};
    // A constant template scores 0/0 everywhere.
    EXPECT_EQ(SearchCorr2(*ctx, flat.data(), &p, ref.data(), W, H, &p, &out, 5), -1.0f);
    EXPECT_EQ(out.x, 100.0f);
    EXPECT_EQ(out.y, 100.0f);
    // NaN pixels in the candidate image near the true match.
    std::vector<float> moved = level0Texture(4, 0);
    // Column 98 lies in every window centred from 93 to 103, the start at 100 included. The match
    // at 104 covers columns 99 to 109 and just misses it, so the search has to get past a run of
    // NaN scores to reach it.
    for (int y = 90; y < 111; ++y)
        moved[y * W + 98] = std::numeric_limits<float>::quiet_NaN();
    const float score = SearchCorr2(*ctx, ref.data(), &p, moved.data(), W, H, &p, &out, 5);
    EXPECT_FALSE(std::isnan(score));
    EXPECT_NEAR(score, 1.0f, 1e-5f);
    EXPECT_EQ(out.x, 104.0f);
}

TEST(SurfaceCorrelationSearch, PatchStatistics) {
    auto ctx = CreateOrvalisContext();
    std::vector<float> flat(W * H, 100.0f);
    sPos p{50, 50, 1};
    EXPECT_EQ(CalcVarOfPatch(*ctx, flat.data(), &p, W, H, 5), 0.0f);
    // The integer mean truncates: a patch of 100.9 has the zero-mean values 0.9.
    std::fill(flat.begin(), flat.end(), 100.9f);
    EXPECT_NEAR(CalcVarOfPatch(*ctx, flat.data(), &p, W, H, 5), 0.0f, 1e-2f);
    // The zero-mean patch stays in the context after the call, which is what this reads.
    EXPECT_NEAR(ctx->corrTemplateZeroMean[0], 0.9f, 1e-4f);
    // Alternating 0/10 columns: sample deviation over 121 values, divided by 120.
    std::vector<float> stripes(W * H);
    for (int i = 0; i < W * H; ++i)
        stripes[i] = (i % W) % 2 ? 10.0f : 0.0f;
    const float sd = CalcVarOfPatch(*ctx, stripes.data(), &p, W, H, 5);
    // Columns 45…55: 55 of the 121 values are 10, so the integer mean is 4.
    const double ss = 55 * (10 - 4) * (10 - 4) + 66 * 4.0 * 4.0;  // zero-mean by the integer mean 4
    // The sum of the residuals corrects for the truncated mean: ss is 3036 and s is 66, so (3036 -
    // 36) / 120 = 25 and the deviation is 5.
    const double s = 55 * 6.0 - 66 * 4.0;
    EXPECT_NEAR(sd, std::sqrt((ss - s * s / 121.0) / 120.0), 1e-4);
    // A single pixel of 230 marks the 3 by 3 patch as saturated, while 229 does not.
    float sat[9] = {1, 2, 3, 4, 230, 6, 7, 8, 9};
    EXPECT_EQ(CheckPatchForSaturation(sat, 3), 1);
    sat[4] = 229;
    EXPECT_EQ(CheckPatchForSaturation(sat, 3), 0);
    // Both windows are already zero-mean and differ by a factor of 2, which the normalisation
    // removes: 4 / (√2 · 2√2) = 1.
    float a[3] = {1, -1, 0}, b[3] = {2, -2, 0};
    EXPECT_NEAR(CalcCorrValFromNormWnds(a, b, 3), 1.0f, 1e-6f);
}

TEST(SurfaceCorrelationSearch, ByteImagesUseTheFixedWindowGuard) {
    auto ctx = CreateOrvalisContext();
    const cv::Mat frame = SurfaceFixtures::valueNoise(1280, 720, 6, 2);
    // Relies on the noise being repeatable: equal arguments must give an equal image, so the best
    // offset is zero.
    const cv::Mat moved = SurfaceFixtures::valueNoise(1280, 720, 6, 2);
    sPos p{600, 300, 1}, out{};
    EXPECT_NEAR(SearchCorr2(*ctx, frame.data, &p, moved.data, 1280, 720, &p, &out, 5), 1.0f, 1e-5f);
    EXPECT_EQ(out.x, 600.0f);
    sPos corner{2, 2, 1};
    SearchCorr2(*ctx, frame.data, &corner, moved.data, 1280, 720, &corner, &out, 5);
    EXPECT_EQ(out.valid, 1);
}

}  // namespace
