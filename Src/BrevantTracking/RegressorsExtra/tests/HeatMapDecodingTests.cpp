/*
 * Checks the numeric helpers behind heat-map landmark decoding against values worked out by hand.
 * Hand-filled score grids go through the soft-argmax under different voting strategies, and the
 * decoded points, spreads and confidence are compared with closed-form results. The strategy names
 * are also converted both ways and read from streams. The last test needs no heat map: it checks
 * the mapping from patch pixels to the picture and the sampling done through such a mapping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Detail/HeatMapDecoding.h"

namespace BV::Detail {
namespace {

// With the scale of 1 that decode passes by default, the expected confidence is this function of a
// map's maximum.
float logistic(float m) { return 1 / (1 + std::exp(-m)); }

// R × H maps of C channels, every cell `fill`.
struct Maps {
    int rows, cols, channels;
    std::vector<float> values;
    // The low default keeps unset cells out of the result: against a peak of 20 their softmax
    // share is about e^-40, so even a -20 left in an offset channel moves nothing visible.
    Maps(int r, int h, int c, float fill = -20)
        : rows(r), cols(h), channels(c), values(static_cast<std::size_t>(r * h * c), fill) {}
    // Row-major with the channels of a cell side by side: in a 6 × 6 × 7 grid, at(4, 3, 4) is
    // element (4 * 6 + 3) * 7 + 4 = 193.
    float& at(int a, int b, int ch) { return values[static_cast<std::size_t>((a * cols + b) * channels + ch)]; }
    HeatMapLandmarks decode(VotingStrategy s, bool legacy = false, float top = 1, float scale = 1) const {
        return deformableSoftArgmax(values, rows, cols, channels, scale, s, 1, legacy, top);
    }
};

TEST(VotingStrategy, NamesValuesAndStreams) {
    struct Case {
        VotingStrategy value;
        char const* name;
    };
    for (Case c : {Case{VotingStrategy::PerChannel, "PerChannel"}, Case{VotingStrategy::Simple, "Simple"},
                   Case{VotingStrategy::Disable, "Disable"}}) {
        EXPECT_EQ(votingStrategyToString(c.value), String(c.name));
        EXPECT_EQ(votingStrategyFromString(c.name), c.value);
    }
    // Names match by exact case, and one that does not match yields Disable instead of an error.
    EXPECT_EQ(votingStrategyFromString("perchannel"), VotingStrategy::Disable);
    EXPECT_EQ(votingStrategyToString(static_cast<VotingStrategy>(7)), String());

    IO::MemoryStream good;
    IO::serialize(good, String("Simple"));
    good.rewind();
    VotingStrategy read = VotingStrategy::Disable;
    EXPECT_TRUE(readVotingStrategy(good, read));
    EXPECT_EQ(read, VotingStrategy::Simple);
    IO::MemoryStream unknown;
    IO::serialize(unknown, String("Vote"));
    unknown.rewind();
    // An unknown name still counts as a successful read; the Simple left from the read before is
    // overwritten with Disable.
    EXPECT_TRUE(readVotingStrategy(unknown, read));
    EXPECT_EQ(read, VotingStrategy::Disable);
    IO::MemoryStream empty;
    // Set to something other than Disable so that the reset on a failed read can be seen.
    read = VotingStrategy::PerChannel;
    EXPECT_FALSE(readVotingStrategy(empty, read));
    EXPECT_EQ(read, VotingStrategy::Disable);
}

TEST(DeformableSoftArgmax, OneHotCellPlainAndLegacy) {
    Maps maps(8, 8, 1);
    maps.at(3, 5, 0) = 20;
    HeatMapLandmarks plain = maps.decode(VotingStrategy::Disable);
    ASSERT_EQ(plain.points.size(), 1u);
    EXPECT_NEAR(plain.points[0].x, 5, 1e-6);
    EXPECT_NEAR(plain.points[0].y, 3, 1e-6);
    EXPECT_FLOAT_EQ(plain.confidence, logistic(20));
    // Moments about the grid origin over (H·f)².
    EXPECT_NEAR(plain.spreads[0].x, 25.0f / 64, 1e-5);
    EXPECT_NEAR(plain.spreads[0].y, 9.0f / 64, 1e-5);
    // The third component is the mixed moment x·y, here 5 · 3.
    EXPECT_NEAR(plain.spreads[0].z, 15.0f / 64, 1e-5);
    HeatMapLandmarks legacy = maps.decode(VotingStrategy::Disable, true, 1, 2);
    EXPECT_NEAR(legacy.points[0].x, 11, 1e-5) << "(5.5, 3.5) times the patch scale 2";
    EXPECT_NEAR(legacy.points[0].y, 7, 1e-5);

    Maps negative(4, 4, 1, -3);
    // In legacy mode the maximum does not fall below 0, so maps of -3 give logistic(0) = 0.5 and
    // not logistic(-3), about 0.05.
    EXPECT_FLOAT_EQ(negative.decode(VotingStrategy::Disable, true).confidence, 0.5f);
    Maps withNaN(4, 4, 1, -3);
    // The NaN sits in the first cell, where a maximum seeded from that cell would keep it, since
    // comparisons with NaN are false.
    withNaN.at(0, 0, 0) = std::nanf("");
    withNaN.at(2, 1, 0) = 30;
    EXPECT_FLOAT_EQ(withNaN.decode(VotingStrategy::Disable).confidence, logistic(30)) << "NaN never wins the maximum";
}

TEST(DeformableSoftArgmax, OffsetMapsMoveTheVotes) {
    Maps simple(6, 6, 3);  // one heat map, shared x and y offsets
    // The peak is at column 4, row 2; its offsets are added in cell units, giving (4 + 0.25, 2 -
    // 0.5).
    simple.at(2, 4, 0) = 25;
    simple.at(2, 4, 1) = 0.25f;
    simple.at(2, 4, 2) = -0.5f;
    HeatMapLandmarks s = simple.decode(VotingStrategy::Simple);
    ASSERT_EQ(s.points.size(), 1u);
    EXPECT_NEAR(s.points[0].x, 4.25f, 1e-4);
    EXPECT_NEAR(s.points[0].y, 1.5f, 1e-4);

    // Channels go in threes of heat, x offset and y offset, so 7 channels hold 7 / 3 = 2
    // landmarks.
    Maps perChannel(6, 6, 7);  // two landmarks; channel 6 is unused
    perChannel.at(1, 1, 0) = 25;
    perChannel.at(1, 1, 1) = 0.5f;
    // Zero offsets must be written out, because the fill would otherwise shift the landmark by
    // -20.
    perChannel.at(1, 1, 2) = 0;
    perChannel.at(4, 3, 3) = 25;
    perChannel.at(4, 3, 4) = 0;
    perChannel.at(4, 3, 5) = 0.75f;
    HeatMapLandmarks p = perChannel.decode(VotingStrategy::PerChannel);
    ASSERT_EQ(p.points.size(), 2u);
    EXPECT_NEAR(p.points[0].x, 1.5f, 1e-4);
    EXPECT_NEAR(p.points[0].y, 1.0f, 1e-4);
    EXPECT_NEAR(p.points[1].x, 3.0f, 1e-4);
    EXPECT_NEAR(p.points[1].y, 4.75f, 1e-4);
}

TEST(DeformableSoftArgmax, TopShareAveragesTheBestLandmarks) {
    // Four single-cell maps whose maxima give confidences 0.9, 0.1, 0.8, 0.2.
    float const wanted[] = {0.9f, 0.1f, 0.8f, 0.2f};
    Maps maps(1, 1, 4);
    // Stores the inverse of the logistic: 0.9 becomes ln 9, about 2.197, which decodes back to
    // 0.9.
    for (int i = 0; i < 4; ++i)
        maps.at(0, 0, i) = std::log(wanted[i] / (1 - wanted[i]));
    // Half of four landmarks is two, and the best two average (0.9 + 0.8) / 2.
    EXPECT_NEAR(maps.decode(VotingStrategy::Disable, false, 0.5f).confidence, 0.85f, 1e-5);
    EXPECT_NEAR(maps.decode(VotingStrategy::Disable, false, 1.0f).confidence, 0.5f, 1e-5);
    EXPECT_NEAR(maps.decode(VotingStrategy::Disable, false, 0.25f).confidence, 0.9f, 1e-5);
    // A share of 0 leaves no landmark to average, and the confidence is NaN.
    EXPECT_TRUE(std::isnan(maps.decode(VotingStrategy::Disable, false, 0.0f).confidence));
    // A share above 1 takes every landmark, never more than there are.
    EXPECT_NEAR(maps.decode(VotingStrategy::Disable, false, 3.0f).confidence, 0.5f, 1e-5);
}

TEST(DeformableSoftArgmax, MapsThatDecodeNoLandmarkListAreRefused) {
    Maps two(4, 4, 2);
    EXPECT_TRUE(two.decode(VotingStrategy::Simple).points.empty()) << "two channels: offsets only";
    EXPECT_TRUE(std::isnan(two.decode(VotingStrategy::Simple).confidence));
    Maps one(4, 4, 1);
    // Simple sets two channels aside for offsets, so one channel would leave a count of -1, which
    // throws where a count of 0 gives an empty result.
    EXPECT_THROW(one.decode(VotingStrategy::Simple), std::length_error);
    EXPECT_THROW(one.decode(static_cast<VotingStrategy>(5)), std::invalid_argument);
    std::vector<float> short_(10);
    // Ten values cannot fill the 4 × 4 × 1 grid, which needs 16.
    EXPECT_THROW(deformableSoftArgmax(short_, 4, 4, 1, 1, VotingStrategy::Disable, 1, false, 1), std::invalid_argument);
}

TEST(PatchGeometry, CornersLandOnTheRectangleAndSamplesScale) {
    AffineTransform2D<float> shapeToImage{10, 20, 2, 1, -1, 2};
    Rectangle<float> r{-1, -2, 4, 3};
    // Patch pixel (0, 0), (Q, 0) and (0, Q), Q = P − 1, land on the rectangle's corners for
    // every size but P = 1, where the three coincide.
    for (float p : {64.0f, 2.0f, 1.5f, 0.0f, -3.0f}) {
        // The rectangle's sides are spread over P - 1 steps: its width of 4 gives 4 / 63 per pixel
        // at size 64, and -4 at size 0, where Q = -1 still lands on the right-hand corner.
        AffineTransform2D<float> a = computePatchTransform(r, shapeToImage, p);
        float q = p - 1;
        struct Corner {
            Point<float> patch, local;
        };
        for (Corner c : {Corner{{0, 0}, {-1, -2}}, Corner{{q, 0}, {3, -2}}, Corner{{0, q}, {-1, 1}}}) {
            Point<float> got = a(c.patch);
            Point<float> want = shapeToImage(c.local);
            EXPECT_NEAR(got.x, want.x, 1e-4) << p;
            EXPECT_NEAR(got.y, want.y, 1e-4) << p;
        }
    }
    // At size 1 there are no steps to divide the sides by.
    EXPECT_THROW(computePatchTransform(r, shapeToImage, 1), std::invalid_argument);

    // Samples are scaled by 1 / 255, so the background of 51 reads as 0.2 and the single bright
    // pixel as 1.
    cv::Mat picture(8, 8, CV_8UC1, cv::Scalar(51));
    picture.at<unsigned char>(1, 2) = 255;
    NnInterpolation image = Testing::decoratorOver(picture);
    struct Size {
        int p;
        std::vector<float> input;
    };
    // A size of 0 or below samples no pixel.
    for (Size const& c : {Size{2, {1.0f, 0.2f, 0.2f, 0.2f}}, Size{1, {1.0f}}, Size{0, {}}, Size{-2, {}}}) {
        std::size_t n = c.input.size();
        std::vector<short> patch(n, -1);
        std::vector<float> input(n, -1);
        std::vector<Point<float>> grid(n);
        // The transform shifts by (2, 1), so patch pixel (0, 0) falls on the bright pixel at
        // column 2, row 1, and comes first in the input.
        extractImagePatch(image, {2, 1, 1, 0, 0, 1}, patch, input, grid, c.p);
        EXPECT_EQ(input, c.input) << c.p;
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(grid[i], (Point<float>{static_cast<float>(i % 2), static_cast<float>(i / 2)})) << c.p;
    }
    std::vector<short> patch(4);
    std::vector<Point<float>> grid(4);
    std::vector<float> shortInput(3);
    // Only the input buffer is too small, 3 values for 2 × 2 samples, so the refusal comes from
    // its size alone.
    EXPECT_THROW(extractImagePatch(image, {}, patch, shortInput, grid, 2), std::invalid_argument);
}

}  // namespace
}  // namespace BV::Detail
