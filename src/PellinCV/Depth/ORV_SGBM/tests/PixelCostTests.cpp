#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMInputs.h"

namespace ORV_STEREO {
namespace {

TEST(PixelCostTest, EdgenessTableRows) {
    const ORV_precomputeSGBMInputs inputs;
    const std::pair<int, int> rows[] = {{0, 250},  {25, 243}, {50, 225}, {75, 186}, {100, 128},
                                        {125, 69}, {150, 30}, {155, 25}, {3060, 25}};
    for (const auto& [sum, entry] : rows)
        EXPECT_EQ(inputs.edgenessLUT[static_cast<std::size_t>(sum)], entry) << "sum " << sum;
}

// One row pair: zero signatures and flat log-Sobel maps unless a case changes them.
struct CostRow {
    int width, D;
    cv::Mat left, right, leftLog, rightLog, prior, previous;

    CostRow(int width, int D)
        : width(width),
          D(D),
          left(3, width, CV_8UC3, cv::Scalar::all(0)),
          right(3, width, CV_8UC3, cv::Scalar::all(0)),
          leftLog(3, width, CV_8UC3, cv::Scalar::all(100)),
          rightLog(3, width, CV_8UC3, cv::Scalar::all(100)) {}

    std::vector<std::int16_t> cost(bool applyPriors, int weight, bool robust = false, int y = 1) {
        const int width1 = width - D;
        std::vector<std::int16_t> line(static_cast<std::size_t>(width1 * D)), second(line.size());
        std::vector<std::uint8_t> scratch(static_cast<std::size_t>(16 * width * 3));
        ORV_StereoSGBMParams params;
        params.temporalPriorWeight = weight;
        params.overcomeRectificationErr = robust;
        const PixelCostInputs in{left, right, leftLog, rightLog, prior, previous, applyPriors};
        getRobustPixelCost(in, y, 0, D, line.data(), second.data(), scratch.data(), params);
        return line;
    }
    int at(const std::vector<std::int16_t>& line, int k, int d) const {
        return line[static_cast<std::size_t>(k * D + d)];
    }
};

TEST(PixelCostTest, SignatureTermAndClamps) {
    CostRow row(48, 16);
    // Cost column 0 is image column 16; disparity 3 reads right column 13.
    row.right.at<cv::Vec3b>(1, 13) = cv::Vec3b(0xFF, 0x1F, 0x00);  // 13 differing bits
    auto line = row.cost(false, 0);
    EXPECT_EQ(row.at(line, 0, 3), 25);
    EXPECT_EQ(row.at(line, 0, 2), 0);
    // A log-Sobel offset of 3 per channel adds 9: 25 + 9 is clamped to 30.
    row.rightLog.setTo(cv::Scalar::all(103));
    line = row.cost(false, 0);
    EXPECT_EQ(row.at(line, 0, 3), 30);
    EXPECT_EQ(row.at(line, 0, 2), 9);
}

TEST(PixelCostTest, PriorsScalingAndBias) {
    CostRow row(100, 80);
    row.prior = cv::Mat(3, 100, CV_8UC1, cv::Scalar(0));
    row.prior.at<std::uint8_t>(1, 80) = 255;  // cost column 0
    auto line = row.cost(true, 5);
    // Sky prior 3 / 15 / 63 by index, scaled by 16, bias d / 4 up to 16; no
    // temporal term without a previous map.
    EXPECT_EQ(row.at(line, 0, 0), 3 * 16);
    EXPECT_EQ(row.at(line, 0, 1), 15 * 16);
    EXPECT_EQ(row.at(line, 0, 2), 63 * 16);
    EXPECT_EQ(row.at(line, 0, 7), 63 * 16 + 1);
    const std::pair<int, int> bias[] = {{0, 0}, {3, 0}, {4, 1}, {63, 15}, {64, 16}, {79, 16}};
    for (const auto& [d, b] : bias)
        EXPECT_EQ(row.at(line, 1, d), b) << "d " << d;

    // Temporal prior: every disparity but the previous one pays the weight.
    row.previous = cv::Mat(3, 100, CV_8UC1, cv::Scalar(12));
    line = row.cost(true, 5);
    EXPECT_EQ(row.at(line, 1, 12), 3);
    EXPECT_EQ(row.at(line, 1, 11), 5 * 16 + 2);
    // Weights whose scaled cost passes 16 bits saturate instead of wrapping.
    line = row.cost(true, 3000);
    EXPECT_EQ(row.at(line, 1, 11), 32767);
    EXPECT_EQ(row.at(line, 1, 12), 3);

    // Without maps (a direct caller's empty sky map) there is no row to read: only the bias.
    row.prior = cv::Mat();
    row.previous = cv::Mat();
    line = row.cost(true, 5);
    EXPECT_EQ(row.at(line, 0, 0), 0);
    EXPECT_EQ(row.at(line, 0, 64), 16);
}

TEST(PixelCostTest, RobustCostTakesTheBestNeighbourRowWithMargin) {
    CostRow row(48, 16);
    row.right.row(1).setTo(cv::Scalar(0xFF, 0x0F, 0x00));  // 12 bits: cost 24 on row 1
    const auto plain = row.cost(false, 0);
    const auto robust = row.cost(false, 0, true);
    EXPECT_EQ(row.at(plain, 4, 4), 24);
    EXPECT_EQ(row.at(robust, 4, 4), 24);                   // rows 0 and 2 match, but +30 is more
    row.right.row(1).setTo(cv::Scalar(0xFF, 0xFF, 0xFF));  // 24 bits: cost 25 + 0 -> 25
    row.rightLog.row(1).setTo(cv::Scalar::all(110));       // +30 from the log-Sobel term: clamp 30
    EXPECT_EQ(row.at(row.cost(false, 0, true), 4, 4), 30);
    // Row 0: the row above is row 0 itself.
    row.right.row(0).setTo(cv::Scalar(0xFF, 0x00, 0x00));
    EXPECT_EQ(row.at(row.cost(false, 0, true, 0), 4, 4), 16);
}

TEST(PixelCostTest, RobustCostReadsTheNeighbourRowsItIsGiven) {
    // With priors an entry is 16 cost + bias (1 at disparity 4), so a
    // neighbour row's 0 + 1 + 30 beats the row's own 25.
    CostRow row(48, 16);
    row.prior = cv::Mat(3, row.width, CV_8UC1, cv::Scalar::all(0));
    row.right.setTo(cv::Scalar::all(0xFF));      // 24 bits everywhere: cost 25
    row.right.row(2).setTo(cv::Scalar::all(0));  // only row 2 matches
    const int width1 = row.width - row.D;
    std::vector<std::int16_t> line(static_cast<std::size_t>(width1 * row.D)), second(line.size());
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(16 * row.width * 3));
    ORV_StereoSGBMParams params;
    params.overcomeRectificationErr = true;
    const auto costAt = [&](int above, int below) {
        getRobustPixelCost(row.left, row.right, row.leftLog, row.rightLog, row.prior, row.previous, true, 0, above,
                           below, 0, row.D, line.data(), second.data(), scratch.data(), params);
        return row.at(line, 4, 4);
    };
    EXPECT_EQ(costAt(0, 1), 16 * 25 + 1);
    EXPECT_EQ(costAt(0, 2), 1 + 30);
    EXPECT_EQ(costAt(2, 1), 1 + 30);
    // The one-by-one form of the line equals the grouped one.
    std::vector<std::int16_t> grouped(line.size());
    const PixelCostInputs in{row.left, row.right, row.leftLog, row.rightLog, row.prior, row.previous, true};
    calcPixelCost(in, 0, 2, 0, row.D, grouped.data(), scratch.data(), params);
    calcPixelCost(row.left, row.right, row.leftLog, row.rightLog, row.prior, row.previous, true, 0, 2, 0, row.D,
                  line.data(), scratch.data(), params);
    EXPECT_EQ(line, grouped);
    EXPECT_EQ(row.at(line, 4, 4), 1);
}

TEST(PixelCostTest, BirchfieldTomasiTermAddsToTheLine) {
    // Cost columns 1 and 2 (left 20 and 30, half-way bounds 15 .. 25 and
    // 25 .. 35) at disparities 0 and 1 against right 40 30 20 10 (bounds
    // 35 .. 40, 25 .. 35, 15 .. 25 and, the last column, 10 .. 10).
    const std::uint8_t left[] = {10, 20, 30, 40};
    const std::uint8_t right[] = {40, 30, 20, 10};
    std::uint8_t rightMin[4], rightMax[4];
    std::vector<std::int16_t> line(4, 5);  // the line already holds 5 everywhere
    addBTCost(left, right, 4, 1, 2, 2, 0, line.data(), rightMin, rightMax);
    EXPECT_EQ(line, (std::vector<std::int16_t>{5 + 5, 5 + 15, 5 + 5, 5 + 0}));
    EXPECT_EQ(rightMin[0], 35);
    EXPECT_EQ(rightMax[0], 40);
    EXPECT_EQ(rightMin[3], 10);
    EXPECT_EQ(rightMax[3], 10);
}

TEST(PixelCostTest, EdgenessBodyWritesOnlyTheStripsOfItsCalls) {
    const ORV_precomputeSGBMInputs inputs;
    cv::Mat derivatives(10, 4, CV_16SC3, cv::Scalar(40, -30, 30));  // sum 100: entry 128
    cv::Mat edgeness(10, 4, CV_8UC1, cv::Scalar::all(7));
    const ComputeEdgenessParallel body(3, derivatives, edgeness, inputs.edgenessLUT.data());
    body(cv::Range(1, 2));  // strip height ceil(10 / 3) = 4: rows 4 .. 7
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(edgeness.at<std::uint8_t>(y, 2), y >= 4 && y < 8 ? 128 : 7) << "row " << y;
    body(cv::Range(2, 3));  // the last strip ends at the last row
    EXPECT_EQ(edgeness.at<std::uint8_t>(9, 0), 128);
}

TEST(PixelCostTest, ValidDisparityRectangle) {
    const cv::Rect frame(0, 0, 640, 480);
    EXPECT_EQ(getValidDisparityROI(frame, frame, 0, 64, 5), cv::Rect(65, 2, 573, 476));
    EXPECT_EQ(getValidDisparityROI(frame, cv::Rect(600, 0, 40, 480), 0, 64, 5), cv::Rect(0, 0, 0, 0));
}

}  // namespace
}  // namespace ORV_STEREO

