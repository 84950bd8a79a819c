#include "platform/accel/Accelerate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(AccelerateTest, SubtrahendAndDivisorComeFirstAndStridesAreHonoured) {
    const float a[] = {10, 20, 30, 40};
    const float b[] = {1, 2, 3, 4};
    float c[4] = {};
    vDSP_vsub(b, 1, a, 1, c, 1, 4);
    EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{9, 18, 27, 36}));
    vDSP_vdiv(b, 1, a, 1, c, 1, 4);
    EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{10, 10, 10, 10}));
    float strided[4] = {0, -1, 0, -1};
    vDSP_vadd(a, 2, b, 2, strided, 2, 2);  // elements 0 and 2 only
    EXPECT_EQ(std::vector<float>(strided, strided + 4), (std::vector<float>{11, -1, 33, -1}));
}

TEST(AccelerateTest, ScalarFormsClipAndTranspose) {
    const float a[] = {-2, 1, 4};
    float c[3] = {};
    const float two = 2.0f;
    const float one = 1.0f;
    vDSP_vsmsa(a, 1, &two, &one, c, 1, 3);
    EXPECT_EQ(std::vector<float>(c, c + 3), (std::vector<float>{-3, 3, 9}));
    vDSP_vsdiv(a, 1, &two, c, 1, 3);
    EXPECT_EQ(std::vector<float>(c, c + 3), (std::vector<float>{-1, 0.5f, 2}));
    const float lo = 0.0f;
    const float hi = 3.0f;
    vDSP_vclip(a, 1, &lo, &hi, c, 1, 3);
    EXPECT_EQ(std::vector<float>(c, c + 3), (std::vector<float>{0, 1, 3}));

    const float m[] = {1, 2, 3, 4, 5, 6};  // 2 x 3
    float t[6] = {};
    vDSP_mtrans(m, 1, t, 1, 3, 2);  // 3 x 2
    EXPECT_EQ(std::vector<float>(t, t + 6), (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

TEST(AccelerateTest, MaximumReportsTheFirstOfTiesAndMinusInfinityWhenEmpty) {
    const float a[] = {1, 7, 3, 7};
    float best = 0;
    vDSP_Length where = 9;
    vDSP_maxvi(a, 1, &best, &where, 4);
    EXPECT_EQ(best, 7);
    EXPECT_EQ(where, 1u);
    vDSP_maxv(a, 1, &best, 0);
    EXPECT_TRUE(std::isinf(best) && best < 0);
}

TEST(AccelerateTest, VForcePowerTakesExponentsBeforeBases) {
    const float exponents[] = {2, 3};
    const float bases[] = {3, 2};
    float z[2] = {};
    const int n = 2;
    vvpowf(z, exponents, bases, &n);
    EXPECT_FLOAT_EQ(z[0], 9.0f);
    EXPECT_FLOAT_EQ(z[1], 8.0f);
}

TEST(AccelerateTest, ImageFiltersCorrelateTheInteriorAndZeroTheBorder) {
    // 4 x 5 image 0..19; the kernel picks the right neighbour once and the
    // pixel below twice, so the interior is x + 1 + 2 (x + 5) = 3x + 11.
    std::vector<float> image(20);
    for (int i = 0; i < 20; ++i)
        image[static_cast<std::size_t>(i)] = static_cast<float>(i);
    const float f3[9] = {0, 0, 0, 0, 0, 1, 0, 2, 0};
    std::vector<float> out(20, -1.0f), general(20, -1.0f);
    vDSP_f3x3(image.data(), 4, 5, f3, out.data());
    vDSP_imgfir(image.data(), 4, 5, f3, general.data(), 3, 3);
    EXPECT_EQ(out, general);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            const bool interior = r >= 1 && r <= 2 && c >= 1 && c <= 3;
            const float x = static_cast<float>(r * 5 + c);
            EXPECT_EQ(out[static_cast<std::size_t>(r * 5 + c)], interior ? 3 * x + 11 : 0.0f) << r << "," << c;
        }
    // A 1 x 3 kernel only zeroes the first and last column.
    const float row[3] = {1, 0, -1};
    vDSP_imgfir(image.data(), 4, 5, row, general.data(), 1, 3);
    EXPECT_EQ(general[0], 0.0f);
    EXPECT_EQ(general[1], -2.0f);
    EXPECT_EQ(general[4], 0.0f);
    // A 1 x 1 kernel has no border: every output is its own pixel scaled, whatever the
    // output held before.
    const float one[1] = {2};
    std::vector<float> scaled(20, 7.0f);
    vDSP_imgfir(image.data(), 4, 5, one, scaled.data(), 1, 1);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(scaled[static_cast<std::size_t>(i)], 2.0f * static_cast<float>(i)) << i;
    float block[4] = {};
    vDSP_mmov(image.data() + 6, block, 2, 2, 5, 2);
    EXPECT_EQ(std::vector<float>(block, block + 4), (std::vector<float>{6, 7, 11, 12}));
}

TEST(AccelerateTest, MinimumIndexMultiplyAddAndSums) {
    const float a[] = {3, 1, 4, 1, 5};
    float v = 0;
    vDSP_Length i = 9;
    vDSP_minvi(a, 1, &v, &i, 5);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(i, 1u);
    vDSP_minvi(a, 2, &v, &i, 3);  // 3, 4, 5: the offset is counted in elements
    EXPECT_EQ(i, 0u);
    float d[2];
    const float b[] = {2, 3}, c[] = {10, 20};
    vDSP_vma(a, 1, b, 1, c, 1, d, 1, 2);
    EXPECT_EQ(std::vector<float>(d, d + 2), (std::vector<float>{16, 23}));
    // Zero strides on the addend and the result, one element: a running sum of the products,
    // element by element in order, starting from what the element held.
    float total = 100;
    vDSP_vma(a, 1, a, 1, &total, 0, &total, 0, 5);
    EXPECT_EQ(total, 152.0f);
    const float big[] = {1e8f, 1, -1e8f};
    float rounded = 0;
    vDSP_vma(big, 1, big, 1, &rounded, 0, &rounded, 0, 3);  // 1e16, + 1 (lost), + 1e16
    EXPECT_EQ(rounded, 2e16f);
    vDSP_vsq(a, 1, d, 1, 2);
    EXPECT_EQ(std::vector<float>(d, d + 2), (std::vector<float>{9, 1}));
    vDSP_sve(a, 1, &v, 5);
    EXPECT_EQ(v, 14.0f);
}
