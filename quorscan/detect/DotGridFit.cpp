#include "quorscan/detect/DotGridFit.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "quorscan/Quorcode.h"

namespace quorscan {
namespace {

namespace dot_grid {
constexpr int DARK_BELOW = 127;
// A dot is round and well inside its cell; blobs of two merged dots, the
// emblem's outline and clutter fall outside these bounds (in cells).
constexpr double MAX_EXTENT = 0.9;
constexpr double MIN_AREA = 0.02;
constexpr double MAX_AREA = 0.5;
constexpr double MIN_FILL = 0.35;
// A blob pairs with the grid point within this distance (cells); the fit
// keeps pairs within the reprojection bound (cells).
constexpr double PAIR_DISTANCE = 0.5;
constexpr double INLIER_DISTANCE = 0.2;
constexpr int MIN_PAIRS = 12;
constexpr double MIN_INLIER_SHARE = 0.3;
constexpr double MIN_DOT_SHARE = 0.25;
constexpr double MAX_CORNER_MOVE = 2.0;
}  // namespace dot_grid

}  // namespace

std::optional<cv::Matx33d> fitDotGrid(const cv::Mat& upright, const Quorcode& code) {
    const int n = code.getDotDensity();
    const double pitch = code.getCellSize();
    const double first = code.getFirstDotOffset();
    const std::vector<int> map = code.getDataMap();
    if (upright.empty() || upright.type() != CV_8UC1 || n < 2 || !(pitch > 0) ||
        map.size() < static_cast<std::size_t>(n * n)) {
        return std::nullopt;
    }
    cv::Mat dark, labels, stats, centroids;
    cv::threshold(upright, dark, dot_grid::DARK_BELOW, 255, cv::THRESH_BINARY_INV);
    const int count = cv::connectedComponentsWithStats(dark, labels, stats, centroids, 8, CV_32S);
    const double cell2 = pitch * pitch;
    std::vector<cv::Point2f> blobs, nodes;
    for (int k = 1; k < count; ++k) {
        const int w = stats.at<int>(k, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(k, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(k, cv::CC_STAT_AREA);
        if (w > dot_grid::MAX_EXTENT * pitch || h > dot_grid::MAX_EXTENT * pitch || area < dot_grid::MIN_AREA * cell2 ||
            area > dot_grid::MAX_AREA * cell2 || area < dot_grid::MIN_FILL * w * h) {
            continue;
        }
        const double x = centroids.at<double>(k, 0);
        const double y = centroids.at<double>(k, 1);
        const long c = std::lround((x - first) / pitch);
        const long r = std::lround((y - first) / pitch);
        if (c < 0 || r < 0 || c >= n || r >= n || map[static_cast<std::size_t>(r * n + c)] == 0) {
            continue;
        }
        const double gx = first + static_cast<double>(c) * pitch;
        const double gy = first + static_cast<double>(r) * pitch;
        if (std::hypot(x - gx, y - gy) > dot_grid::PAIR_DISTANCE * pitch) {
            continue;
        }
        blobs.emplace_back(static_cast<float>(x), static_cast<float>(y));
        nodes.emplace_back(static_cast<float>(gx), static_cast<float>(gy));
    }
    // A printed code dots about half its dot positions; far fewer pairs are
    // clutter or another lattice.
    const auto positions = static_cast<double>(std::count_if(map.begin(), map.end(), [](int m) { return m != 0; }));
    const double least = std::max(static_cast<double>(dot_grid::MIN_PAIRS), dot_grid::MIN_DOT_SHARE * positions);
    if (static_cast<double>(blobs.size()) < least) {
        return std::nullopt;
    }
    cv::Mat inliers;
    const cv::Mat h = cv::findHomography(blobs, nodes, cv::RANSAC, dot_grid::INLIER_DISTANCE * pitch, inliers);
    if (h.empty() ||
        cv::countNonZero(inliers) < std::max(least, dot_grid::MIN_INLIER_SHARE * static_cast<double>(blobs.size()))) {
        return std::nullopt;
    }
    // The fit corrects the grid by a fraction of the code: a fit that moves
    // a corner of the image by more cells, or mirrors it, found another lattice.
    const cv::Matx33d fit(h);
    const double side = upright.cols;
    for (const cv::Point2d& p :
         {cv::Point2d(0, 0), cv::Point2d(side, 0), cv::Point2d(0, side), cv::Point2d(side, side)}) {
        const cv::Vec3d q = fit * cv::Vec3d(p.x, p.y, 1.0);
        if (!(q[2] > 0.0) || std::hypot(q[0] / q[2] - p.x, q[1] / q[2] - p.y) > dot_grid::MAX_CORNER_MOVE * pitch) {
            return std::nullopt;
        }
    }
    if (!(fit(0, 0) * fit(1, 1) - fit(0, 1) * fit(1, 0) > 0.0)) {
        return std::nullopt;
    }
    return fit;
}

}  // namespace quorscan
