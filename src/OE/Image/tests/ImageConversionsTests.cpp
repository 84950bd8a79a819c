/*
 * Checks the colour conversions, rotations, blur, gradients and integral image against three kinds
 * of reference: values worked out by hand, a plain scalar blur written here, and OpenCV. The tests
 * build inputs with makeImage or greyImage, allocate the output at the size the conversion
 * expects, and let the conversion fill it. Where a size or rectangle does not fit,
 * std::invalid_argument is expected instead of a partial result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "ImageTestImages.h"
#include "src/OE/Image/ImageConversions.h"
#include "src/OE/Image/ImageOpenCV.h"

namespace {

using OE::Testing::greyImage;
using OE::Testing::makeImage;

// Widens the four interleaved bytes to int, so that they compare with int lists and print as
// numbers on failure. The caller keeps x and y inside the image.
std::vector<int> pixel(const OE::Image<unsigned char, 4>& image, int x, int y) {
    return std::vector<int>(image.Row(y) + 4 * x, image.Row(y) + 4 * x + 4);
}

TEST(VisionImageConversions, YUVWorkedValues) {
    struct Case {
        std::vector<int> rgb;
        int y, u, v;
    };
    // Greys carry no colour, so U and V stay at their neutral 128, while pure red drives V to the
    // top of the byte range.
    const Case toYUV[] = {
        {{255, 0, 0}, 76, 84, 255}, {{255, 255, 255}, 255, 128, 128}, {{128, 128, 128}, 128, 128, 128}};
    for (const Case& c : toYUV) {
        // The four pixels share one colour, so the single chroma pair does not depend on how the 2
        // x 2 block is sampled.
        const auto rgba = makeImage<unsigned char, 4>(
            2, 2, [&](int, int, int ch) { return static_cast<unsigned char>(ch < 3 ? c.rgb[ch] : 255); });
        // Luma has full size; U and V are interleaved at half width and half height, here one pair
        // for four pixels.
        OE::Image<unsigned char, 1> y(2, 2);
        OE::Image<unsigned char, 2> uv(1, 1);
        OE::RGBAtoYUV(rgba, y, uv);
        EXPECT_EQ(std::vector<int>(y.data, y.data + 4), std::vector<int>(4, c.y));
        EXPECT_EQ(uv.data[0], c.u);
        EXPECT_EQ(uv.data[1], c.v);
    }
    // With U and V at 0, both lie 128 below neutral: red and blue fall below 0 and are clamped,
    // while green rises to 134.
    const std::pair<int, std::vector<int>> toRGBA[] = {{128, {128, 128, 128, 255}}, {0, {0, 134, 0, 255}}};
    for (const auto& [level, expected] : toRGBA) {
        const int value = level;
        const auto y = greyImage(2, 2, [&](int, int) { return value; });
        const auto uv =
            makeImage<unsigned char, 2>(1, 1, [&](int, int, int) { return static_cast<unsigned char>(value); });
        OE::Image<unsigned char, 4> rgba(2, 2);
        OE::YUVtoRGBA(y, uv, rgba);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(pixel(rgba, i % 2, i / 2), expected);
    }
    // One column narrower than the 2 x 2 luma plane, so the conversion has to refuse it.
    OE::Image<unsigned char, 4> small(1, 2);
    EXPECT_THROW(OE::YUVtoRGBA(greyImage(2, 2, [](int, int) { return 0; }), OE::Image<unsigned char, 2>(1, 1), small),
                 std::invalid_argument);
}

TEST(VisionImageConversions, GreyAndRGBA) {
    const auto rgba = makeImage<unsigned char, 4>(3, 1, [](int x, int, int c) {
        const unsigned char values[3][4] = {{255, 0, 0, 1}, {0, 255, 0, 1}, {10, 20, 30, 1}};
        return values[x][c];
    });
    OE::Image<unsigned char, 1> grey(3, 1);
    OE::RGBA8toMono8(rgba, grey);
    // Weighted sums are truncated, not rounded: green gives 0.587 * 255 = 149.685, stored as 149,
    // and the mixed pixel gives 18.15, stored as 18.
    EXPECT_EQ(std::vector<int>(grey.data, grey.data + 3), (std::vector<int>{76, 149, 18}));
    OE::Image<unsigned char, 4> back(3, 1);
    OE::Mono8ToRGBA8(grey, back);
    EXPECT_EQ(pixel(back, 1, 0), (std::vector<int>{149, 149, 149, 255}));
}

TEST(VisionImageConversions, QuarterTurns) {
    // Each pixel encodes its own position, so a misplaced one shows: (2, 1) holds 12 in its colour
    // channels and 112 in alpha.
    const auto source = makeImage<unsigned char, 4>(
        3, 2, [](int x, int y, int c) { return static_cast<unsigned char>(10 * y + x + 100 * (c == 3)); });
    OE::Image<unsigned char, 4> turned(2, 3);
    OE::ImageRotate90(source, turned);
    EXPECT_EQ(pixel(turned, 1, 0), pixel(source, 0, 0));  // top-left goes to the top right
    // The bottom-right pixel lands at the bottom left, which together with the line above fixes
    // the turn as clockwise.
    EXPECT_EQ(pixel(turned, 0, 2), pixel(source, 2, 1));
    OE::Image<unsigned char, 4> back(3, 2);
    // 90 and 270 degrees add up to a full turn, so the source must come back exactly.
    OE::ImageRotate270(turned, back);
    EXPECT_EQ(cv::norm(OE::OpenCVImage(back), OE::OpenCVImage(source), cv::NORM_INF), 0);
    OE::Image<unsigned char, 4> half(3, 2);
    OE::ImageRotate180(source, half);
    EXPECT_EQ(pixel(half, 0, 0), pixel(source, 2, 1));
    // `back` is 3 x 2 like the source, but a quarter turn needs width and height swapped.
    EXPECT_THROW(OE::ImageRotate90(source, back), std::invalid_argument);
}

// The blur as the scalar rule reads: horizontal pass, truncation, vertical pass.
OE::Image<unsigned char, 1> referenceBlur(const OE::Image<unsigned char, 1>& s) {
    // The weights are 1, 4, 6, 4, 1 sixteenths; they sum to exactly 1 in float, so flat areas keep
    // their value.
    const float w[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    std::vector<unsigned char> h(static_cast<std::size_t>(s.width) * s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            float sum = 0;
            // Clamping the index repeats the edge pixel outside the image. The terms are added
            // from left to right, because another order could round differently in float and
            // change the truncated byte.
            for (int k = 0; k < 5; ++k)
                sum = k == 0 ? w[0] * s.Row(y)[std::clamp(x - 2, 0, s.width - 1)]
                             : sum + w[k] * s.Row(y)[std::clamp(x + k - 2, 0, s.width - 1)];
            // Truncating here matters: the vertical pass reads whole bytes, not the fractional
            // sums.
            h[y * s.width + x] = static_cast<unsigned char>(sum);
        }
    OE::Image<unsigned char, 1> out(s.width, s.height);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            float sum = 0;
            for (int k = 0; k < 5; ++k)
                sum = k == 0 ? w[0] * h[std::clamp(y - 2, 0, s.height - 1) * s.width + x]
                             : sum + w[k] * h[std::clamp(y + k - 2, 0, s.height - 1) * s.width + x];
            out.Row(y)[x] = static_cast<unsigned char>(sum);
        }
    return out;
}

TEST(VisionImageConversions, GaussianBlur) {
    auto spot = greyImage(9, 9, [](int x, int y) { return x == 4 && y == 4 ? 255 : 0; });
    OE::Image<unsigned char, 1> blurred(9, 9);
    OE::ImageGaussianBlur(spot, blurred);
    // 255 * 0.375 = 95.625 becomes 95 after the horizontal pass, then 95 * 0.375 = 35.625 becomes
    // 35.
    EXPECT_EQ(blurred.Row(4)[4], 35);
    EXPECT_EQ(blurred.Row(2)[4], 5);  // 95 * 0.0625, truncated
    EXPECT_GT(blurred.Row(3)[4], 0);
    // Three columns from the spot, one beyond the reach of the five-tap kernel.
    EXPECT_EQ(blurred.Row(4)[1], 0);

    auto constant = greyImage(7, 5, [](int, int) { return 201; });
    OE::Image<unsigned char, 1> same(7, 5);
    OE::ImageGaussianBlur(constant, same);
    EXPECT_EQ(cv::countNonZero(OE::OpenCVImage(same) != 201), 0);

    // Vector lanes and per-pixel tails agree on odd and tiny widths.
    for (int width : {1, 2, 3, 5, 6, 7, 17, 33, 101})
        for (int height : {1, 4, 9}) {
            auto ramp = greyImage(width, height, [](int x, int y) { return (x * 37 + y * 91 + x * y * 7) % 256; });
            OE::Image<unsigned char, 1> out(width, height);
            OE::ImageGaussianBlur(ramp, out);
            EXPECT_EQ(cv::norm(OE::OpenCVImage(out), OE::OpenCVImage(referenceBlur(ramp)), cv::NORM_INF), 0)
                << width << "x" << height;
        }
}

TEST(VisionImageConversions, GradientsAndTheirRectangle) {
    auto constant = greyImage(5, 4, [](int, int) { return 100; });
    OE::Image<float, 1> gx(5, 4), gy(5, 4);
    OE::ImageGradient(constant, gx, gy);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // The gradient is right minus left, undivided, with pixels outside the image counted
            // as 0: 100 - 0 at the left edge, 0 - 100 at the right.
            EXPECT_EQ(gx.Row(y)[x], x == 0 ? 100 : x == 4 ? -100 : 0) << x << "," << y;
            EXPECT_EQ(gy.Row(y)[x], y == 0 ? 100 : y == 3 ? -100 : 0) << x << "," << y;
        }

    // Inside the image gx is (x + 1)² - (x - 1)² = 4x and gy is 6. The largest value, 49 + 15 =
    // 64, fits a byte.
    auto ramp = greyImage(8, 6, [](int x, int y) { return x * x + 3 * y; });
    gx = OE::Image<float, 1>(8, 6);
    gy = OE::Image<float, 1>(8, 6);
    OE::ImageGradient(ramp, gx, gy);
    OE::Image<float, 1> rx(3, 2), ry(3, 2);
    OE::ImageGradient(ramp, OE::Rect{2, 3, 3, 2}, rx, ry);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            // The rectangle's output starts at its own origin: rx(0, 0) belongs to image pixel (2,
            // 3) and is 8.
            EXPECT_EQ(rx.Row(i)[j], gx.Row(3 + i)[2 + j]);
            EXPECT_EQ(ry.Row(i)[j], 6.0f);
        }
    // A partial rectangle needs a one-pixel frame around it. The first four touch the left, top,
    // right and bottom edge in turn; the last has a negative width.
    const OE::Rect outside[] = {{0, 1, 3, 2}, {1, 0, 3, 2}, {5, 1, 3, 2}, {1, 4, 3, 2}, {1, 1, -1, 2}};
    for (const OE::Rect& rect : outside)
        EXPECT_THROW(OE::ImageGradient(ramp, rect, rx, ry), std::invalid_argument) << rect;
    OE::Image<float, 1> fullX(8, 6), fullY(8, 6);
    OE::ImageGradient(ramp, OE::Rect{0, 0, 8, 6}, fullX, fullY);  // the whole image takes the border rule
    // Left of column 0 counts as 0 and the right neighbour is 1, hence 1 - 0.
    EXPECT_EQ(fullX.Row(0)[0], 1.0f);
}

TEST(VisionImageConversions, IntegralMatchesOpenCV) {
    auto image = greyImage(37, 23, [](int x, int y) { return (x * 53 + y * 17) % 256; });
    OE::Image<unsigned int, 1> integral(37, 23);
    OE::IntegralImage(image, integral);
    cv::Mat expected;
    // OpenCV puts a row and a column of zeros in front, so its entry (y + 1, x + 1) is the sum up
    // to and including pixel (x, y).
    cv::integral(OE::OpenCVImage(image), expected, CV_32S);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(static_cast<int>(integral.Row(y)[x]), expected.at<int>(y + 1, x + 1)) << x << "," << y;
}

}  // namespace
