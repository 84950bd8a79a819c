/*
 * Tests the 8 x 8 image patch from construction through its similarity scores to the search for
 * its best match and the subpixel refinement of a score grid. Construct copies a block and keeps
 * its mean, deviation and the fractional part of the position; the scores compare that copy with
 * other blocks, and the search adds the fraction back to the block it finds.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "ImageTestImages.h"
#include "src/OE/Image/Patch.h"

namespace {

using OE::Patch;
using OE::Testing::greyImage;

// Smooth but varied texture, different in every 8 x 8 block.
OE::Image<unsigned char, 1> texture(int width, int height) {
    // Values lie between 20 and 230, so the tests can add 10 or negate them without wrapping
    // around a byte.
    return greyImage(width, height, [](int x, int y) { return (x * 37 + y * 91 + x * y * 7) % 211 + 20; });
}

TEST(VisionPatch, ConstructEdgesAndFractions) {
    const auto image = texture(20, 30);
    struct Case {
        Eigen::Vector2d at;
        bool ok;
        int blockX, blockY;
        Eigen::Vector2d fraction;
    };
    // The block starts four pixels above and to the left of the whole part of the position:
    // (10.75, 20.25) gives (6, 16). Position 4 is the first accepted, width - 4 and height - 4 the
    // first refused.
    const Case cases[] = {
        {{4.0, 4.0}, true, 0, 0, {0.0, 0.0}},    {{10.75, 20.25}, true, 6, 16, {0.75, 0.25}},
        {{3.9, 10.0}, false, 0, 0, {0.9, 0.0}},  {{16.0, 10.0}, false, 0, 0, {0.0, 0.0}},  // width - 4
        {{10.0, 26.0}, false, 0, 0, {0.0, 0.0}},                                           // height - 4
    };
    for (const Case& c : cases) {
        Patch patch;
        // A marker to show that a refused Construct leaves the mean alone, although it has already
        // set the fraction.
        patch.mean = -1.0;
        EXPECT_EQ(patch.Construct(image, c.at), c.ok) << c.at.transpose();
        EXPECT_NEAR((patch.fraction - c.fraction).norm(), 0.0, 1e-12);
        if (!c.ok) {
            EXPECT_EQ(patch.mean, -1.0);
            continue;
        }
        double sum = 0.0;
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) {
                EXPECT_EQ(patch.pixels[row * 8 + col], image.Row(c.blockY + row)[c.blockX + col]);
                sum += patch.pixels[row * 8 + col];
            }
        EXPECT_DOUBLE_EQ(patch.mean, sum / 64.0);
        // A patch compared with the very block it was copied from correlates perfectly.
        EXPECT_DOUBLE_EQ(patch.ScoreNCC(image, c.blockX, c.blockY), 1.0);
    }
}

TEST(VisionPatch, CorrelationScores) {
    const auto image = texture(24, 24);
    const auto negated = greyImage(24, 24, [&](int x, int y) { return 255 - image.Row(y)[x]; });
    // A constant offset changes only the mean, which the zero-mean score removes, so it must still
    // reach 1.
    const auto brighter = greyImage(24, 24, [&](int x, int y) { return image.Row(y)[x] + 10; });
    const auto flat = greyImage(24, 24, [](int, int) { return 90; });
    Patch patch;
    ASSERT_TRUE(patch.Construct(image, {10.0, 10.0}));
    EXPECT_NEAR(patch.ScoreNCC(negated, 6, 6), -1.0, 1e-9);
    EXPECT_NEAR(patch.ScoreZSSD(brighter, 6, 6), 1.0, 1e-12);
    EXPECT_LT(patch.ScoreZSSD(negated, 6, 6), 1.0);

    Patch uniform;
    ASSERT_TRUE(uniform.Construct(flat, {10.0, 10.0}));
    // A flat patch has no deviation to divide by; its correlation is defined as 0.
    EXPECT_EQ(uniform.stdDev, 0.0);
    EXPECT_EQ(uniform.ScoreNCC(flat, 3, 3), 0.0);

    // Blocks that leave the image are refused, not read.
    EXPECT_THROW(patch.ScoreNCC(image, 17, 0), std::out_of_range);
    EXPECT_THROW(patch.ScoreZSSD(image, -1, 0), std::out_of_range);
    // The last block that fits: 16 + 8 = 24. At 17 it would need a 25th column.
    EXPECT_NO_THROW(patch.ScoreNCC(image, 16, 16));
}

TEST(VisionPatch, DifferenceScoresOfExtremePatches) {
    Patch black;
    Patch white;
    std::fill(std::begin(black.pixels), std::end(black.pixels), 0);
    std::fill(std::begin(white.pixels), std::end(white.pixels), 255);
    // Both differences are scaled so that 255 at each pixel gives 1. Here 0 is the best result,
    // whereas for the correlation it is 1.
    EXPECT_EQ(black.ScoreSAD(white), 1.0);
    EXPECT_EQ(black.ScoreSSD(white), 1.0);
    EXPECT_EQ(white.ScoreSAD(white), 0.0);
    EXPECT_EQ(white.ScoreSSD(white), 0.0);
}

TEST(VisionPatch, BruteForceSearchFindsTheBlockAndKeepsRasterTies) {
    const auto image = texture(40, 40);
    Patch patch;
    ASSERT_TRUE(patch.Construct(image, {20.3, 18.6}));
    Eigen::Vector2d found;
    EXPECT_NEAR(patch.SearchRadialBruteForce(image, {22.0, 16.0}, 3, found), 1.0, 1e-9);
    // The true block lies two columns left and two rows below the search centre, within radius 3.
    // The result is its whole position (20, 18) plus the patch's fraction (0.3, 0.6).
    EXPECT_NEAR((found - Eigen::Vector2d(20.3, 18.6)).norm(), 0.0, 1e-12);

    // Radius 0 scores only the centre block.
    const double centreScore = patch.ScoreNCC(image, 21, 12);
    EXPECT_EQ(patch.SearchRadialBruteForce(image, {25.0, 16.0}, 0, found), centreScore);
    EXPECT_NEAR((found - Eigen::Vector2d(25.3, 16.6)).norm(), 0.0, 1e-12);

    // On a flat image every block ties at 0: the first (top-left) wins.
    const auto flat = greyImage(40, 40, [](int, int) { return 50; });
    EXPECT_EQ(patch.SearchRadialBruteForce(flat, {20.0, 20.0}, 2, found), 0.0);
    // Centre 20 minus radius 2 is 18, plus the fraction. An equal score must not replace an
    // earlier one, or the last block would win.
    EXPECT_NEAR((found - Eigen::Vector2d(18.3, 18.6)).norm(), 0.0, 1e-12);

    // Nothing scored: the sentinel and (4, 4) + fraction.
    const auto tiny = texture(6, 6);
    EXPECT_EQ(patch.SearchRadialBruteForce(tiny, {3.0, 3.0}, 1, found), OE::PatchConstants::NO_SCORE);
    EXPECT_NEAR((found - Eigen::Vector2d(4.3, 4.6)).norm(), 0.0, 1e-12);
}

TEST(VisionPatch, SubpixelRefineParabolaAndLine) {
    // Radius 1: the best entry is the centre of a 3 x 3 grid.
    auto grid = [](double left, double right, double up, double down) {
        // Row by row, with offset (dx, dy) at index (dy + 1) * 3 + dx + 1, so the best score 1.0
        // sits at index 4.
        return std::vector<double>{0, up, 0, left, 1.0, right, 0, down, 0};
    };
    double x = 0;
    double y = 0;
    OE::SubpixelRefine(grid(0.5, 0.5, 0.5, 0.75), 1, 0, 0, x, y);
    EXPECT_DOUBLE_EQ(x, 0.0);
    // Peak of the parabola through 0.5, 1 and 0.75: (0.5 - 0.75) / (2 * (0.5 - 2 + 0.75)) = 1/6,
    // towards the higher neighbour.
    EXPECT_NEAR(y, 1.0 / 6.0, 1e-12);
    // Collinear scores: the integer offset stays instead of a division by 0.
    OE::SubpixelRefine(grid(0.0, 2.0, 0.5, 0.5), 1, 0, 0, x, y);
    // 0, 1 and 2 lie on a line, so the curvature 0 - 2 + 2 in the divisor is 0.
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    // On the grid's edge the offsets are returned unchanged.
    OE::SubpixelRefine(std::vector<double>(9, 0.0), 1, 1, -1, x, y);
    // Offset (1, -1) is a corner of the grid and lacks a neighbour on one side in both directions,
    // so no parabola can be fitted.
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, -1.0);
}

}  // namespace
