#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>

#include "src/PellinCV/Depth/ORVAlignmentModel.h"

namespace ORV_STEREO {
namespace {

cv::Mat identityMap(int rows, int cols) {
    cv::Mat map(rows, cols, CV_32FC2);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
            map.at<cv::Vec2f>(y, x) = cv::Vec2f(static_cast<float>(x), static_cast<float>(y));
    return map;
}

cv::Mat randomImage(int rows, int cols) {
    cv::Mat image(rows, cols, CV_8UC3);
    cv::randu(image, 0, 256);
    return image;
}

ORVAlignmentModel polynomialModel() {
    ORVAlignmentModel model;
    model.usePolynomial = true;
    return model;
}

TEST(DirectRectificationTest, IdentityMapsReproduceTheSource) {
    const cv::Mat source = randomImage(21, 33);
    const cv::Mat map = identityMap(21, 33);
    for (const ORVAlignmentModel& model : {ORVAlignmentModel(), polynomialModel()}) {
        for (bool nearest : {true, false}) {
            cv::Mat out;
            model.ComputeDirectRectification(map, source, out, 32, 20, cv::Matx33f::eye(), nearest, true);
            ASSERT_EQ(out.size(), cv::Size(32, 20));
            EXPECT_EQ(cv::norm(out, source(cv::Rect(0, 0, 32, 20)), cv::NORM_INF), 0.0)
                << nearest << model.usePolynomial;
        }
    }
}

TEST(DirectRectificationTest, RowPolynomialOfTheSideCorrectsTheSampledRow) {
    const cv::Mat source = randomImage(40, 40);
    const cv::Mat map = identityMap(30, 31);
    ORVAlignmentModel model = polynomialModel();
    float* left = model.polyCoeffs[2];
    left[9] = 1e-3f;   // x^2
    left[10] = 2e-3f;  // x y
    left[12] = 0.05f;  // x
    left[14] = 0.3f;
    // The same rows through a map that holds the corrected rows.
    cv::Mat corrected = map.clone();
    for (auto it = corrected.begin<cv::Vec2f>(); it != corrected.end<cv::Vec2f>(); ++it)
        (*it)[1] = ORVAlignmentModel::evalPoly(left, cv::Point2f((*it)[0], (*it)[1]));
    for (const bool isLeft : {true, false}) {
        cv::Mat out, expected;
        model.ComputeDirectRectification(map, source, out, 29, 27, cv::Matx33f::eye(), false, isLeft);
        ORVAlignmentModel().ComputeDirectRectification(isLeft ? corrected : map, source, expected, 29, 27,
                                                       cv::Matx33f::eye(), false, true);
        EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), 1.0) << isLeft;
    }
}

TEST(DirectRectificationTest, SamplingPositionsAndWeights) {
    ORVAlignmentModel model;
    // Linear: column 10.25 between bytes 0 and 255 gives (255 * 16) >> 6.
    cv::Mat source(4, 16, CV_8UC3, cv::Scalar::all(0));
    source.colRange(11, 16).setTo(cv::Scalar::all(255));
    cv::Mat map(4, 4, CV_32FC2, cv::Scalar(10.25f, 1.0f));
    cv::Mat out;
    model.ComputeDirectRectification(map, source, out, 2, 2, cv::Matx33f::eye(), false, true);
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(63, 63, 63));
    // Nearest: (2.5, 3.5) takes column 2, row 4 (ties to even).
    cv::Mat grid(6, 6, CV_8UC3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            grid.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x), static_cast<uchar>(y), 0);
    map.setTo(cv::Scalar(2.5f, 3.5f));
    model.ComputeDirectRectification(map, grid, out, 2, 2, cv::Matx33f::eye(), true, true);
    EXPECT_EQ(out.at<cv::Vec3b>(1, 1), cv::Vec3b(2, 4, 0));
    // Positions beyond the map and the source are clamped to their edges.
    const cv::Matx33f far(1, 0, 1e7f, 0, 1, -1e7f, 0, 0, 1);
    model.ComputeDirectRectification(identityMap(6, 6), grid, out, 3, 3, far, false, true);
    EXPECT_EQ(out.at<cv::Vec3b>(2, 2), cv::Vec3b(5, 0, 0));
    map.setTo(cv::Scalar(NAN, -5.0f));
    model.ComputeDirectRectification(map, grid, out, 3, 3, cv::Matx33f::eye(), true, true);
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));
}

TEST(DirectRectificationTest, DestinationKeepsItsSlackAndIsReused) {
    ORVAlignmentModel model;
    const cv::Mat source = randomImage(50, 660);
    const cv::Mat map = identityMap(50, 660);
    cv::Mat out;
    model.ComputeDirectRectification(map, source, out, 641, 49, cv::Matx33f::eye(), false, true);
    EXPECT_EQ(out.cols, 641);
    EXPECT_EQ(out.step[0], static_cast<std::size_t>(641 + 16) * 3);
    const uchar* first = out.data;
    model.ComputeDirectRectification(map, source, out, 641, 49, cv::Matx33f::eye(), true, true);
    EXPECT_EQ(out.data, first);
    EXPECT_EQ(cv::norm(out, source(cv::Rect(0, 0, 641, 49)), cv::NORM_INF), 0.0);

    // A caller's view with room to spare is used as it is, and nothing
    // beyond its columns is written.
    cv::Mat parent(49, 641 + 16, CV_8UC3, cv::Scalar(7, 7, 7));
    cv::Mat view = parent(cv::Rect(0, 0, 641, 49));
    model.ComputeDirectRectification(map, source, view, 641, 49, cv::Matx33f::eye(), false, true);
    EXPECT_EQ(view.data, parent.data);
    EXPECT_EQ(cv::norm(parent.colRange(641, 657), cv::Mat(49, 16, CV_8UC3, cv::Scalar(7, 7, 7)), cv::NORM_INF), 0.0);
    // A destination without the slack is re-cut into a buffer of its own.
    cv::Mat tight(49, 641, CV_8UC3, cv::Scalar(1, 1, 1));
    const cv::Mat kept = tight;
    model.ComputeDirectRectification(map, source, tight, 641, 49, cv::Matx33f::eye(), false, true);
    EXPECT_NE(tight.data, kept.data);
    EXPECT_EQ(cv::norm(kept, cv::Mat(49, 641, CV_8UC3, cv::Scalar(1, 1, 1)), cv::NORM_INF), 0.0);
}

