/*
 * Calibrates a stereo pair from chessboard photographs with OpenCV, writes the resulting
 * rectification maps as a calibration buffer and feeds that buffer to ORVStereo. The tables read
 * back are compared with OpenCV's maps twice: directly, in pixels, and by how well corners line up
 * in rows after rectifying the photographs. The path is one-way, from image pairs to maps, to
 * fitted polynomial records, to tables, so an error in any step shows up in the final numbers.
 */
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVStereo.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/IndexedRecording.h"
#include "testing/stereo/PolynomialRecords.h"

namespace ORV_STEREO {
namespace {

// OpenCV counts inner corners, so 9 x 6 belongs to a board of 10 x 7 squares.
const cv::Size BOARD(9, 6);
const cv::Size VIEW(640, 480);

struct BoardPair {
    cv::Mat left, right;
};

// opencv-doc's chessboard pairs (there is no pair 10).
std::vector<BoardPair> boardPairs() {
    // imread returns an empty image when a file is missing; the test notices that through its size
    // check on the left views before calibrating.
    std::vector<BoardPair> pairs;
    for (const int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14}) {
        char name[16];
        std::snprintf(name, sizeof name, "%02d.jpg", i);
        pairs.push_back({cv::imread(StereoTesting::openCvDocData(std::string("left") + name), cv::IMREAD_GRAYSCALE),
                         cv::imread(StereoTesting::openCvDocData(std::string("right") + name), cv::IMREAD_GRAYSCALE)});
    }
    return pairs;
}

bool corners(const cv::Mat& image, std::vector<cv::Point2f>& found) {
    if (!cv::findChessboardCorners(image, BOARD, found, cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE))
        return false;
    // The detector's corners are refined to fractions of a pixel, as the row gaps measured later
    // are well below one. The window reaches 11 pixels to each side, (-1, -1) means no excluded
    // centre, and a corner stops after 30 rounds or a move under 0.01 pixel.
    cv::cornerSubPix(image, found, cv::Size(11, 11), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 0.01));
    return true;
}

struct Rectification {
    cv::Mat leftMap, rightMap;  // CV_32FC2, rectified pixel -> source pixel
};

Rectification openCvRectification(const std::vector<BoardPair>& pairs) {
    std::vector<std::vector<cv::Point3f>> objects;
    std::vector<std::vector<cv::Point2f>> lefts, rights;
    // The board is laid out in units of one square. The translation therefore comes out in squares
    // too, which does not affect the maps, since they depend on its direction and not its length.
    std::vector<cv::Point3f> board;
    for (int y = 0; y < BOARD.height; ++y)
        for (int x = 0; x < BOARD.width; ++x)
            board.emplace_back(static_cast<float>(x), static_cast<float>(y), 0.0f);
    for (const BoardPair& p : pairs) {
        std::vector<cv::Point2f> l, r;
        // A pair counts only if the whole board is found in both views; this keeps the three lists
        // the same length, with entry i of each belonging to the same pair.
        if (corners(p.left, l) && corners(p.right, r)) {
            objects.push_back(board);
            lefts.push_back(l);
            rights.push_back(r);
        }
    }
    // The stereo calibration is told to start from given intrinsics, so these estimates have to
    // exist before it runs.
    cv::Mat k1 = cv::initCameraMatrix2D(objects, lefts, VIEW, 0), k2 = cv::initCameraMatrix2D(objects, rights, VIEW, 0);
    cv::Mat d1, d2, rotation, translation, e, f;
    cv::stereoCalibrate(objects, lefts, rights, k1, d1, k2, d2, VIEW, rotation, translation, e, f,
                        cv::CALIB_FIX_ASPECT_RATIO | cv::CALIB_ZERO_TANGENT_DIST | cv::CALIB_USE_INTRINSIC_GUESS |
                            cv::CALIB_SAME_FOCAL_LENGTH | cv::CALIB_RATIONAL_MODEL | cv::CALIB_FIX_K3 |
                            cv::CALIB_FIX_K4 | cv::CALIB_FIX_K5,
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-5));
    cv::Mat r1, r2, p1, p2, q;
    // An alpha of 1 keeps all source pixels, so the rectified frame has areas that map outside the
    // photograph. errorOnView leaves those out.
    cv::stereoRectify(k1, d1, k2, d2, VIEW, rotation, translation, r1, r2, p1, p2, q, cv::CALIB_ZERO_DISPARITY, 1.0,
                      VIEW);
    Rectification out;
    // With CV_32FC2 both coordinates go into the first map, and the second output stays empty.
    cv::Mat unused;
    cv::initUndistortRectifyMap(k1, d1, r1, p1, VIEW, CV_32FC2, out.leftMap, unused);
    cv::initUndistortRectifyMap(k2, d2, r2, p2, VIEW, CV_32FC2, out.rightMap, unused);
    return out;
}

