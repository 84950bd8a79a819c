/*
 * Supplies the detectors' pixel-level arithmetic: debug copies and drawing, centroids, scaled and
 * clamped rectangles, and line intersections. Functions with a non-const reference parameter
 * change the caller's object in place, while safeCropImage hands back a view into the image it was
 * given. isParallel belongs before computeIntersect, which divides by the difference of the two
 * slopes.
 */
#include "quorscan/detect/GeometryUtils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorscan {

void renderDebugCameraView(cv::Mat image, ScannerViewData& viewData, bool render) {
    if (!render) {
        return;
    }
    cv::Mat copy;
    // Assigning a cv::Mat only shares its buffer, so without this copy later drawing on image
    // would show up in the stored view.
    image.copyTo(copy);
    viewData.debugCameraViewRendered = true;
    viewData.debugCameraView = copy;
}

void drawContour(const std::vector<cv::Point>& contour, cv::Scalar colour, cv::Mat& image) {
    const std::vector<std::vector<cv::Point>> contours{contour};
    cv::drawContours(image, contours, -1, colour, 5, cv::LINE_8, cv::noArray(), 2147483647, cv::Point(0, 0));
}

void drawBoundingBox(const std::vector<cv::Point>& corners, cv::Scalar colour, cv::Mat& image) {
    const size_t n = corners.size();
    for (size_t i = 0; i < n; ++i) {
        // The modulo joins the last corner back to the first; with no corners the loop body, and
        // so the modulo by 0, never runs.
        cv::line(image, corners[i], corners[(i + 1) % n], colour, 10, cv::LINE_8, 0);
    }
}

cv::Point findCenter(const std::vector<cv::Point>& contour) {
    if (contour.empty()) {
        return {0, 0};
    }
    const cv::Moments m = cv::moments(contour, false);
    // Zero area would make the divisions further down 0 / 0. For (0, 0), (4, 0), (8, 0) the mean
    // gives (4, 0) instead.
    if (m.m00 == 0.0) {
        double sx = 0.0;
        double sy = 0.0;
        for (const cv::Point& p : contour) {
            sx += p.x;
            sy += p.y;
        }
        const double n = static_cast<double>(contour.size());
        return {static_cast<int>(sx / n), static_cast<int>(sy / n)};
    }
    return {static_cast<int>(m.m10 / m.m00), static_cast<int>(m.m01 / m.m00)};
}

void scaleRect(cv::Rect& rect, double factor) {
    const auto scaled = [factor](int v) { return static_cast<int>(std::max(0.0, v * factor)); };
    rect.x = scaled(rect.x);
    rect.y = scaled(rect.y);
    rect.width = scaled(rect.width);
    rect.height = scaled(rect.height);
}

void scalePoint(cv::Point& point, double factor, cv::Rect region) {
    // Scaling comes before the shift because region is in scaled coordinates: x = 7, factor 0.5
    // and region.x = 1 give 3.5, rounded to 4, then 3.
    point.x = static_cast<int>(std::lrint(point.x * factor)) - region.x;
    point.y = static_cast<int>(std::lrint(point.y * factor)) - region.y;
}

cv::Mat safeCropImage(cv::Mat image, cv::Rect rect) {
    rect.x = std::max(rect.x, 0);
    rect.y = std::max(rect.y, 0);
    // Tested before the size clamp, so cols - x and rows - y are positive there: x = 90 and width
    // 30 in 100 columns leave width 10.
    if (rect.x >= image.cols || rect.y >= image.rows) {
        return cv::Mat();
    }
    rect.width = std::min(std::max(rect.width, 0), image.cols - rect.x);
    rect.height = std::min(std::max(rect.height, 0), image.rows - rect.y);
    if (rect.width == 0 || rect.height == 0) {
        return cv::Mat();
    }
    return cv::Mat(image, rect);
}

double angle(const cv::Point& p1, const cv::Point& p2, const cv::Point& vertex) {
    const double dx1 = p1.x - vertex.x;
    const double dy1 = p1.y - vertex.y;
    const double dx2 = p2.x - vertex.x;
    const double dy2 = p2.y - vertex.y;
    // The 1e-10 keeps the root above 0 when p1 or p2 equals the vertex.
    return (dx1 * dx2 + dy1 * dy2) / std::sqrt((dx1 * dx1 + dy1 * dy1) * (dx2 * dx2 + dy2 * dy2) + 1e-10);
}

double distance2(const cv::Point& a, const cv::Point& b) {
    // Wide enough for points far outside a frame (far intersections).
    const double dx = static_cast<double>(static_cast<int64_t>(a.x) - b.x);
    const double dy = static_cast<double>(static_cast<int64_t>(a.y) - b.y);
    return dx * dx + dy * dy;
}

cv::Point_<float> computeIntersect(cv::Vec<int, 4> a, cv::Vec<int, 4> b) {
    const int ax1 = a[0], ay1 = a[1], ax2 = a[2], ay2 = a[3];
    const int bx1 = b[0], by1 = b[1], bx2 = b[2], by2 = b[3];
    const float ma = static_cast<float>(ay2 - ay1) / static_cast<float>(ax2 - ax1);
    const float ca = static_cast<float>(ay1) - ma * static_cast<float>(ax1);
    const float mb = static_cast<float>(by2 - by1) / static_cast<float>(bx2 - bx1);
    const float cb = static_cast<float>(by1) - mb * static_cast<float>(bx1);
    cv::Point_<float> p;
    p.x = (cb - ca) / (ma - mb);
    p.y = ma * p.x + ca;
    // A vertical line has no finite slope, so its values are replaced by the other line taken at
    // its x: x = 5 against y = x gives (5, 5).
    if (ax1 == ax2) {
        p.x = static_cast<float>(ax1);
        p.y = mb * static_cast<float>(ax1) + cb;
    }
    if (bx1 == bx2) {
        p.x = static_cast<float>(bx1);
        p.y = ma * static_cast<float>(bx1) + ca;
    }
    return p;
}

bool isParallel(cv::Vec<int, 4> a, cv::Vec<int, 4> b) {
    // Compares cross products instead of slopes, so vertical segments need no division; a segment
    // of length 0 counts as parallel to everything.
    return (a[0] - a[2]) * (b[1] - b[3]) == (a[1] - a[3]) * (b[0] - b[2]);
}

cv::Mat scaleToHalfSize(const cv::Mat& image) {
    const int cols = image.cols / 2;
    const int rows = image.rows / 2;
    cv::Mat half;
    if (cols == 0 || rows == 0) {
        return half;
    }
    cv::resize(image, half, cv::Size(cols, rows), 0, 0, cv::INTER_LINEAR);
    return half;
}

}  // namespace quorscan
