#include "quorscan/detect/DotGridFit.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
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
// Counted from dot to dot, the lattice follows a grid put off by more
// than half a cell: a neighbour lies within this many steps, its step
// within this fraction of a step of whole ones. The count is placed where
// most dots land on the variant's dot positions, within this many cells of
// where the image puts it, and may then move the code's corners this far.
constexpr double NEIGHBOUR_STEPS = 3.2;
constexpr double STEP_TOLERANCE = 0.25;
constexpr int SHIFT_RANGE = 3;
constexpr double MIN_PRINTED_SHARE = 0.9;
constexpr double MAX_LATTICE_MOVE = 4.0;
}  // namespace dot_grid

struct Pairs {
    std::vector<cv::Point2f> dots;
    std::vector<cv::Point2f> nodes;
};

// Centres of the compact dark blobs.
std::vector<cv::Point2d> dotsOf(const cv::Mat& upright, double pitch) {
    cv::Mat dark, labels, stats, centroids;
    cv::threshold(upright, dark, dot_grid::DARK_BELOW, 255, cv::THRESH_BINARY_INV);
    const int count = cv::connectedComponentsWithStats(dark, labels, stats, centroids, 8, CV_32S);
    const double cell2 = pitch * pitch;
    std::vector<cv::Point2d> dots;
    for (int k = 1; k < count; ++k) {
        const int w = stats.at<int>(k, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(k, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(k, cv::CC_STAT_AREA);
        if (w > dot_grid::MAX_EXTENT * pitch || h > dot_grid::MAX_EXTENT * pitch || area < dot_grid::MIN_AREA * cell2 ||
            area > dot_grid::MAX_AREA * cell2 || area < dot_grid::MIN_FILL * w * h) {
            continue;
        }
        dots.emplace_back(centroids.at<double>(k, 0), centroids.at<double>(k, 1));
    }
    return dots;
}

bool printsDot(const std::vector<int>& map, int n, long r, long c) {
    return c >= 0 && r >= 0 && c < n && r < n && map[static_cast<std::size_t>(r * n + c)] != 0;
}

// Each dot with the dot position nearest to it, where that is near.
Pairs nearestPairs(const std::vector<cv::Point2d>& dots, const std::vector<int>& map, int n, double pitch,
                   double first) {
    Pairs pairs;
    for (const cv::Point2d& d : dots) {
        const long c = std::lround((d.x - first) / pitch);
        const long r = std::lround((d.y - first) / pitch);
        const double gx = first + static_cast<double>(c) * pitch;
        const double gy = first + static_cast<double>(r) * pitch;
        if (printsDot(map, n, r, c) && std::hypot(d.x - gx, d.y - gy) <= dot_grid::PAIR_DISTANCE * pitch) {
            pairs.dots.emplace_back(static_cast<float>(d.x), static_cast<float>(d.y));
            pairs.nodes.emplace_back(static_cast<float>(gx), static_cast<float>(gy));
        }
    }
    return pairs;
}

// Each dot with lattice steps counted from a seed dot through its
// neighbours (the local steps following the grid's perspective), the count
// placed on the variant's dot positions where most dots print.
Pairs latticePairs(const std::vector<cv::Point2d>& dots, const std::vector<int>& map, int n, double pitch,
                   double first) {
    Pairs pairs;
    const std::size_t count = dots.size();
    if (count < 2) {
        return pairs;
    }
    struct Label {
        bool set = false;
        long i = 0, j = 0;
        cv::Vec2d u, v;
    };
    std::vector<Label> labels(count);
    // The seed: the dot with most neighbours one step away.
    std::size_t seed = 0;
    int most = -1;
    for (std::size_t a = 0; a < count; ++a) {
        int near = 0;
        for (std::size_t b = 0; b < count; ++b) {
            const double d = cv::norm(dots[a] - dots[b]);
            near += d > 0.7 * pitch && d < 1.3 * pitch ? 1 : 0;
        }
        if (near > most) {
            most = near;
            seed = a;
        }
    }
    labels[seed] = {true, 0, 0, cv::Vec2d(pitch, 0.0), cv::Vec2d(0.0, pitch)};
    std::deque<std::size_t> open{seed};
    while (!open.empty()) {
        const std::size_t a = open.front();
        open.pop_front();
        const Label from = labels[a];
        if (std::fabs(from.u[0] * from.v[1] - from.u[1] * from.v[0]) < 1e-9) {
            continue;
        }
        // Nearest first: one-step neighbours set the local steps that
        // longer steps are then counted in.
        std::vector<std::size_t> around;
        for (std::size_t b = 0; b < count; ++b) {
            if (!labels[b].set && cv::norm(dots[b] - dots[a]) <= dot_grid::NEIGHBOUR_STEPS * pitch) {
                around.push_back(b);
            }
        }
        std::sort(around.begin(), around.end(), [&](std::size_t l, std::size_t r) {
            return cv::norm(dots[l] - dots[a]) < cv::norm(dots[r] - dots[a]);
        });
        Label here = from;
        for (const std::size_t b : around) {
            const cv::Point2d d = dots[b] - dots[a];
            const double hd = here.u[0] * here.v[1] - here.u[1] * here.v[0];
            const double x = (d.x * here.v[1] - d.y * here.v[0]) / hd;
            const double y = (here.u[0] * d.y - here.u[1] * d.x) / hd;
            const long rx = std::lround(x), ry = std::lround(y);
            if ((rx == 0 && ry == 0) || std::fabs(x - static_cast<double>(rx)) > dot_grid::STEP_TOLERANCE ||
                std::fabs(y - static_cast<double>(ry)) > dot_grid::STEP_TOLERANCE) {
                continue;
            }
            if (ry == 0) {
                here.u = cv::Vec2d(d.x, d.y) / static_cast<double>(rx);
            } else if (rx == 0) {
                here.v = cv::Vec2d(d.x, d.y) / static_cast<double>(ry);
            }
            labels[b] = {true, from.i + rx, from.j + ry, here.u, here.v};
            open.push_back(b);
        }
    }
    // Where the image puts the seed, and the shift that prints most dots.
    const long c0 = std::lround((dots[seed].x - first) / pitch);
    const long r0 = std::lround((dots[seed].y - first) / pitch);
    long bestC = c0, bestR = r0;
    int bestCount = -1;
    for (long dr = -dot_grid::SHIFT_RANGE; dr <= dot_grid::SHIFT_RANGE; ++dr) {
        for (long dc = -dot_grid::SHIFT_RANGE; dc <= dot_grid::SHIFT_RANGE; ++dc) {
            int printed = 0;
            for (const Label& l : labels) {
                printed += l.set && printsDot(map, n, r0 + dr + l.j, c0 + dc + l.i) ? 1 : 0;
            }
            if (printed > bestCount) {
                bestCount = printed;
                bestC = c0 + dc;
                bestR = r0 + dr;
            }
        }
    }
    // Placed right, a code's dots all print; a placement leaving many on
    // the emblem or past the edge is another lattice's.
    const auto labelled = std::count_if(labels.begin(), labels.end(), [](const Label& l) { return l.set; });
    if (static_cast<double>(bestCount) < dot_grid::MIN_PRINTED_SHARE * static_cast<double>(labelled)) {
        return pairs;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const Label& l = labels[k];
        if (l.set && printsDot(map, n, bestR + l.j, bestC + l.i)) {
            pairs.dots.emplace_back(static_cast<float>(dots[k].x), static_cast<float>(dots[k].y));
            pairs.nodes.emplace_back(static_cast<float>(first + static_cast<double>(bestC + l.i) * pitch),
                                     static_cast<float>(first + static_cast<double>(bestR + l.j) * pitch));
        }
    }
    return pairs;
}

std::optional<cv::Matx33d> fitPairs(const Pairs& pairs, double least, double pitch, double side, double maxMove) {
    if (static_cast<double>(pairs.dots.size()) < least) {
        return std::nullopt;
    }
    cv::Mat inliers;
    const cv::Mat h =
        cv::findHomography(pairs.dots, pairs.nodes, cv::RANSAC, dot_grid::INLIER_DISTANCE * pitch, inliers);
    if (h.empty() || cv::countNonZero(inliers) <
                         std::max(least, dot_grid::MIN_INLIER_SHARE * static_cast<double>(pairs.dots.size()))) {
        return std::nullopt;
    }
    // The fit corrects the grid by a part of the code: a fit that moves a
    // corner of the image by more cells, or mirrors it, found another lattice.
    const cv::Matx33d fit(h);
    for (const cv::Point2d& p :
         {cv::Point2d(0, 0), cv::Point2d(side, 0), cv::Point2d(0, side), cv::Point2d(side, side)}) {
        const cv::Vec3d q = fit * cv::Vec3d(p.x, p.y, 1.0);
        if (!(q[2] > 0.0) || std::hypot(q[0] / q[2] - p.x, q[1] / q[2] - p.y) > maxMove * pitch) {
            return std::nullopt;
        }
    }
    if (!(fit(0, 0) * fit(1, 1) - fit(0, 1) * fit(1, 0) > 0.0)) {
        return std::nullopt;
    }
    return fit;
}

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
    const std::vector<cv::Point2d> dots = dotsOf(upright, pitch);
    // A printed code dots about half its dot positions; far fewer pairs are
    // clutter or another lattice.
    const auto positions = static_cast<double>(std::count_if(map.begin(), map.end(), [](int m) { return m != 0; }));
    const double least = std::max(static_cast<double>(dot_grid::MIN_PAIRS), dot_grid::MIN_DOT_SHARE * positions);
    const double side = upright.cols;
    if (const std::optional<cv::Matx33d> near =
            fitPairs(nearestPairs(dots, map, n, pitch, first), least, pitch, side, dot_grid::MAX_CORNER_MOVE)) {
        return near;
    }
    return fitPairs(latticePairs(dots, map, n, pitch, first), least, pitch, side, dot_grid::MAX_LATTICE_MOVE);
}

}  // namespace quorscan