// Bilinear sample of a map, its border continued beyond the edge.
cv::Vec2f sampleMap(const cv::Mat& map, float x, float y) {
    // The limit lies slightly below the last column so that x0 + 1 is still inside: with 640
    // columns the largest fx is about 638.999, giving x0 = 638 and a neighbour at 639. Rows work
    // the same way.
    const float fx = std::clamp(x, 0.0f, static_cast<float>(map.cols - 1) - 1e-3f);
    const float fy = std::clamp(y, 0.0f, static_cast<float>(map.rows - 1) - 1e-3f);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    const cv::Vec2f top = map.at<cv::Vec2f>(y0, x0) * (1 - ax) + map.at<cv::Vec2f>(y0, x0 + 1) * ax;
    const cv::Vec2f bottom = map.at<cv::Vec2f>(y0 + 1, x0) * (1 - ax) + map.at<cv::Vec2f>(y0 + 1, x0 + 1) * ax;
    // Linear continuation past the edge keeps the fit smooth at the border.
    const cv::Vec2f inside = top * (1 - ay) + bottom * ay;
    // Both slopes are zero-weighted inside the map, where x equals fx and y equals fy. At x = 650
    // the last column's slope is added about 11 times.
    const cv::Vec2f slopeX = map.at<cv::Vec2f>(y0, x0 + 1) - map.at<cv::Vec2f>(y0, x0);
    const cv::Vec2f slopeY = map.at<cv::Vec2f>(y0 + 1, x0) - map.at<cv::Vec2f>(y0, x0);
    return inside + slopeX * (x - fx) + slopeY * (y - fy);
}

// The rectification written as a calibration buffer: the standard 640 x 480
// grid (one grid pixel per view pixel), records every 24 pixels (a buffer
// holds at most 1024 per table) fitted to the maps,
// normalised to the view.
std::vector<unsigned char> calibrationOf(const Rectification& r) {
    StereoTesting::CalibrationContents c = StereoTesting::standardCalibration();
    // The grid is 16 pixels larger than the view each way, so the fit also asks for points past
    // the map's edge, which sampleMap extends. A spacing of 24 gives roughly 656 / 24 = 27 by 496
    // / 24 = 21 records, well under 1024. Dividing by width - 1 makes pixel 639 equal to 1.
    const auto fitted = [](const cv::Mat& map) {
        return StereoTesting::fitPolynomialRecords(
            cv::Size(VIEW.width + 16, VIEW.height + 16), 24, 24, [&map](float x, float y) {
                const cv::Vec2f s = sampleMap(map, x, y);
                return cv::Vec2f(s[0] / (VIEW.width - 1.0f), s[1] / (VIEW.height - 1.0f));
            });
    };
    // The test asks for the two rectification tables alone, so the inverse entries simply repeat
    // the forward records.
    c.forwardLeft = c.inverseLeft = fitted(r.leftMap);
    c.forwardRight = c.inverseRight = fitted(r.rightMap);
    return StereoTesting::writeCalibrationBuffer(c);
}

cv::Mat tableOf(ORVStereo& stereo, FrameType which) {
    void* data = nullptr;
    std::int32_t w = 0, h = 0, step = 0, type = 0;
    if (!stereo.GetFrame(which, data, w, h, step, type) || type != CV_32FC2)
        return {};
    // The header wraps memory that belongs to the stereo object, so it is cloned; the test
    // compares the tables after Release. A failed or differently typed frame returns an empty
    // matrix, which the size checks catch.
    return cv::Mat(h, w, CV_32FC2, data, static_cast<size_t>(step)).clone();
}

struct TableError {
    double p99 = 0.0, worst = 0.0;  // px
};

