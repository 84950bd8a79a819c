/*
 * Builds key points whose scale, inverse scale and level-0 position are derived at construction,
 * so later edits to the position or level do not refresh them.
 */
#include "src/OE/Image/Keypoint.h"

#include <cmath>

namespace OE {

Keypoint::Keypoint(const Eigen::Vector2d& position_, double score_, int level_, double orientation_,
                   double scaleFactor_)
    : position(position_), score(score_), level(level_), orientation(orientation_), scaleFactor(scaleFactor_) {
    scale = std::pow(scaleFactor, level);
    invScale = 1.0 / scale;
    // With factor 2 at level 1, a coordinate of 10.5 becomes 2 * 11 - 0.5 = 21.5.
    positionLevel0 = scale * (position.array() + 0.5) - 0.5;
}

Keypoint::Keypoint(const Eigen::Vector2d& position_, int level_, const cv::Mat& descriptor_, double score_,
                   double orientation_, double scaleFactor_)
    : Keypoint(position_, score_, level_, orientation_, scaleFactor_) {
    // Plain cv::Mat assignment would share the caller's data.
    descriptor = descriptor_.clone();
}

Keypoint makeKeypoint(const Eigen::Vector2d& levelPosition, int level, const cv::Mat& descriptor, double score,
                      double orientation, double levelScaleFactor) {
    return Keypoint(levelPosition, level, descriptor, score, orientation, levelScaleFactor);
}

}  // namespace OE
