/*
 * Checks depth packing and the inverse-depth conversions against hand-worked values and by round
 * trip. The packing tests look at exact bytes, a whole two-dimensional map and pixels with two
 * bytes exchanged. The inverse-depth test uses near 1 and far 10 and feeds one result back through
 * the opposite function. Inputs outside the valid range are included to pin down the clamping.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Src/Common/Depth/DepthPacking.h"

namespace {

cv::Mat_<float> row(std::initializer_list<float> values) {
    cv::Mat_<float> m(1, static_cast<int>(values.size()));
    int i = 0;
    for (float v : values)
        m(0, i++) = v;
    return m;
}

TEST(DepthPacking, PacksKnownValuesIntoBaseTwoFiftyFiveBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const cv::Mat_<float> values = row({0.0f, -3.0f, nan, 0.5f, 0.9999f, 1.0f, 7.0f});
    const cv::Mat_<cv::Vec4b> packed = BV::packDepthmap(values);
    ASSERT_EQ(packed.size(), values.size());
    for (int i : {0, 1, 2})
        EXPECT_EQ(packed(0, i), cv::Vec4b(0, 0, 0, 0)) << i;
    // 0.5 is 127.5 steps of 1/255; the half carries on into each following byte until the last one
    // rounds up.
    EXPECT_EQ(packed(0, 3), cv::Vec4b(127, 127, 127, 128));
    // 1 and 7 are both cut to 0.9999 before packing, so they must match the bytes at index 4.
    EXPECT_EQ(packed(0, 5), packed(0, 4));
    EXPECT_EQ(packed(0, 6), packed(0, 4));
    EXPECT_NEAR(BV::unpackDepthmap(packed, false)(0, 3), 0.5f, 1e-6f);
    EXPECT_EQ(BV::unpackDepthmap(packed, false)(0, 0), 0.0f);
}

TEST(DepthPacking, RoundTripAcrossTheRangeOnATwoDimensionalMap) {
    cv::Mat_<float> values(7, 11);
    // The running index ends at 6 * 11 + 10 = 76, so the values climb evenly from 0 to 0.9999.
    // Unequal sides would show up a mix-up of rows and columns.
    for (int y = 0; y < values.rows; ++y)
        for (int x = 0; x < values.cols; ++x)
            values(y, x) = 0.9999f * static_cast<float>(y * values.cols + x) / 76.0f;
    const cv::Mat_<float> back = BV::unpackDepthmap(BV::packDepthmap(values), false);
    ASSERT_EQ(back.size(), values.size());
    for (int y = 0; y < values.rows; ++y)
        for (int x = 0; x < values.cols; ++x)
            EXPECT_NEAR(back(y, x), values(y, x), 1e-6f) << y << "," << x;
}

TEST(DepthPacking, SwapReadsPixelsWithFirstAndThirdBytesExchanged) {
    const cv::Mat_<cv::Vec4b> packed = BV::packDepthmap(row({0.123456f, 0.9f}));
    cv::Mat_<cv::Vec4b> swapped = packed.clone();
    for (auto& p : swapped)
        std::swap(p[0], p[2]);
    const cv::Mat_<float> plain = BV::unpackDepthmap(packed, false);
    const cv::Mat_<float> fromSwapped = BV::unpackDepthmap(swapped, true);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(fromSwapped(0, i), plain(0, i), 1e-7f);
    EXPECT_NEAR(plain(0, 0), 0.123456f, 1e-6f);

    // Saturated bytes read as at most 1.
    cv::Mat_<cv::Vec4b> full(1, 1, cv::Vec4b(255, 255, 255, 255));
    EXPECT_EQ(BV::unpackDepthmap(full, false)(0, 0), 1.0f);
}

TEST(DepthPacking, InverseDepthBetweenNearAndFar) {
    const cv::Mat_<float> inverse = BV::depthToInverseDepth(row({1.0f, 10.0f, 0.5f, 20.0f, 2.0f}), 1.0f, 10.0f);
    // Distances 0.5 and 20 lie outside near and far and clamp to 1 and 0. For 2 the result is (1/2
    // - 1/10) / (1 - 1/10) = 0.444.
    const float expected[] = {1.0f, 0.0f, 1.0f, 0.0f, (0.5f - 0.1f) / 0.9f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(inverse(0, i), expected[i], 1e-6f) << i;

    // The third input is the result for distance 2 above and must lead back to 2. The clamped
    // distances are left out, as clamping loses them.
    const cv::Mat_<float> depth = BV::inverseDepthToDepth(row({1.0f, 0.0f, inverse(0, 4)}), 1.0f, 10.0f);
    EXPECT_NEAR(depth(0, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(depth(0, 1), 10.0f, 1e-5f);
    EXPECT_NEAR(depth(0, 2), 2.0f, 1e-5f);
}

}  // namespace
