#pragma once
// Synthetic calibrated scenes for the pose tests: seeded points in front of a
// known camera, their exact pixels, and helpers to perturb them.

#include <cstdint>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <random>
#include <vector>

namespace OE::Localizer::testing {

struct PoseScene {
    cv::Mat K = (cv::Mat_<double>(3, 3) << 500, 0, 320, 0, 510, 240, 0, 0, 1);
    cv::Vec3d rvec{0.1, -0.2, 0.05};
    cv::Vec3d tvec{0.2, -0.1, 4.0};
    std::vector<cv::Point3f> object;
    std::vector<cv::Point2f> image;
    std::vector<int> ids;

    cv::Point2f project(const cv::Point3f& X) const {
        std::vector<cv::Point2f> out;
        cv::projectPoints(std::vector<cv::Point3f>{X}, rvec, tvec, K, cv::noArray(), out);
        return out[0];
    }
};

// `count` points in a 2 x 2 x 1 box around the origin, projected exactly;
// ids are the indices.
inline PoseScene MakeScene(int count, std::uint32_t seed) {
    PoseScene scene;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        const cv::Point3f X(u(rng), u(rng), 0.5f * u(rng));
        scene.object.push_back(X);
        scene.image.push_back(scene.project(X));
        scene.ids.push_back(i);
    }
    return scene;
}

// Replaces the image points at the given indices by seeded random pixels.
inline void ReplaceByOutliers(PoseScene& scene, const std::vector<int>& indices, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(0.0f, 640.0f);
    std::uniform_real_distribution<float> y(0.0f, 480.0f);
    for (const int i : indices)
        scene.image[i] = cv::Point2f(x(rng), y(rng));
}

inline double RotationErrorDegrees(const cv::Vec3d& a, const cv::Vec3d& b) {
    cv::Matx33d Ra;
    cv::Matx33d Rb;
    cv::Rodrigues(a, Ra);
    cv::Rodrigues(b, Rb);
    const double c = (cv::trace(Ra * Rb.t()) - 1) / 2;
    return std::acos(std::max(-1.0, std::min(1.0, c))) * 57.29577951308232;
}

}  // namespace OE::Localizer::testing