TEST(DirectRectificationTest, MatchesRemapThroughTheComposedMap) {
    const cv::Mat source = cv::imread("/usr/share/doc/opencv-doc/examples/data/aloeL.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(source.empty()) << "opencv-doc's aloeL.jpg is needed";
    const int width = source.cols - 40;
    const int height = source.rows - 40;
    // A gentle warp that stays inside the map, and a map that stays inside the image.
    const cv::Matx33f h(0.98f, 0.02f, 6.3f, -0.015f, 0.99f, 25.1f, 0.0f, 0.00001f, 1.0f);
    cv::Mat lut(source.rows, source.cols, CV_32FC2);
    for (int y = 0; y < lut.rows; ++y)
        for (int x = 0; x < lut.cols; ++x)
            lut.at<cv::Vec2f>(y, x) = cv::Vec2f(0.95f * x + 3.17f + 0.001f * y, 0.97f * y + 2.21f);
    // The composed map, evaluated exactly: lut sampled bilinearly at H (x, y).
    cv::Mat composed(height, width, CV_32FC2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const cv::Vec3d p = cv::Matx33d(h) * cv::Vec3d(x, y, 1.0);
            const double sx = p[0] / p[2], sy = p[1] / p[2];
            const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            const cv::Vec2d a = lut.at<cv::Vec2f>(y0, x0), b = lut.at<cv::Vec2f>(y0, x0 + 1);
            const cv::Vec2d c = lut.at<cv::Vec2f>(y0 + 1, x0), d = lut.at<cv::Vec2f>(y0 + 1, x0 + 1);
            composed.at<cv::Vec2f>(y, x) = (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
        }
    ORVAlignmentModel model;
    cv::Mat nearest, linear, expectedNearest, expectedLinear;
    model.ComputeDirectRectification(lut, source, nearest, width, height, h, true, false);
    model.ComputeDirectRectification(lut, source, linear, width, height, h, false, false);
    cv::remap(source, expectedNearest, composed, cv::noArray(), cv::INTER_NEAREST);
    cv::remap(source, expectedLinear, composed, cv::noArray(), cv::INTER_LINEAR);
    // Nearest agrees except where the two maps' rounding falls on a half; the
    // positions are advanced four columns at a time along a row, so their
    // rounding grows towards its end (about 1e-3 pixel here).
    const cv::Mat mismatch = nearest != expectedNearest;
    cv::Mat differs;
    cv::reduce(mismatch.reshape(1, height * width), differs, 1, cv::REDUCE_MAX);
    EXPECT_LT(cv::countNonZero(differs), width * height / 400);
    // 1/64-pixel weights with two truncating steps against remap's rounded
    // 1/32: a few codes apart on the steepest edges, under one on average
    // (the truncations lean low).
    EXPECT_LE(cv::norm(linear, expectedLinear, cv::NORM_INF), 3.0);
    EXPECT_LT(cv::norm(linear, expectedLinear, cv::NORM_L1) / (3.0 * width * height), 1.0);
}

TEST(AlignmentLUTTest, IdentityCamerasGiveTheIdentityMapWithOrWithoutPolynomial) {
    ORVTransformedCameraModel camera;
    camera.Initialize(20.0f, 15.0f, 50.0f, 40, 30, false);
    for (const ORVAlignmentModel& model : {ORVAlignmentModel(), polynomialModel()}) {
        cv::Mat map(3, 3, CV_8U);
        model.ComputeAlignmentLUT(map, camera, camera, true);
        ASSERT_EQ(map.type(), CV_32FC2);
        ASSERT_EQ(map.size(), cv::Size(40, 30));
        EXPECT_LT(cv::norm(map, identityMap(30, 40), cv::NORM_INF), 1e-4) << model.usePolynomial;
    }
}

TEST(AlignmentLUTTest, DirectAlignedLUTCopiesAndTruncatesAndReflects) {
    const cv::Mat source = identityMap(4, 5);
    cv::Mat copy(4, 5, CV_32FC2);
    ORVAlignmentModel().ComputeDirectAlignedLUT(source, copy, true, cv::Matx33f::eye());
    EXPECT_EQ(cv::norm(copy, source, cv::NORM_INF), 0.0);

    // Column of the one-pixel map after a shift by `offset`, polynomial path.
    const auto columnAt = [&](float offset, int x) {
        cv::Mat out(1, 5, CV_32FC2);
        polynomialModel().ComputeDirectAlignedLUT(source, out, false, cv::Matx33f(1, 0, offset, 0, 1, 0, 0, 0, 1));
        return out.at<cv::Vec2f>(0, x)[0];
    };
    const struct {
        float offset;
        int x;
        float column;
    } cases[] = {
        {-0.5f, 0, -0.5f},  // truncated to 0, weight -0.5 on columns 0 and 1
        {-1.5f, 0, 1.5f},   // -1 reflects to 1
        {0.5f, 4, 3.5f},    // column 5 reflects to 3
        {0.0f, 2, 2.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(columnAt(c.offset, c.x), c.column) << c.offset << " at " << c.x;
}

}  // namespace
}  // namespace ORV_STEREO
