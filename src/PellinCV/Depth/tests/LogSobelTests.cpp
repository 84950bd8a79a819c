/*
 * Tests the mapping of signed 16-bit gradients to 8-bit codes through a look-up table that depends
 * on a threshold and a shift. Known gradient and code pairs fix the table, wrong sources and
 * destinations must be refused, and the vector loop must equal the scalar one byte for byte.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVLogSobel.h"
#include "src/PellinCV/Depth/internal/LogSobelRows.h"

namespace ORV_STEREO {
namespace {

TEST(LogSobelTest, CodesOfTheTwoParameterSets) {
    struct Case {
        int threshold;
        int shift;
        std::vector<std::pair<int, int>> codes;  // gradient, code
    };
    // Zero maps to 127, and up to the threshold the code is 127 plus the gradient: 8 gives 135.
    // Above it the curve flattens, so 100 reaches only 142. With shift 2 the gradient is first
    // shifted right, which rounds down: 1 becomes 0 and gives 127, -1 stays -1 and gives 126, and
    // 100 becomes 25 and gives 152.
    const Case cases[] = {
        {8,
         0,
         {{0, 127},
          {1, 128},
          {-1, 126},
          {8, 135},
          {9, 136},
          {10, 137},
          {11, 137},
          {100, 142},
          {-100, 112},
          {1023, 145}}},
        {127, 2, {{1, 127}, {-1, 126}, {100, 152}, {1020, 255}, {-1024, 0}}},
        // Outside the table's range: its end entries.
        {8, 0, {{1024, 145}, {30000, 145}, {-1025, 109}, {-32768, 109}}},
    };
    for (const Case& c : cases) {
        cv::Mat source(1, static_cast<int>(c.codes.size()), CV_16SC1);
        for (std::size_t i = 0; i < c.codes.size(); ++i)
            source.at<std::int16_t>(0, static_cast<int>(i)) = static_cast<std::int16_t>(c.codes[i].first);
        cv::Mat destination(source.size(), CV_8UC1, cv::Scalar(0));
        ORVLogSobel logSobel;
        logSobel.Compute(source, destination, c.threshold, c.shift);
        for (std::size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(destination.at<std::uint8_t>(0, static_cast<int>(i)), c.codes[i].second)
                << "gradient " << c.codes[i].first << ", threshold " << c.threshold << ", shift " << c.shift;
    }
}

TEST(LogSobelTest, RefusesOtherSourcesAndMisfitDestinationsBeforeWriting) {
    ORVLogSobel logSobel;
    for (int type : {CV_8UC1, CV_16UC1, CV_16SC2, CV_32FC3}) {
        const cv::Mat source(4, 4, type, cv::Scalar::all(0));
        // The destination matches the source's channel count, so the source type is the only
        // reason to refuse.
        cv::Mat destination(4, 4, CV_8UC(CV_MAT_CN(type)), cv::Scalar::all(9));
        try {
            logSobel.Compute(source, destination, 8, 0);
            ADD_FAILURE() << "type " << type << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Expecting a 16S map with 1 or 3 channels and got a different format");
        }
        EXPECT_EQ(cv::countNonZero(destination.reshape(1) != 9), 0);
    }
    const cv::Mat source(4, 4, CV_16SC3, cv::Scalar::all(0));
    cv::Mat small(2, 4, CV_8UC3);
    cv::Mat oneChannel(4, 4, CV_8UC1);
    // A destination that does not fit is refused, not reallocated, and with cv::Exception instead
    // of the std::runtime_error used for a bad source.
    EXPECT_THROW(logSobel.Compute(source, small, 8, 0), cv::Exception);
    EXPECT_THROW(logSobel.Compute(source, oneChannel, 8, 0), cv::Exception);
}

TEST(LogSobelTest, LanePathEqualsThePlainLoopOnFullFrames) {
    cv::RNG rng(7);
    cv::Mat source(960, 1280, CV_16SC3);
    // The range goes past both ends of the table, so the vector loop's clamping is compared too.
    rng.fill(source, cv::RNG::UNIFORM, -1100, 1100);
    ORVLogSobel logSobel;
    cv::Mat destination(source.size(), CV_8UC3);
    // Must run before table() is read below, so that both loops use the table for threshold 127
    // and shift 2.
    logSobel.Compute(source, destination, 127, 2);

    cv::Mat expected(source.size(), CV_8UC3);
    for (int y = 0; y < source.rows; ++y)
        LogSobelRows::mapScalar(source.ptr<std::int16_t>(y), expected.ptr<std::uint8_t>(y), source.cols * 3,
                                logSobel.table().data());
    EXPECT_EQ(cv::norm(destination, expected, cv::NORM_INF), 0);

    // Tails of every length after the 16-element steps.
    for (int count = 1; count <= 40; ++count) {
        const auto* row = source.ptr<std::int16_t>(count);
        // Both buffers hold exactly count bytes, so neither loop may write a full step past the
        // end.
        std::vector<std::uint8_t> lanes(static_cast<std::size_t>(count)), plain(static_cast<std::size_t>(count));
        LogSobelRows::mapVector(row, lanes.data(), count, logSobel.table().data());
        LogSobelRows::mapScalar(row, plain.data(), count, logSobel.table().data());
        EXPECT_EQ(lanes, plain) << count;
    }
}

}  // namespace
}  // namespace ORV_STEREO
