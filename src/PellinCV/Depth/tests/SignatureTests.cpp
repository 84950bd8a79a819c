#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>

#include "src/PellinCV/Depth/ORVImgSig.h"

namespace ORV_STEREO {
namespace {

// The signature input is a view with one row and one column of margin on
// top, bottom and left and three columns on the right.
cv::Mat withMargin(const cv::Mat& padded) { return padded(cv::Rect(1, 1, padded.cols - 4, padded.rows - 2)); }

std::uint32_t bitsAt(const cv::Mat& signatures, int y, int x) {
    const cv::Vec3b b = signatures.at<cv::Vec3b>(y, x);
    return b[0] | (b[1] << 8) | (b[2] << 16);
}

TEST(SignatureTest, UniformImageSetsEveryBitInBothPatterns) {
    cv::Mat padded(12, 44, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Mat input = withMargin(padded);
    for (int pattern : {0, 1}) {
        cv::Mat signatures;
        ComputeSig(input, signatures, pattern, false);
        ASSERT_EQ(signatures.size(), input.size());
        for (int y = 0; y < signatures.rows; ++y)
            for (int x = 0; x < signatures.cols; ++x)
                ASSERT_EQ(bitsAt(signatures, y, x), 0xFFFFFFu) << "pattern " << pattern << " at " << x << "," << y;
    }
}

TEST(SignatureTest, FlipIsTheVerticalMirrorOfTheNeighbourhood) {
    // Every row equal: mirroring the rows changes nothing.
    cv::Mat row(1, 44, CV_8UC3);
    cv::randu(row, 0, 256);
    cv::Mat padded;
    cv::repeat(row, 12, 1, padded);
    cv::Mat input = withMargin(padded);
    for (int pattern : {0, 1}) {
        cv::Mat plain, flipped;
        ComputeSig(input, plain, pattern, false);
        ComputeSig(input, flipped, pattern, true);
        EXPECT_EQ(cv::norm(plain, flipped, cv::NORM_INF), 0.0) << "pattern " << pattern;
    }
    // A general image: the flipped signature of row y is the plain one of the mirrored image.
    cv::Mat random(12, 44, CV_8UC3);
    cv::randu(random, 0, 256);
    cv::Mat mirrored;
    cv::flip(random, mirrored, 0);
    cv::Mat a = withMargin(random), b = withMargin(mirrored), flippedA, plainB;
    ComputeSig(a, flippedA, 0, true);
    ComputeSig(b, plainB, 0, false);
    cv::Mat plainBMirrored;
    cv::flip(plainB, plainBMirrored, 0);
    EXPECT_EQ(cv::norm(flippedA, plainBMirrored, cv::NORM_INF), 0.0);
}

TEST(SignatureTest, LanesEqualTheComparisonTable) {
    cv::RNG rng(7);
    for (const cv::Size size : {cv::Size(5, 3), cv::Size(37, 9), cv::Size(70, 21)}) {
        cv::Mat padded(size.height + 2, size.width + 4, CV_8UC3);
        // Narrow value range so equal samples and the margins 2 and 3 occur.
        rng.fill(padded, cv::RNG::UNIFORM, cv::Scalar::all(100), cv::Scalar::all(106));
        cv::Mat input = withMargin(padded);
        for (int pattern : {0, 1})
            for (bool flip : {false, true}) {
                cv::Mat signatures;
                ComputeSig(input, signatures, pattern, flip);
                for (int y = 0; y < input.rows; ++y)
                    for (int x = 0; x < input.cols; ++x)
                        ASSERT_EQ(bitsAt(signatures, y, x), signatureOf(input, y, x, pattern, flip))
                            << "pattern " << pattern << " flip " << flip << " at " << x << "," << y << " of "
                            << size.width;
            }
    }
}

TEST(SignatureTest, MarginsOfPatternOne) {
    // Bit 2 of pattern 1 compares (0, +1, ch 2) with (0, -1, ch 2) at margin 2:
    // set for a difference of 1, clear for 2.
    for (const auto& [difference, expected] : {std::pair{1, 1u}, std::pair{2, 0u}, std::pair{-5, 1u}}) {
        cv::Mat padded(3, 8, CV_8UC3, cv::Scalar(50, 50, 50));
        padded.at<cv::Vec3b>(1, 2)[2] = static_cast<std::uint8_t>(50 + difference);
        cv::Mat input = padded(cv::Rect(1, 1, 4, 1));
        EXPECT_EQ((signatureOf(input, 0, 0, 1, false) >> 2) & 1u, expected) << "difference " << difference;
        cv::Mat signatures;
        ComputeSig(input, signatures, 1, false);
        EXPECT_EQ((bitsAt(signatures, 0, 0) >> 2) & 1u, expected) << "difference " << difference;
    }
}

TEST(SignatureTest, RowBodyWritesOnlyTheRowsOfItsCalls) {
    cv::Mat padded(13, 30, CV_8UC3);
    cv::randu(padded, 0, 256);
    cv::Mat input = withMargin(padded);  // 11 rows: chunks of 3 over 4 calls, the last one 2 rows
    cv::Mat whole;
    ComputeSig(input, whole, 0, true);
    for (int call = 0; call < 4; ++call) {
        cv::Mat part(input.size(), CV_8UC3, cv::Scalar::all(0));
        ComputeSigParallel1(4, input, part, 0, true)(cv::Range(call, call + 1));
        const int begin = call * 3, end = std::min(begin + 3, input.rows);
        for (int y = 0; y < input.rows; ++y) {
            const double difference = cv::norm(part.row(y), whole.row(y), cv::NORM_INF);
            if (y >= begin && y < end)
                EXPECT_EQ(difference, 0.0) << "call " << call << " row " << y;
            else
                EXPECT_EQ(cv::countNonZero(part.row(y).reshape(1)), 0) << "call " << call << " row " << y;
        }
    }
    // Calls past the thread count write nothing.
    cv::Mat untouched(input.size(), CV_8UC3, cv::Scalar::all(0));
    ComputeSigParallel1(4, input, untouched, 0, true)(cv::Range(4, 6));
    EXPECT_EQ(cv::countNonZero(untouched.reshape(1)), 0);
}

}  // namespace
}  // namespace ORV_STEREO