// Distances between the table and the map where the map lands on the view
// (the rest of the rectified frame shows no picture): the 99th percentile
// and the largest (the last rows, fitted beyond the map's edge, are coarser).
TableError errorOnView(const cv::Mat& table, const cv::Mat& map) {
    std::vector<double> errors;
    for (int y = 0; y < map.rows; ++y)
        for (int x = 0; x < map.cols; ++x) {
            const cv::Vec2f m = map.at<cv::Vec2f>(y, x);
            if (m[0] >= 0.0f && m[1] >= 0.0f && m[0] <= VIEW.width - 1.0f && m[1] <= VIEW.height - 1.0f)
                errors.push_back(cv::norm(table.at<cv::Vec2f>(y, x) - m));
        }
    // If no map entry lands on the view there is nothing to compare, and the huge values make the
    // limits fail instead of passing on an empty list.
    if (errors.empty())
        return {1e9, 1e9};
    std::sort(errors.begin(), errors.end());
    // For 1000 errors the index is 990; for any non-empty list it stays below the size.
    return {errors[errors.size() * 99 / 100], errors.back()};
}

// Mean |y_left - y_right| of the corners found in both rectified views.
double meanRowGap(const std::vector<BoardPair>& pairs, const cv::Mat& leftMap, const cv::Mat& rightMap, int& boards) {
    double sum = 0.0;
    int n = 0;
    boards = 0;
    for (const BoardPair& p : pairs) {
        cv::Mat l, r;
        cv::remap(p.left, l, leftMap, cv::noArray(), cv::INTER_LINEAR);
        cv::remap(p.right, r, rightMap, cv::noArray(), cv::INTER_LINEAR);
        std::vector<cv::Point2f> cl, cr;
        // Boards not found in both rectified views are skipped and not counted. Corners are then
        // paired by index, relying on the detector listing them in the same order in both views.
        if (!corners(l, cl) || !corners(r, cr))
            continue;
        ++boards;
        for (size_t i = 0; i < cl.size(); ++i, ++n)
            sum += std::fabs(cl[i].y - cr[i].y);
    }
    return n > 0 ? sum / n : 1e9;
}

// Mode 6000 on a calibration made from opencv-doc's chessboard pairs: its
// tables follow OpenCV's own rectification maps, and the views it rectifies
// line the boards' corners up as well as OpenCV's do.
TEST(ChessboardLUTTest, TablesFollowOpenCvRectification) {
    const std::vector<BoardPair> pairs = boardPairs();
    for (const BoardPair& p : pairs)
        ASSERT_EQ(p.left.size(), VIEW);
    const Rectification opencv = openCvRectification(pairs);
    const std::vector<unsigned char> bytes = calibrationOf(opencv);

    ORVStereo stereo;
    ASSERT_TRUE(stereo.Initialize(false, LUTReader, "device", "video", false, "", false, false, "", "", "", "",
                                  bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr, 0, -1, SkyDnnEnet));
    ASSERT_TRUE(stereo.ProcessFrame(-1));
    const cv::Mat left = tableOf(stereo, LeftRectificationLUT), right = tableOf(stereo, RightRectificationLUT);
    ASSERT_EQ(left.size(), VIEW);
    ASSERT_EQ(right.size(), VIEW);
    // Everything needed from the object has been cloned by now, so it can be released before the
    // comparisons.
    stereo.Release();

    const TableError leftError = errorOnView(left, opencv.leftMap);
    const TableError rightError = errorOnView(right, opencv.rightMap);
    for (const TableError& e : {leftError, rightError}) {
        EXPECT_LT(e.p99, 0.05);
        EXPECT_LT(e.worst, 1.0);
    }

    int boardsOpenCv = 0, boardsTables = 0;
    const double gapOpenCv = meanRowGap(pairs, opencv.leftMap, opencv.rightMap, boardsOpenCv);
    const double gapTables = meanRowGap(pairs, left, right, boardsTables);
    std::printf("rectification       boards  mean |dy| px  table error px, 99th %% / max (left; right)\n");
    std::printf("OpenCV maps         %6d  %12.4f\n", boardsOpenCv, gapOpenCv);
    std::printf("calibration tables  %6d  %12.4f  %.4f / %.4f; %.4f / %.4f\n", boardsTables, gapTables, leftError.p99,
                leftError.worst, rightError.p99, rightError.worst);
    EXPECT_GE(boardsOpenCv, 10);
    // Equal board counts are required so that a table cannot gain a better mean by losing
    // difficult boards.
    EXPECT_EQ(boardsTables, boardsOpenCv);
    EXPECT_LT(gapOpenCv, 1.0);
    // The tables may be at most 0.02 pixel worse than OpenCV's own maps on the same photographs;
    // the fixed limit of 1 pixel above checks that the calibration itself is usable.
    EXPECT_LT(gapTables, gapOpenCv + 0.02);
}

}  // namespace
}  // namespace ORV_STEREO
