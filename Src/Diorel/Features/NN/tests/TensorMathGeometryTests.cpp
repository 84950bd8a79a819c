/*
 * Exercises the point and contour helpers of TensorMathJS straight from C++, on flat buffers
 * described by a shape of width, height and depth. Points lie one per row, so the shape {2, 4, 1}
 * means four 2D points. Array results go to buffers the caller owns, and some calls may use the
 * input as the output. Small inputs give answers that can be worked out by hand; wrong shapes and
 * short buffers are checked by the text of the exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Features/NN/Common/TensorMathJS.h"
#include "Src/Diorel/Core/Rect.h"

using BV::Diorel::Features::NN::Common::TensorMathJS;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// An empty string means that nothing was thrown. Exceptions of other types are not caught here and
// fail the test.
template <typename F>
std::string failure(F&& call) {
    try {
        call();
    } catch (const BV::Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(TensorMathGeometry, PolarSortOrdersByDecreasingAngle) {
    std::vector<float> points = {1, 0, 0, 1, -1, 0, 0, -1};
    // Angles count from 0 to 360 degrees, not from -180 to 180: (0, -1) is at 270 and comes first,
    // then 180, 90 and 0.
    TensorMathJS::polarSort2d(points, {2, 4, 1}, {0, 0});
    EXPECT_EQ(points, (std::vector<float>{0, -1, -1, 0, 0, 1, 1, 0}));
    // Around another centre, with a tail past the shape left alone.
    std::vector<float> moved = {3, 2, 2, 3, 1, 2, 2, 1, 99, 99};
    TensorMathJS::polarSort2d(moved, {2, 4, 1}, {2, 2});
    EXPECT_EQ(moved, (std::vector<float>{2, 1, 1, 2, 2, 3, 3, 2, 99, 99}));
    // Twelve floats do fit the shape 3 * 4 * 1, so the row width is the only thing to refuse.
    std::vector<float> twelve(12);
    EXPECT_EQ(failure([&] {
                  TensorMathJS::polarSort2d(twelve, {3, 4, 1}, {0, 0});
              }),
              "Invalid shape. Expected shape 2 * H * 1. But 3 * 4 * 1 found.");
}

TEST(TensorMathGeometry, SmoothPointsBlendsRowsDownward) {
    const std::vector<float> rows = {0, 2, 4};
    std::vector<float> out(3);
    // Each row is weight times the previous result plus the rest times the row itself: 0.5 * 0 +
    // 0.5 * 2 = 1, then 0.5 * 1 + 0.5 * 4 = 2.5. The first row is kept as it is.
    TensorMathJS::smoothPoints(rows, {1, 3, 1}, 0.5f, out);
    EXPECT_EQ(out, (std::vector<float>{0, 1, 2.5f}));
    std::vector<float> inPlace = rows;
    TensorMathJS::smoothPoints(inPlace, {1, 3, 1}, 0.5f, inPlace);
    EXPECT_EQ(inPlace, out);
    // Out of range: logged, still computed.
    TensorMathJS::smoothPoints(rows, {1, 3, 1}, 1.5f, out);
    // The same formula with 1.5 and -0.5: the second row is 0 - 1 = -1, the third -1.5 - 2 = -3.5.
    EXPECT_EQ(out, (std::vector<float>{0, -1, -3.5f}));
    std::vector<float> small(2);
    EXPECT_EQ(failure([&] {
                  TensorMathJS::smoothPoints(rows, {1, 3, 1}, 0.5f, small);
              }),
              "Output size = 3, buffer size = 2. The output buffer is not large enough to fit the shape.");
}

TEST(TensorMathGeometry, ContoursFindBorderPixelsInScanOrder) {
    // A contour pixel needs at least one neighbour below the threshold. In a field of ones with
    // threshold 1 there is none.
    std::vector<float> ones(25, 1.0f);
    std::vector<float> out(50, -1.0f);
    EXPECT_EQ(TensorMathJS::getContour(ones, {5, 5, 1}, 1, 1, 8, out), 0);

    // A single 1 at row 2, column 3 of a 6 x 5 field: its window holds three neighbours below.
    std::vector<float> dot(30, 0.0f);
    // The width is 6, so row 2, column 3 is element 15.
    dot[2 * 6 + 3] = 1.0f;
    // With radius 1 the window runs from one before the pixel to the pixel itself, a 2 x 2 block.
    // The fifth argument is the largest number of low neighbours allowed, so 3 accepts the pixel
    // and 2 rejects it. The result is written as row, then column.
    EXPECT_EQ(TensorMathJS::getContour(dot, {6, 5, 1}, 1, 1, 3, out), 1);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 3.0f);
    EXPECT_EQ(out[2], -1.0f);
    EXPECT_EQ(TensorMathJS::getContour(dot, {6, 5, 1}, 1, 1, 2, out), 0);

    // A 3 x 3 square in a 7 x 7 field with radius 2: pixels see up to two rows and
    // columns before them but one after; a full output stops the scan.
    std::vector<float> square(49, 0.0f);
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x)
            square[y * 7 + x] = 5.0f;
    // NaN compares false both ways: it is no contour pixel itself, and it does not count as a low
    // neighbour of the pixel at (2, 2), whose window reaches it.
    square[0] = NaN;
    out.assign(50, -1.0f);
    const int found = TensorMathJS::getContour(square, {7, 7, 1}, 5, 2, 100, out);
    std::vector<float> expected;
    for (int y = 2; y < 5; ++y)
        for (int x = 2; x < 5; ++x) {
            // Counts the low neighbours the slow way. For (2, 2) the window is rows 0 to 3 by
            // columns 0 to 3: 16 cells less 4 of the square and the NaN leave 11.
            int below = 0;
            for (int i = std::max(0, y - 2); i < std::min(7, y + 2); ++i)
                for (int k = std::max(0, x - 2); k < std::min(7, x + 2); ++k)
                    below += (i != y || k != x) && square[i * 7 + k] < 5.0f;
            // A 4 x 4 window never fits inside the 3 x 3 square, so all nine pixels pass, the
            // centre included.
            if (below >= 1)
                expected.insert(expected.end(), {float(y), float(x)});
        }
    ASSERT_EQ(found, int(expected.size() / 2));
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + found * 2), expected);
    // Five floats hold two whole pairs. The fifth must keep its marker, as half a pair is not
    // written.
    std::vector<float> two(5, -1.0f);
    EXPECT_EQ(TensorMathJS::getContour(square, {7, 7, 1}, 5, 2, 100, two), 2);
    EXPECT_EQ(std::vector<float>(two.begin(), two.begin() + 4),
              std::vector<float>(expected.begin(), expected.begin() + 4));
    EXPECT_EQ(two[4], -1.0f);
    // One float has no room for a pair, so even the dot found above is not reported.
    std::vector<float> one(1, -1.0f);
    EXPECT_EQ(TensorMathJS::getContour(dot, {6, 5, 1}, 1, 1, 3, one), 0);
}

TEST(TensorMathGeometry, RotatePointsAppliesTheTransposedRotation) {
    const std::vector<float> points = {1, 0, 0, 0.5f, -2, 3};
    std::vector<float> out(6);
    TensorMathJS::rotatePoints3d(points, {3, 2, 1}, glm::quat(1, 0, 0, 0), out);
    EXPECT_EQ(out, points);
    const glm::quat quarter = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    // Each output coordinate may depend on all three inputs of its row, so working in place needs
    // the whole row read before it is overwritten.
    std::vector<float> inPlace = points;
    TensorMathJS::rotatePoints3d(inPlace, {3, 2, 1}, quarter, inPlace);
    // For a unit quaternion: the rotation by its inverse.
    for (int i = 0; i < 2; ++i) {
        const glm::vec3 expected =
            glm::inverse(quarter) * glm::vec3(points[3 * i], points[3 * i + 1], points[3 * i + 2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(inPlace[3 * i + k], expected[k], 1e-6);
    }
    // The point (1, 0, 0) lands on (0, -1, 0), where the forward quarter turn would give (0, 1,
    // 0).
    EXPECT_NEAR(inPlace[1], -1.0f, 1e-6);
    std::vector<float> small(5);
    EXPECT_EQ(failure([&] {
                  TensorMathJS::rotatePoints3d(points, {3, 2, 1}, quarter, small);
              }),
              "Output size = 6, buffer size = 5. The output buffer is not large enough to fit the shape.");
}

TEST(TensorMathGeometry, RectanglesDistancesAndLengths) {
    const BV::Diorel::Rect rect(-1, -2, 3, 4);  // left, bottom, right, top
    // The first two points are opposite corners and count as inside, so the edges belong to the
    // rectangle. The next is inside, two miss by 0.01, and NaN fails the comparisons.
    const std::vector<float> points = {-1, -2, 3, 4, 0, 0, 3.01f, 0, 0, -2.01f, NaN, 0};
    // Filled with 9, which is neither answer, so a flag that was not written would show.
    std::vector<std::uint8_t> inside(6, 9);
    TensorMathJS::isInRectangle(points, {2, 6, 1}, rect, inside);
    EXPECT_EQ(inside, (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 0}));

    const std::vector<float> a = {0, 0, 10, 10}, b = {3, 4, 10, 12, 1, 0};
    std::vector<float> nearest(2);
    // From (0, 0) the three distances are 5, about 15.6 and 1; from (10, 10) the nearest is (10,
    // 12), 2 away.
    TensorMathJS::findMinDistancesBetween(a, {2, 2, 1}, b, {2, 3, 1}, nearest);
    EXPECT_EQ(nearest, (std::vector<float>{1, 2}));
    // With no points to compare against, each distance keeps its starting value, the largest
    // float.
    TensorMathJS::findMinDistancesBetween(a, {2, 2, 1}, b, {2, 0, 1}, nearest);
    EXPECT_EQ(nearest, std::vector<float>(2, std::numeric_limits<float>::max()));
    EXPECT_EQ(failure([&] {
                  TensorMathJS::findMinDistancesBetween(a, {2, 2, 1}, b, {3, 2, 1}, nearest);
              }),
              "Invalid shape. Expected shape 2 * H * 1. But 3 * 2 * 1 found.");

    const std::vector<float> rows = {3, 4, 0, 1, 2, 2, 0, 0, 0};
    std::vector<float> lengths(3);
    TensorMathJS::getVectorsLength(rows, {3, 3, 1}, lengths);
    EXPECT_EQ(lengths, (std::vector<float>{5, 3, 0}));

    const std::vector<float> pair = {0, 0, 3, 4};
    EXPECT_EQ(TensorMathJS::maxDistanceBetweenPoints(pair, {2, 2, 1}), 5.0f);
    // A single point has no partner, so the distance is 0.
    EXPECT_EQ(TensorMathJS::maxDistanceBetweenPoints(pair, {2, 1, 1}), 0.0f);
    // The pairs without NaN are the square root of 2, 5 and the square root of 29, about 5.39. The
    // NaN point must not spoil that maximum.
    const std::vector<float> three = {0, 0, 1, 1, -2, 5, NaN, 0};
    EXPECT_FLOAT_EQ(TensorMathJS::maxDistanceBetweenPoints(three, {2, 4, 1}), std::sqrt(29.0f));
}

TEST(TensorMathGeometry, GrayscaleReadRefusesColourShapesBeforeRendering) {
    // The texture is null in both calls, so the shape has to be checked before the texture is
    // touched. The 48 bytes would hold 4 * 4 * 3, so only the depth is at fault.
    std::vector<std::uint8_t> bytes(4 * 4 * 3);
    EXPECT_EQ(failure([&] {
                  TensorMathJS::textureToGrayscale(nullptr, bytes, {4, 4, 3});
              }),
              "Invalid shape. Expected shape W * H * 1. But 4 * 4 * 3 found.");
    // 7 * 7 needs 49 bytes, one more than the buffer has.
    EXPECT_EQ(failure([&] {
                  TensorMathJS::textureToGrayscale(nullptr, bytes, {7, 7, 1});
              }),
              "Invalid shape 7 * 7 * 1 < 48");
}
