#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>

#include "src/PellinCV/Depth/ORVDisparityRefinement.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMParallelBodies.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBM_Module.h"

namespace ORV_STEREO {
namespace {

TEST(SingleSidePassTest, PaddingMakesWidthsMultiplesOf16) {
    EXPECT_EQ(160 + 128 + passPadding(160, 128), 288);
    EXPECT_EQ(161 + 128 + passPadding(161, 128), 304);
    EXPECT_EQ(passPadding(161, 128), 15);
}

TEST(SingleSidePassTest, SkippedRowsTakeTheirNeighbours) {
    cv::Mat v(6, 3, CV_16S, cv::Scalar(-16));
    v.at<std::int16_t>(0, 0) = 40;  // below invalid: the row above
    v.at<std::int16_t>(0, 1) = 40;
    v.at<std::int16_t>(2, 1) = 45;  // the truncated mean
    v.at<std::int16_t>(2, 2) = 33;  // above invalid: the row below
    v.at<std::int16_t>(4, 0) = 7;
    fillSkippedRows(v);
    EXPECT_EQ(v.at<std::int16_t>(1, 0), 40);
    EXPECT_EQ(v.at<std::int16_t>(1, 1), 42);
    EXPECT_EQ(v.at<std::int16_t>(1, 2), 33);
    EXPECT_EQ(v.at<std::int16_t>(3, 0), 7);
    EXPECT_EQ(v.at<std::int16_t>(5, 0), 7) << "the last row copies the one before";
    cv::Mat one(1, 3, CV_16S, cv::Scalar(-16));
    one.at<std::int16_t>(0, 1) = 9;
    fillSkippedRows(one);
    EXPECT_EQ(one.at<std::int16_t>(0, 1), 9);
    EXPECT_EQ(one.at<std::int16_t>(0, 0), -16);
}

TEST(SingleSidePassTest, SubPixelLanesEqualThePlainLoops) {
    // Random maps reach both row ends, where windows fall back to the clamped sum.
    const int cols = 24, rows = 5, width4 = 4 * cols;
    cv::RNG rng(12);
    cv::Mat own(rows, width4, CV_8UC3), other(rows, width4, CV_8UC3), start(rows, cols, CV_16S);
    rng.fill(own, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    rng.fill(other, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    rng.fill(start, cv::RNG::UNIFORM, -16, 16 * 24);
    for (const bool rightSide : {false, true}) {
        cv::Mat results[2];
        for (const bool lanes : {true, false}) {
            SGBM::setLanePaths(lanes);
            results[lanes ? 0 : 1] = start.clone();
            refineSubPixelRows(results[lanes ? 0 : 1], own, other, rightSide, 0, rows);
        }
        SGBM::setLanePaths(true);
        EXPECT_EQ(cv::norm(results[0], results[1], cv::NORM_INF), 0.0) << (rightSide ? "right" : "left");
        EXPECT_GT(cv::norm(results[0], start, cv::NORM_L1), 0.0) << "some pixels refine";
    }
}

TEST(SingleSidePassTest, SubPixelStepTakesAClearWinnerWithinThree) {
    // The other map's pixel p is the own map's pixel p + 11: on the left side
    // a 16-bit value of 37 (o = -9) refines to -11 quarter pixels, stored as 44.
    const int cols = 20, rows = 4, width4 = 4 * cols;
    cv::Mat own(rows, width4, CV_8UC3), other(rows, width4, CV_8UC3);
    cv::RNG rng(8);
    rng.fill(own, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    for (int y = 0; y < rows; ++y)
        for (int p = 0; p < width4; ++p)
            other.at<cv::Vec3b>(y, p) = own.at<cv::Vec3b>(y, std::min(p + 11, width4 - 1));
    cv::Mat v(rows, cols, CV_16S, cv::Scalar(37));
    v.at<std::int16_t>(1, 8) = -16;
    refineSubPixelRows(v, own, other, false, 0, rows);
    for (int y = 0; y < rows; ++y) {
        for (int x = 5; x < cols - 3; ++x) {
            if (!(y == 1 && x == 8)) {
                EXPECT_EQ(v.at<std::int16_t>(y, x), 44) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(v.at<std::int16_t>(1, 8), -16) << "invalid pixels stay";
    EXPECT_EQ(v.at<std::int16_t>(0, 1), 37) << "outside the refined columns";

    // The margin: best 100 needs a displaced cost above 125.
    for (const auto& [second, accepted] : {std::pair{120, false}, std::pair{126, true}}) {
        QuarterPixelSearch search;
        search.offer(second, -1);
        search.offer(100, 0);
        EXPECT_EQ(search.accepts(3), accepted) << second;
    }
}

// The stored value is 4 |o + k| narrowed to 16 bits, and 0 where that narrowing wraps
// negative: a right-side value of 32766 (o = 8192) would store 32768.
TEST(SingleSidePassTest, SubPixelValuesPastTheSixteenBitRangeAreStoredAsZero) {
    struct Case {
        std::int16_t disparity;
        std::int16_t stored;
    };
    for (const Case c : {Case{32762, 32764}, Case{32766, 0}}) {
        const int o = (c.disparity + 2) >> 2;
        const int cols = 10, width4 = o + 4 * cols + 16;
        cv::Mat own(1, width4, CV_8UC3), other(1, width4, CV_8UC3, cv::Scalar::all(0));
        cv::RNG rng(3);
        rng.fill(own, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
        // The other map's pixel p is the own map's pixel p - o.
        own.colRange(0, width4 - o).copyTo(other.colRange(o, width4));
        cv::Mat v(1, cols, CV_16S, cv::Scalar(c.disparity));
        refineSubPixelRows(v, own, other, true, 0, 1);
        // Column 2 starts from f = 0 and is not refined; from column 3 on f = o.
        for (int x = 3; x <= cols - 3; ++x)
            EXPECT_EQ(v.at<std::int16_t>(0, x), c.stored) << c.disparity << " at " << x;
    }
}

// A body of n threads refines the rows of the stripes it is given, ceil(rows / n) a
// stripe, each from the record's map of its own side against the other side's.
TEST(SingleSidePassTest, TheSubPixelBodyRefinesTheRowsOfItsStripesOnly) {
    const int cols = 24, rows = 7, width4 = 4 * cols;
    ORVCommonStereoData record;
    record.m_leftLogSobel.create(rows, width4, CV_8UC3);
    record.m_rightLogSobel.create(rows, width4, CV_8UC3);
    cv::RNG rng(5);
    rng.fill(record.m_leftLogSobel, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    rng.fill(record.m_rightLogSobel, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat start(rows, cols, CV_16S);
    rng.fill(start, cv::RNG::UNIFORM, -16, 16 * 24);
    for (const bool rightSide : {false, true}) {
        const cv::Mat& own = rightSide ? record.m_rightLogSobel : record.m_leftLogSobel;
        const cv::Mat& other = rightSide ? record.m_leftLogSobel : record.m_rightLogSobel;
        cv::Mat expected = start.clone();
        refineSubPixelRows(expected, own, other, rightSide, 4, 7);  // the second of two stripes of 4 rows
        cv::Mat v = start.clone();
        ComputeSubPixelDisparityParallel(2, record, v, rightSide)(cv::Range(1, 2));
        EXPECT_EQ(cv::norm(v, expected, cv::NORM_INF), 0.0) << (rightSide ? "right" : "left");
        EXPECT_EQ(cv::norm(v.rowRange(0, 4), start.rowRange(0, 4), cv::NORM_INF), 0.0) << "the first stripe stays";
        EXPECT_GT(cv::norm(v.rowRange(4, 7), start.rowRange(4, 7), cv::NORM_L1), 0.0) << "some pixels refine";
    }
}

}  // namespace
}  // namespace ORV_STEREO
