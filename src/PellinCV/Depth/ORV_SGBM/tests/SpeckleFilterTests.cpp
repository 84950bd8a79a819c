#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBM_Module.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SpeckleFilter.h"

namespace ORV_STEREO {
namespace {

// Blobs of equal values with noise, below ten times the largest difference
// so both join rules agree.
cv::Mat blobMap(int seed, int diff) {
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    cv::Mat small(8, 10, CV_16S);
    rng.fill(small, cv::RNG::UNIFORM, 0, 10 * diff);
    cv::Mat map;
    cv::resize(small, map, cv::Size(60, 48), 0.0, 0.0, cv::INTER_NEAREST);
    for (int i = 0; i < 300; ++i)
        map.at<std::int16_t>(rng.uniform(0, 48), rng.uniform(0, 60)) =
            static_cast<std::int16_t>(rng.uniform(-1, 10 * diff));
    return map;
}

TEST(SpeckleFilterTest, EqualsOpenCVWithAConstantTable) {
    for (int seed = 1; seed <= 6; ++seed) {
        const int diff = 4, newVal = -1, maxSize = 20 + seed * 5;
        cv::Mat ours = blobMap(seed, diff), theirs = ours.clone();
        ORV_filterSpeckles(ours, newVal, std::vector<int>(64, maxSize), diff, 1);
        cv::filterSpeckles(theirs, newVal, maxSize, diff);
        ASSERT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0.0) << "seed " << seed;
        EXPECT_GT(cv::countNonZero(ours == newVal), cv::countNonZero(blobMap(seed, diff) == newVal));
    }
}

TEST(SpeckleFilterTest, RelativeJoinRuleAndSeedTable) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> row;
        std::vector<int> table;
        std::vector<std::int16_t> expected;
    };
    const Case cases[] = {
        // 800 joins 880 (80 <= 800 / 10) but not 700 (100): the lone 700 is a speckle.
        {"relative rule", {880, 800, 700}, std::vector<int>(64, 1), {880, 800, -16}},
        // Near zero the 32-sixteenths floor rules: 100 and 132 join, 100 and 133 do not.
        {"absolute floor", {100, 132, 10, 43}, std::vector<int>(64, 1), {100, 132, -16, -16}},
        // The seed's whole value picks the entry: 200 is 12 pixels, past a
        // table of 5 entries it takes the last one.
        {"seed past the table", {200, 201}, {0, 0, 0, 0, 2}, {-16, -16}},
        {"pixels at the new value stay", {-16, -16, 400}, std::vector<int>(64, 0), {-16, -16, 400}},
    };
    for (const Case& c : cases) {
        cv::Mat map(1, static_cast<int>(c.row.size()), CV_16S);
        for (std::size_t i = 0; i < c.row.size(); ++i)
            map.at<std::int16_t>(0, static_cast<int>(i)) = c.row[i];
        ORV_filterSpeckles(map, -1.0, c.table, 2.0, 16);
        for (std::size_t i = 0; i < c.row.size(); ++i)
            EXPECT_EQ(map.at<std::int16_t>(0, static_cast<int>(i)), c.expected[i]) << c.name << " at " << i;
    }
}

TEST(SpeckleFilterTest, RegionSizeAgainstTheModuleTable) {
    const std::vector<int> table = speckleSizeTableOf(128);
    for (const auto& [pixels, removed] : {std::pair{27, true}, std::pair{28, false}}) {
        cv::Mat map(10, 10, CV_16S, cv::Scalar(-16));
        for (int i = 0; i < pixels; ++i)
            map.at<std::int16_t>(i / 9, i % 9) = static_cast<std::int16_t>(400 + i % 3);  // 25 pixels
        cv::Mat buffer;
        ORV_filterSpeckles(map, -1.0, table, 2.0, 16, buffer);
        EXPECT_EQ(cv::countNonZero(map != -16), removed ? 0 : pixels) << pixels << " pixels";
        EXPECT_GE(buffer.total(), 900u) << "the caller's buffer is kept";
    }
    // An 8-bit map follows the same rules.
    cv::Mat bytes(1, 3, CV_8U);
    bytes.at<std::uint8_t>(0, 0) = 100;
    bytes.at<std::uint8_t>(0, 1) = 110;
    bytes.at<std::uint8_t>(0, 2) = 200;
    ORV_filterSpeckles(bytes, 0.0, std::vector<int>(256, 1), 1.0, 1);
    EXPECT_EQ(bytes.at<std::uint8_t>(0, 0), 100);
    EXPECT_EQ(bytes.at<std::uint8_t>(0, 2), 0);
}

