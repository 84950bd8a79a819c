/*
 * Looks for square outlines by thresholding a grey image, tracing its contours, fitting a
 * quadrilateral to each and testing its shape, then repeating on a smaller copy. Contours are
 * mapped to full-image pixels before filtering, so one pair of area limits serves all scales. The
 * lower limit is the process-wide minSquareSize, which the multiscale search sets from the code's
 * parameters before its loop reads it.
 */
#include "quorscan/detect/SquareDetector.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

#include "quorscan/FuzzyDetectorParameters.h"
#include "quorscan/Quorcode.h"
#include "quorscan/detect/ContourSimplifier.h"
#include "quorscan/detect/GeometryUtils.h"
#include "quorscan/detect/ScanUtils.h"

namespace quorscan {
namespace {

namespace square_search {
constexpr int BLOCK_SIZE = 11;
constexpr double THRESHOLD_C = 4.0;
constexpr double APPROX_EPSILON = 0.12;
constexpr float MAX_AREA_DEVIATION = 0.4F;
constexpr double MAX_COSINE = 0.3;
constexpr double MAX_SIDE_DEVIATION = 0.7;
constexpr int LEAST_COLUMNS = 200;
constexpr double LARGEST_AREA_SHARE = 0.5;
constexpr size_t RESERVED_SQUARES = 500;
}  // namespace square_search

}  // namespace

cv::Mat SquareDetector::preprocessFrame(const cv::Mat& image) {
    cv::Mat binary;
    // A pixel turns black only when it is at least 4 levels below the mean of its 11x11
    // neighbourhood, so flat areas come out white whatever their brightness.
    cv::adaptiveThreshold(image, binary, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, square_search::BLOCK_SIZE,
                          square_search::THRESHOLD_C);
    return binary;
}

std::vector<std::vector<cv::Point>> SquareDetector::searchFrame(const cv::Mat& image) {
    cv::Mat binary = preprocessFrame(image);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    return contours;
}

bool SquareDetector::isSquare(const std::vector<cv::Point>& contour) {
    if (contour.empty()) {
        return false;
    }
    std::vector<cv::Point> approx;
    // The tolerance grows with the outline: a square of side 100 has perimeter 400 and tolerance
    // 48, which smooths ragged edges yet keeps the corners, about 71 from the diagonal.
    cv::approxPolyDP(contour, approx, square_search::APPROX_EPSILON * cv::arcLength(contour, true), true);
    if (approx.size() != 4) {
        return false;
    }
    // Compares the areas before and after simplifying: for a contour of 10000, a simplified area
    // of 5000 deviates by 0.5 and is refused, while 7000 deviates by 0.3 and passes.
    const float a = static_cast<float>(cv::contourArea(contour, false));
    const float b = static_cast<float>(cv::contourArea(approx, false));
    // A contour without area is no square (and would divide by zero).
    if (!(a > 0.0F) || std::fabs((a - b) / a) > square_search::MAX_AREA_DEVIATION) {
        return false;
    }
    const cv::Point& p0 = approx[0];
    const cv::Point& p1 = approx[1];
    const cv::Point& p2 = approx[2];
    const cv::Point& p3 = approx[3];
    if (std::fabs(angle(p2, p0, p1)) > square_search::MAX_COSINE ||
        std::fabs(angle(p3, p1, p2)) > square_search::MAX_COSINE ||
        std::fabs(angle(p0, p2, p3)) > square_search::MAX_COSINE) {
        return false;
    }
    const double sides[4] = {cv::norm(p1 - p0), cv::norm(p2 - p1), cv::norm(p3 - p2), cv::norm(p0 - p3)};
    const double m = std::min({sides[0], sides[1], sides[2], sides[3], 2147483647.0});
    if (!(m > 0.0)) {
        return false;
    }
    // Sides are measured against the shortest: with a shortest side of 100, one of 160 passes and
    // one of 180 fails, which leaves room for squares seen at a slant.
    return std::none_of(std::begin(sides), std::end(sides),
                        [m](double side) { return std::fabs((side - m) / m) > square_search::MAX_SIDE_DEVIATION; });
}

std::vector<std::vector<cv::Point>> SquareDetector::searchFrameMultiscale(const cv::Mat& image, Quorcode* code) {
    std::vector<std::vector<cv::Point>> squares;
    if (code == nullptr) {
        return squares;
    }
    const FuzzyDetectorParameters params = code->getFuzzyDetectorParameters();
    scaleParameters(params.processingScale);
    if (image.empty()) {
        return squares;
    }
    squares.reserve(square_search::RESERVED_SQUARES);
    cv::Mat current = image;
    const double largestArea = square_search::LARGEST_AREA_SHARE * image.rows * image.cols;
    // An image of 200 columns or fewer is not searched at all; with halving, one 800 wide is
    // searched at 800 and 400, and 200 ends the loop.
    while (current.cols > square_search::LEAST_COLUMNS) {
        const std::vector<std::vector<cv::Point>> contours = searchFrame(current);
        const float sx = static_cast<float>(image.cols);
        const float sy = static_cast<float>(image.rows);
        const float cx = static_cast<float>(current.cols);
        const float cy = static_cast<float>(current.rows);
        for (const std::vector<cv::Point>& contour : contours) {
            std::vector<cv::Point> mapped;
            mapped.reserve(contour.size());
            for (const cv::Point& p : contour) {
                // Scales by the real size ratio of the two images, not an assumed power of two; x
                // = 101 in a 400-wide copy of an 800-wide image maps to 202.
                mapped.emplace_back(static_cast<int>(static_cast<float>(p.x) * sx / cx),
                                    static_cast<int>(static_cast<float>(p.y) * sy / cy));
            }
            const double area = cv::contourArea(mapped, false);
            if (area > largestArea || area < minSquareSize) {
                continue;
            }
            std::vector<cv::Point> quad;
            if (code->getFuzzyDetectorParameters().useOldContourSimplifier) {
                quad = ContourSimplifierOld().findBoundingQuadrilateral(mapped);
            } else if (!ContourSimplifier::findBoundingQuadrilateral(mapped, quad)) {
                continue;
            }
            if (isSquare(quad)) {
                // Nothing merges repeats, so an outline that passes at several scales is returned
                // once for each.
                squares.push_back(quad);
            }
        }
        current = scaleToHalfSize(current);
    }
    return squares;
}

}  // namespace quorscan