namespace ORV_STEREO {
namespace {

TEST(PixelCostTest, LanesEqualTheLoops) {
    cv::RNG rng(21);
    for (const auto& [width, D] : {std::pair{80, 16}, std::pair{200, 64}, std::pair{161, 48}}) {
        CostRow row(width, D);
        rng.fill(row.left, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
        rng.fill(row.right, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
        // Log-Sobel values near each other and at both ends of the byte range.
        rng.fill(row.leftLog, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
        rng.fill(row.rightLog, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
        row.leftLog.colRange(0, width / 2).setTo(cv::Scalar::all(255));
        row.rightLog.colRange(width / 3, width).setTo(cv::Scalar::all(1));
        row.prior = cv::Mat(3, width, CV_8UC1);
        rng.fill(row.prior, cv::RNG::UNIFORM, 0, 256);
        row.previous = cv::Mat(3, width, CV_8UC1);
        rng.fill(row.previous, cv::RNG::UNIFORM, 0, D);
        for (const int weight : {0, 7, 3000, -5, -2000, 1954, 1955, 40000, -40000}) {
            const bool priors = weight != 0;
            const int width1 = width - D;
            std::vector<std::int16_t> lanes(static_cast<std::size_t>(width1 * D)), loops(lanes.size());
            std::vector<std::uint8_t> scratch(static_cast<std::size_t>(16 * width * 3));
            ORV_StereoSGBMParams params;
            params.temporalPriorWeight = weight;
            const PixelCostInputs in{row.left, row.right, row.leftLog, row.rightLog, row.prior, row.previous, priors};
            calcPixelCost(in, 1, 2, 0, D, lanes.data(), scratch.data(), params);
            calcPixelCostScalar(in, 1, 2, 0, D, loops.data(), scratch.data(), params);
            ASSERT_EQ(lanes, loops) << width << " x " << D << " weight " << weight;
        }
    }
}

}  // namespace
}  // namespace ORV_STEREO