TEST(SpeckleFilterTest, AColumnRangeFiltersAsItsCopy) {
    // Rows of a column range are further apart than its width, as in the matching module's maps.
    const cv::Mat wide = blobMap(5, 32);
    cv::Mat copy = wide.colRange(7, 47).clone();
    cv::Mat in = wide.clone();
    cv::Mat range = in.colRange(7, 47);
    const std::vector<int> table(64, 20);
    ORV_filterSpeckles(copy, -1.0, table, 2.0, 16);
    ORV_filterSpeckles(range, -1.0, table, 2.0, 16);
    EXPECT_EQ(cv::norm(range, copy, cv::NORM_INF), 0.0);
    EXPECT_GT(cv::countNonZero(copy != wide.colRange(7, 47)), 0) << "some regions are removed";
    EXPECT_EQ(cv::norm(in.colRange(0, 7), wide.colRange(0, 7), cv::NORM_INF), 0.0) << "outside the range stays";
}

TEST(SpeckleFilterTest, NineBytesAPixelHoldASingleRegionPerPixel) {
    // A checkerboard of far-apart values: every pixel is a region of its own,
    // the most labels a map can take. The buffer is exactly the stated size.
    cv::Mat map(6, 7, CV_16S);
    for (int y = 0; y < map.rows; ++y)
        for (int x = 0; x < map.cols; ++x)
            map.at<std::int16_t>(y, x) = static_cast<std::int16_t>((x + y) % 2 == 0 ? 100 : 1000);
    std::vector<std::uint8_t> bytes(9 * map.total());
    cv::Mat buffer(1, static_cast<int>(bytes.size()), CV_8U, bytes.data());
    ORV_filterSpeckles(map, -1.0, std::vector<int>(64, 1), 2.0, 16, buffer);
    EXPECT_EQ(cv::countNonZero(map != -16), 0) << "every one-pixel region is removed";
    EXPECT_EQ(buffer.data, bytes.data()) << "the caller's buffer is used";
}

TEST(DisparityValidationTest, EqualsOpenCVAwayFromTheScaledInvalidRule) {
    cv::RNG rng(12);
    for (int trial = 0; trial < 5; ++trial) {
        const int numD = 32;
        cv::Mat disp(16, 120, CV_16S), cost(16, 120, CV_16S);
        rng.fill(disp, cv::RNG::UNIFORM, 0, 16 * numD);
        rng.fill(cost, cv::RNG::UNIFORM, 0, 1000);
        for (int i = 0; i < 200; ++i)
            disp.at<std::int16_t>(rng.uniform(0, 16), rng.uniform(0, 120)) = -16;
        cv::Mat ours = disp.clone(), theirs = disp.clone();
        ORV_validateDisparity(ours, cost, 0, numD, 1);
        cv::validateDisparity(theirs, cost, 0, numD, 1);
        ASSERT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0.0) << "trial " << trial;
        EXPECT_GT(cv::countNonZero(ours != disp), 0);
    }
}

TEST(DisparityValidationTest, BothNeighbourColumnsMustContradict) {
    struct Case {
        int value;  // at column 100
        int reverse90, reverse89;
        bool invalid;
    };
    const Case cases[] = {
        {160, 200, -16, true},                           // x0 = x1 = 90
        {160, 170, -16, false},                          // within 16
        {168, 200, 200, true},                           // x0 = 90, x1 = 89
        {168, 200, 170, false}, {168, 200, -16, false},  // column 89 holds no reverse match
        {160, -8, -16, true},                            // a reverse value above the scaled invalid counts
    };
    // Disparities beyond the range point outside the row: no reverse entry, no stray write.
    {
        cv::Mat disp(1, 80, CV_16S, cv::Scalar(-16)), cost(1, 80, CV_16S, cv::Scalar(1));
        disp.at<std::int16_t>(0, 70) = 16 * 200;
        disp.at<std::int16_t>(0, 79) = -900;
        ORV_validateDisparity(disp, cost, 0, 64, 1);
        EXPECT_EQ(disp.at<std::int16_t>(0, 70), 16 * 200);
    }
    for (const Case& c : cases) {
        cv::Mat disp(1, 200, CV_16S, cv::Scalar(-16)), cost(1, 200, CV_32S, cv::Scalar(5));
        disp.at<std::int16_t>(0, 100) = static_cast<std::int16_t>(c.value);
        cost.at<int>(0, 100) = 100;
        // A cheaper pixel whose disparity maps it back onto `column` sets its reverse entry.
        const auto place = [&](int column, int value) {
            if (value == -16)
                return;
            const int x = column + ((value + 8) >> 4);
            disp.at<std::int16_t>(0, x) = static_cast<std::int16_t>(value);
        };
        place(90, c.reverse90);
        place(89, c.reverse89);
        ORV_validateDisparity(disp, cost, 0, 64, 1);
        EXPECT_EQ(disp.at<std::int16_t>(0, 100) == -16, c.invalid)
            << c.value << " with " << c.reverse90 << ", " << c.reverse89;
    }
}

}  // namespace
}  // namespace ORV_STEREO
