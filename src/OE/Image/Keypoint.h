#pragma once
// A point feature on a pyramid level. The centre of pixel (i, j) is
// (i + 0.5, j + 0.5); a level position p maps to level 0 as
// scale * (p + 0.5) - 0.5. Copies share the descriptor's data.

#include <Eigen/Core>
#include <Eigen/StdVector>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace OE {

struct Keypoint {
    Keypoint() = default;
    Keypoint(const Eigen::Vector2d& position, double score, int level, double orientation, double scaleFactor);
    // For stored maps: copies the descriptor's data.
    Keypoint(const Eigen::Vector2d& position, int level, const cv::Mat& descriptor, double score, double orientation,
             double scaleFactor);

    Eigen::Vector2d position = Eigen::Vector2d::Zero();
    Eigen::Vector2d positionLevel0 = Eigen::Vector2d::Zero();
    double score = 0.0;
    std::int32_t level = 0;
    double orientation = 0.0;
    double scaleFactor = 2.0;
    double scale = 1.0;
    double invScale = 1.0;
    cv::Mat descriptor;
};

// The one builder of stored key points (map files and model folders): the
// level position with its level and level scale factor, the derived scales
// and level-0 position, and a copy of the descriptor row (empty stays empty).
Keypoint makeKeypoint(const Eigen::Vector2d& levelPosition, int level, const cv::Mat& descriptor, double score,
                      double orientation, double levelScaleFactor);

using Keypoints = std::vector<Keypoint, Eigen::aligned_allocator<Keypoint>>;

}  // namespace OE
