/*
 * Exercises the sliding-window minimum and maximum, which store for each element the offset of the
 * winning value in the window that starts there. Here a shape is width, height and depth, with x
 * running fastest, then y, then z. Random tensors are checked by brute force, short lines fix
 * which of several equal values wins, and OpenCV's erosion and dilation serve as an independent
 * reference. Outputs start with a marker value, which shows the entries that a call leaves alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"

using BV::Diorel::Features::NN::Common::TensorMathJS;

namespace {

// Far above any offset in these small tensors, so it cannot be mistaken for a result.
constexpr std::uint32_t UNTOUCHED = 0xdeadbeef;

// Small integers, so that windows hold ties.
std::vector<float> tiedTensor(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    // Both ends are included, which gives five possible values.
    std::uniform_int_distribution<int> value(0, 4);
    std::vector<float> out(n);
    for (float& v : out)
        v = static_cast<float>(value(random));
    return out;
}

struct Box {
    int w, h, d;
    // In a 7 x 6 x 3 box, (2, 1, 1) maps to (1 * 6 + 1) * 7 + 2 = 51.
    int offset(int x, int y, int z) const { return (z * h + y) * w + x; }
};

}  // namespace

TEST(TensorMathSlidingWindow, WindowsMatchBruteForceOnRandomTensors) {
    const Box shape{7, 6, 3};
    // Covers each axis alone, combinations of axes, and windows that span the full width of 7 or
    // the full depth of 3.
    const glm::ivec3 windows[] = {{1, 1, 1}, {3, 1, 1}, {7, 1, 1}, {1, 4, 1}, {1, 1, 2},
                                  {3, 2, 1}, {2, 3, 2}, {1, 2, 3}, {4, 4, 3}};
    std::uint32_t seed = 5;
    for (const bool minimum : {true, false})
        for (const glm::ivec3& window : windows) {
            const std::vector<float> input = tiedTensor(7 * 6 * 3, seed++);
            std::vector<std::uint32_t> out(input.size(), UNTOUCHED);
            if (minimum)
                TensorMathJS::minInSlideWindow(input, {7, 6, 3}, glm::vec3(window), out);
            else
                TensorMathJS::maxInSlideWindow(input, {7, 6, 3}, glm::vec3(window), out);
            // Counts the axes on which the window is longer than 1, since the rule for elements
            // without a full window depends on it. For (1, 1, 1) the count is 0, but then each
            // window fits.
            const int axes = (window.x > 1) + (window.y > 1) + (window.z > 1);
            for (int z = 0; z < shape.d; ++z)
                for (int y = 0; y < shape.h; ++y)
                    for (int x = 0; x < shape.w; ++x) {
                        const std::uint32_t got = out[shape.offset(x, y, z)];
                        // Windows extend forward from their element. With width 7 and window 3, x
                        // = 4 is the last column that fits, as 4 + 3 = 7.
                        const bool inside =
                            x + window.x <= shape.w && y + window.y <= shape.h && z + window.z <= shape.d;
                        if (!inside) {
                            // One axis: the tail keeps the caller's content; several: an offset in the tensor.
                            if (axes == 1)
                                EXPECT_EQ(got, UNTOUCHED);
                            else
                                EXPECT_LT(got, input.size());
                            continue;
                        }
                        float best = input[shape.offset(x, y, z)];
                        for (int k = 0; k < window.z; ++k)
                            for (int j = 0; j < window.y; ++j)
                                for (int i = 0; i < window.x; ++i) {
                                    const float v = input[shape.offset(x + i, y + j, z + k)];
                                    best = minimum ? std::min(best, v) : std::max(best, v);
                                }
                        // Must stop the test on failure, because the offset is used below to index
                        // the input.
                        ASSERT_LT(got, input.size());
                        // Undoes the offset formula: 51 % 7 = 2, 51 / 7 % 6 = 1 and 51 / 42 = 1
                        // give back (2, 1, 1).
                        const int gx = got % shape.w, gy = got / shape.w % shape.h, gz = got / (shape.w * shape.h);
                        EXPECT_TRUE(gx >= x && gx < x + window.x && gy >= y && gy < y + window.y && gz >= z &&
                                    gz < z + window.z)
                            << "winner outside the window";
                        // Compares values rather than offsets, since with ties several offsets in
                        // the window are equally right.
                        EXPECT_EQ(input[got], best) << minimum << " window " << window.x << window.y << window.z
                                                    << " at " << x << "," << y << "," << z;
                    }
        }
}

TEST(TensorMathSlidingWindow, LinesFollowTheBlockTieRules) {
    const std::vector<float> values = {3, 1, 2, 1, 5};
    std::vector<std::uint32_t> out(5, UNTOUCHED);
    TensorMathJS::minInSlideWindow(values, {5, 1, 1}, {2, 1, 1}, out);
    // The pairs are (3,1), (1,2), (2,1) and (1,5), whose minima lie at offsets 1, 1, 3 and 3. The
    // last element has no full window and keeps the marker.
    EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 1, 3, 3, UNTOUCHED}));

    // A window as long as the line: only its first element, the later of ties.
    const std::vector<float> ties = {2, 0, 3, 0, 1};
    std::vector<std::uint32_t> whole(5, UNTOUCHED);
    TensorMathJS::minInSlideWindow(ties, {5, 1, 1}, {5, 1, 1}, whole);
    EXPECT_EQ(whole, (std::vector<std::uint32_t>{3, UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED}));

    // Equal values: the first block's backward best keeps the later position, a forward best
    // the earliest, and across two blocks the later block wins.
    const std::vector<float> flat(6, 1.0f);
    std::vector<std::uint32_t> line(6, UNTOUCHED);
    TensorMathJS::maxInSlideWindow(flat, {6, 1, 1}, {3, 1, 1}, line);
    // The blocks are 0 to 2 and 3 to 5. Start 0 covers the first block and gives its last offset,
    // 2. Starts 1 and 2 reach into the second block, whose 3 wins the tie. Start 3 covers the
    // second block, whose forward best is its first offset, 3.
    EXPECT_EQ(line, (std::vector<std::uint32_t>{2, 3, 3, 3, UNTOUCHED, UNTOUCHED}));

    // Window (1, 1, 1): every element its own offset.
    std::vector<std::uint32_t> own(5, UNTOUCHED);
    TensorMathJS::maxInSlideWindow(values, {5, 1, 1}, {1, 1, 1}, own);
    EXPECT_EQ(own, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(TensorMathSlidingWindow, RefusesOrSkipsWindowsThatCannotFit) {
    const std::vector<float> values = {3, 1, 2, 1, 5};
    std::vector<std::uint32_t> out(5, UNTOUCHED);
    auto failure = [&](const glm::vec3& shape, const glm::vec3& window, std::vector<std::uint32_t>& output) {
        try {
            TensorMathJS::minInSlideWindow(values, shape, window, output);
        } catch (const BV::Exception& e) {
            // Both returns must have the type std::string, otherwise the lambda's return type
            // could not be deduced.
            return std::string(e.what());
        }
        return std::string();
    };
    // A window longer than the line is no error: the call returns normally and writes nothing. A
    // size below 1 on any axis is refused, even when the other sizes would fit.
    EXPECT_EQ(failure({5, 1, 1}, {6, 1, 1}, out), "");
    EXPECT_EQ(out, std::vector<std::uint32_t>(5, UNTOUCHED));
    EXPECT_EQ(failure({5, 1, 1}, {0, 1, 1}, out), "Window size must be at least 1");
    EXPECT_EQ(failure({5, 1, 1}, {2, 1, -1}, out), "Window size must be at least 1");
    EXPECT_EQ(failure({6, 1, 1}, {2, 1, 1}, out), "Invalid shape 6 * 1 * 1 < 5");
    std::vector<std::uint32_t> small(4);
    EXPECT_EQ(failure({5, 1, 1}, {2, 1, 1}, small),
              "Output size = 5, buffer size = 4. The output buffer is not large enough to fit the shape.");
    // None of the refused calls that were given this buffer wrote to it.
    EXPECT_EQ(out, std::vector<std::uint32_t>(5, UNTOUCHED));
}

TEST(TensorMathSlidingWindow, ValuesMatchErosionAndDilation) {
    std::mt19937 random(9);
    // OpenCV takes rows before columns, so this image is 50 wide and 40 high, the {50, 40, 1}
    // passed below. The kernel of 5 rows and 4 columns likewise matches the window {4, 5, 1}.
    cv::Mat image(40, 50, CV_32F);
    cv::randu(image, -10.0f, 10.0f);
    const cv::Mat kernel = cv::Mat::ones(5, 4, CV_8U);
    cv::Mat eroded, dilated;
    // Anchor (0, 0) makes the kernel start at its pixel and reach right and down, as the sliding
    // window does. The default anchor is the kernel's centre and would shift the results.
    cv::erode(image, eroded, kernel, cv::Point(0, 0), 1, cv::BORDER_REPLICATE);
    cv::dilate(image, dilated, kernel, cv::Point(0, 0), 1, cv::BORDER_REPLICATE);
    // A flat view needs rows without gaps, which a matrix allocated by this constructor has.
    const BV::Span<const float> values(image.ptr<float>(), image.total());
    std::vector<std::uint32_t> minima(image.total()), maxima(image.total());
    TensorMathJS::minInSlideWindow(values, {50, 40, 1}, {4, 5, 1}, minima);
    TensorMathJS::maxInSlideWindow(values, {50, 40, 1}, {4, 5, 1}, maxima);
    // Only windows that lie wholly inside are compared, so the border mode has no influence.
    for (int y = 0; y + 5 <= 40; ++y)
        for (int x = 0; x + 4 <= 50; ++x) {
            ASSERT_EQ(values[minima[y * 50 + x]], eroded.at<float>(y, x)) << x << "," << y;
            ASSERT_EQ(values[maxima[y * 50 + x]], dilated.at<float>(y, x)) << x << "," << y;
        }
}
