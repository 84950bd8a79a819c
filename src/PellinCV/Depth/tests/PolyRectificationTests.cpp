/*
 * Checks how polynomial records become a rectification map: records are blended per pixel into a
 * two-channel map with a hole mask, and the holes are then inpainted. Hand-made constant records
 * let a blend be worked out on paper, while the last test sends fitted records through
 * polyToRectifiedLUT from end to end. In the masks 0 means a filled pixel and 255 a hole, and a
 * usable map value lies in 0..1. The weight table, the patch radius and the box filter are
 * compared exactly, so the order and width of their arithmetic are part of what is fixed here.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>

#include "src/PellinCV/Depth/ORVBoxFilter.h"
#include "src/PellinCV/Depth/ORVPolyRectification.h"
#include "testing/stereo/PolynomialRecords.h"

using namespace ORV_STEREO;

namespace {

// A record whose polynomial is the constant source position (px, py).
poly_recti_data constantRecord(int cx, int cy, float px, float py, float weight = 1.0f) {
    poly_recti_data record;
    record.weight = weight;
    // Centres are stored as 16-bit integers, so a caller must stay within -32768..32767; the
    // corner case further down uses both ends.
    record.centreX = static_cast<std::int16_t>(cx);
    record.centreY = static_cast<std::int16_t>(cy);
    record.xCoefficients[14] = px;
    record.yCoefficients[14] = py;
    return record;
}

// The two tables hold different constants, and the last inverse entry differs again, so a blend's
// weight sum reveals which table and which entry was read.
ORV_CalibData flatCalibration() {
    ORV_CalibData calibration;
    calibration.rectifiedWeights.fill(1.0f);
    calibration.inverseWeights.fill(0.5f);
    calibration.inverseWeights[1023] = 0.25f;
    calibration.minWeightSum = 0.1f;
    return calibration;
}

// The same `parts` sets the range and the body's own split, and the two must agree for the bands
// to cover the rectangle. parallel_for_ returns after the bands are done, so passing the
// calibration by address is fine for a local object.
void extract(cv::Mat& map, cv::Mat& mask, const ORV_CalibData& calibration, const std::vector<poly_recti_data>& list,
             float r2, cv::Rect rect, bool inverse, int parts = 3) {
    cv::parallel_for_(cv::Range(0, parts),
                      ExtractPolynomsInParallel(parts, map, mask, &calibration, list, r2, rect, inverse));
}

}  // namespace

TEST(PolyRectificationTest, BlendRadiusTableTailAndRefusedBlends) {
    const ORV_CalibData calibration = flatCalibration();
    // The map starts at 9, so the zero expected at (5, 1) proves that a hole is written as zero
    // and not merely left alone.
    cv::Mat map(10, 10, CV_32FC2, cv::Scalar::all(9)), mask(10, 10, CV_8U, cv::Scalar(255));
    // Centre (0, 0), r^2 = 25: distance^2 25 at (5, 0) and (3, 4) is used, 26 at (5, 1) is not.
    const std::vector<poly_recti_data> one = {constantRecord(0, 0, 0.25f, 0.5f)};
    extract(map, mask, calibration, one, 25.0f, cv::Rect(0, 0, 10, 10), false);
    EXPECT_EQ(mask.at<uchar>(0, 5), 0);
    EXPECT_EQ(mask.at<uchar>(4, 3), 0);
    EXPECT_EQ(map.at<cv::Vec2f>(4, 3), cv::Vec2f(0.25f, 0.5f));
    EXPECT_EQ(mask.at<uchar>(1, 5), 255);
    EXPECT_EQ(map.at<cv::Vec2f>(1, 5), cv::Vec2f(0, 0));

    // Far pixels (t >= 1023) read the last entry of the inverse table.
    cv::Mat far(1, 1, CV_32FC2), farMask(1, 1, CV_8U);
    // The pixel lies 400 from the first centre, and 160000 is inside the 170000 limit, so that
    // record takes part. The second record sits on the pixel with weight 0 and adds nothing to the
    // sum.
    const std::vector<poly_recti_data> distant = {constantRecord(400, 0, 0.5f, 0.5f, 2.0f),
                                                  constantRecord(0, 0, 0.0f, 0.0f, 0.0f)};
    ORV_CalibData tail = calibration;
    tail.minWeightSum = 0.5f;  // 2 * 0.25 just reaches it
    extract(far, farMask, tail, distant, 170000.0f, cv::Rect(0, 0, 1, 1), true, 1);
    EXPECT_EQ(farMask.at<uchar>(0, 0), 0);
    // The sum 2 * 0.25 = 0.5 now falls short. Had an ordinary 0.5 entry been read, the sum would
    // be 1.0 and the pixel would still be filled.
    tail.minWeightSum = 0.6f;
    extract(far, farMask, tail, distant, 170000.0f, cv::Rect(0, 0, 1, 1), true, 1);
    EXPECT_EQ(farMask.at<uchar>(0, 0), 255);

    // Blends outside 0..1 stay holes.
    for (const auto& record : {constantRecord(0, 0, -0.1f, 0.5f), constantRecord(0, 0, 1.5f, 0.5f),
                               constantRecord(0, 0, 0.5f, 1.5f), constantRecord(0, 0, 0.5f, 0.5f, 0.05f)}) {
        // The farthest of the four pixels has distance^2 2, inside the limit of 4, so the holes
        // come from the refusal and not from the radius. The first three records leave 0..1 in x
        // or y; the fourth is in range, but its weight sum 0.05 is below the minimum 0.1.
        cv::Mat m(2, 2, CV_32FC2), k(2, 2, CV_8U);
        extract(m, k, calibration, {record}, 4.0f, cv::Rect(0, 0, 2, 2), false, 1);
        EXPECT_EQ(cv::countNonZero(k == 255), 4);
    }
}

// The weight table and the patch radius are single-precision results.
TEST(PolyRectificationTest, WeightTableAndPatchRadiusInFloat) {
    std::array<float, PolyRectification::WEIGHT_TABLE_SIZE> table{};
    // The weight is a logistic falloff over distance: it is one half at distance 37.5, and 3.3
    // sets how softly it drops.
    ORV_CalibData::fillWeightTable(table, 37.5f, 3.3f);
    int narrowedDiffers = 0;
    for (int i = 0; i < PolyRectification::WEIGHT_TABLE_SIZE; ++i) {
        // Entry i stands for the squared distance i / 0.00639375, so entry 1023 lies at 160000, a
        // distance of 400.
        const float d = std::sqrt(static_cast<float>(i) / 0.00639375f);
        const float expected = 1.0f / (1.0f + std::exp((d - 37.5f) / 3.3f));
        EXPECT_EQ(table[static_cast<std::size_t>(i)], expected) << i;
        // The same formula with the root and the exponential in double, narrowed at the end. If it
        // matched in every entry, the exact comparison above could not detect a switch to double.
        const double wide = 1.0 / (1.0 + std::exp((std::sqrt(i / static_cast<double>(0.00639375f)) - 37.5f) / 3.3f));
        narrowedDiffers += static_cast<float>(wide) != expected;
    }
    EXPECT_GT(narrowedDiffers, 0);  // the table tells the two apart

    // 4097^2 + 1 summed as floats is 16785408; exactly it would be 16785410.
    const std::vector<poly_recti_data> patches = {constantRecord(0, 0, 0, 0), constantRecord(4097, 1, 0, 0)};
    EXPECT_EQ(ORV_CalibData::computeFMxDistSqr(patches), 16785408.0f * 0.0625f);
    // A single record has no second centre to measure against, so the result is 0; measuring from
    // the origin would give 25 / 16 = 1.5625.
    EXPECT_EQ(ORV_CalibData::computeFMxDistSqr({constantRecord(3, 4, 0, 0)}), 0.0f);
    // Opposite corners of the int16 range: 65535^2 is 4294836224 as a float, twice that over sixteen.
    const std::vector<poly_recti_data> corners = {constantRecord(-32768, -32768, 0, 0),
                                                  constantRecord(32767, 32767, 0, 0)};
    // The coordinate difference 65535 does not fit the centres' 16-bit type, and its square
    // exceeds a signed 32-bit integer, so both steps need a wider type.
    EXPECT_EQ(ORV_CalibData::computeFMxDistSqr(corners), 536854528.0f);
}

// The first 1499 records are at least 97 rows from the 4 x 4 map, far beyond radius 2. The value
// at (3, 2) can come from the final record alone, which would be lost if the list were cut at the
// 1024 entries of a weight table.
TEST(PolyRectificationTest, MoreThanATableOfRecords) {
    const ORV_CalibData calibration = flatCalibration();
    std::vector<poly_recti_data> list(1500, constantRecord(0, 100, 0.5f, 0.5f));
    list.back() = constantRecord(3, 2, 0.75f, 0.25f);
    cv::Mat map(4, 4, CV_32FC2), mask(4, 4, CV_8U);
    extract(map, mask, calibration, list, 4.0f, cv::Rect(0, 0, 4, 4), false, 2);
    EXPECT_EQ(map.at<cv::Vec2f>(2, 3), cv::Vec2f(0.75f, 0.25f));
}

TEST(PolyRectificationTest, BandedInpaintingEqualsOneBand) {
    // A smooth ramp map with a disc and scattered pixels missing.
    cv::Mat map(120, 90, CV_32FC2);
    for (int y = 0; y < map.rows; ++y)
        for (int x = 0; x < map.cols; ++x)
            map.at<cv::Vec2f>(y, x) = cv::Vec2f(x / 90.0f, y / 120.0f);
    cv::Mat mask(map.size(), CV_8U, cv::Scalar(0));
    cv::circle(mask, cv::Point(40, 50), 9, cv::Scalar(255), cv::FILLED);
    cv::RNG rng(7);
    // The upper bounds of uniform() are exclusive, so the indices stay inside the map. Repeated
    // positions are possible and harmless.
    for (int i = 0; i < 200; ++i)
        mask.at<uchar>(rng.uniform(0, 120), rng.uniform(0, 90)) = 255;
    // The true values are wiped from the holes, so a filled pixel cannot match the ramp just
    // because it was never touched.
    map.setTo(cv::Scalar::all(0), mask);
    const cv::Rect rect(5, 3, 80, 110);
    cv::Mat single = map.clone();
    // One band over the whole rectangle is the reference that the split runs must reproduce
    // exactly.
    ComputeInpaintParallel(1, single, mask, rect)(cv::Range(0, 1));
    for (const int parts : {2, 5, 8}) {
        cv::Mat banded = map.clone();
        cv::parallel_for_(cv::Range(0, parts), ComputeInpaintParallel(parts, banded, mask, rect));
        // The holes are shorter than the 16 context rows, so every band sees all it needs.
        EXPECT_EQ(cv::norm(banded(rect), single(rect), cv::NORM_INF), 0.0) << parts;
        // The inverted mask selects the known pixels, which inpainting must leave as they were.
        EXPECT_EQ(cv::norm(banded, map, cv::NORM_INF, ~mask), 0.0);
    }
    // Holes inside the rectangle are filled near their true values.
    EXPECT_LT(std::abs(single.at<cv::Vec2f>(50, 40)[0] - 40 / 90.0f), 0.05);
}

TEST(BoxFilterTest, ReflectingBorders) {
    cv::Mat source(9, 7, CV_32F);
    cv::randu(source, 0, 1);
    cv::Mat mine, theirs;
    // BORDER_REFLECT repeats the edge pixel itself, unlike OpenCV's default border, which mirrors
    // around it; the default in the reference call would give other values along the edges.
    ORVBoxFilter(nullptr, source, mine, cv::Size(5, 3));
    cv::blur(source, theirs, cv::Size(5, 3), cv::Point(-1, -1), cv::BORDER_REFLECT);
    EXPECT_EQ(cv::norm(mine, theirs, cv::NORM_INF), 0.0);
    cv::Mat pixel(1, 1, CV_32F, cv::Scalar(3.5));
    ORVBoxFilter(nullptr, pixel, mine, cv::Size(3, 3));
    // Reflection fills the whole 3 x 3 window with the one pixel, so the mean is that pixel.
    EXPECT_EQ(mine.at<float>(0, 0), 3.5f);
}

TEST(PolyRectificationTest, RectifiedMapOfFittedRecordsFollowsTheSourceMapAndFillsTheRing) {
    const cv::Size size(96, 72);
    // A gently curved map onto 0..1 in both axes.
    const StereoTesting::SourceMap source = [&](float x, float y) {
        // At the far corner u = v = 1 gives (0.95, 0.85), so the map stays inside 0..1 and no
        // blend is refused for its range.
        const float u = x / size.width, v = y / size.height;
        return cv::Vec2f(0.1f + 0.8f * u + 0.05f * u * v, 0.1f + 0.7f * v + 0.05f * u * u);
    };
    const auto records = StereoTesting::fitPolynomialRecords(size, 12, 8, source);
    ORV_CalibData calibration;
    ORV_CalibData::fillWeightTable(calibration.rectifiedWeights, 20.0f, 4.0f);
    calibration.minWeightSum = 0.05f;
    // The value -1 cannot come from the source map, so it marks pixels that were never written.
    cv::Mat map(size, CV_32FC2, cv::Scalar::all(-1));
    const cv::Rect crop(20, 16, 56, 40);
    calibration.polyToRectifiedLUT(map, records, crop);
    double worst = 0.0;
    for (int y = crop.y; y < crop.y + crop.height; ++y)
        for (int x = crop.x; x < crop.x + crop.width; ++x)
            worst = std::max(worst,
                             cv::norm(map.at<cv::Vec2f>(y, x) - source(static_cast<float>(x), static_cast<float>(y))));
    EXPECT_LT(worst, 0.01);
    // The ring 10 pixels around the crop is inpainted; beyond it nothing is written.
    // (filled from the crop's edge, so it stays near the corner's value).
    EXPECT_LT(cv::norm(map.at<cv::Vec2f>(crop.y - 5, crop.x - 5) - map.at<cv::Vec2f>(crop.y, crop.x)), 0.02);
    // This pixel is (9, 5), one step diagonally outside the ring, which begins at (10, 6).
    EXPECT_EQ(map.at<cv::Vec2f>(crop.y - 11, crop.x - 11), cv::Vec2f(-1, -1));
}
