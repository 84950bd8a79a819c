#pragma once
// A 68-point face landmark set in the common layout, made from a face centre,
// a size and a roll, for the aligner's tests: jaw 0-16, brows 17-26, nose
// 27-35, right eye 36-41, left eye 42-47, mouth 48-67. Unrolled, the outer
// eye corners 36 and 45 share one row.

#include <cmath>
#include <vector>

#include <opencv2/core/types.hpp>

namespace OE::NeuralEffect::Testing {

inline std::vector<cv::Point> syntheticFaceLandmarks(cv::Point2f centre, float size, float rollDegrees = 0.0f) {
    std::vector<cv::Point2f> unit(68);
    const float pi = 3.14159265f;
    for (int i = 0; i <= 16; ++i) {  // jaw: lower half ellipse
        const float a = pi * static_cast<float>(i) / 16.0f;
        unit[i] = {-0.5f * std::cos(a), 0.05f + 0.45f * std::sin(a)};
    }
    for (int i = 17; i <= 26; ++i)
        unit[i] = {-0.4f + 0.8f * static_cast<float>(i - 17) / 9.0f, -0.28f};
    for (int i = 27; i <= 30; ++i)
        unit[i] = {0.0f, -0.15f + 0.06f * static_cast<float>(i - 27)};
    for (int i = 31; i <= 35; ++i)
        unit[i] = {-0.08f + 0.04f * static_cast<float>(i - 31), 0.08f};
    const auto eye = [&](int first, float centreX) {
        const float dx[6] = {-0.1f, -0.05f, 0.05f, 0.1f, 0.05f, -0.05f};
        const float dy[6] = {0.0f, -0.03f, -0.03f, 0.0f, 0.03f, 0.03f};
        for (int k = 0; k < 6; ++k)
            unit[first + k] = {centreX + dx[k], -0.18f + dy[k]};
    };
    eye(36, -0.22f);
    eye(42, 0.22f);
    for (int i = 48; i <= 59; ++i) {  // outer lip: 48 and 54 the corners
        const float a = pi * static_cast<float>(i - 48) / 6.0f;
        unit[i] = {-0.18f * std::cos(a), 0.2f + 0.06f * std::sin(a)};
    }
    for (int i = 60; i <= 67; ++i) {
        const float a = pi * static_cast<float>(i - 60) / 4.0f;
        unit[i] = {-0.12f * std::cos(a), 0.2f + 0.03f * std::sin(a)};
    }
    unit[45] = {unit[45].x, unit[36].y};
    const float r = rollDegrees * pi / 180.0f;
    std::vector<cv::Point> points;
    for (const cv::Point2f& u : unit) {
        const float x = u.x * size;
        const float y = u.y * size;
        points.emplace_back(static_cast<int>(std::lround(centre.x + x * std::cos(r) - y * std::sin(r))),
                            static_cast<int>(std::lround(centre.y + x * std::sin(r) + y * std::cos(r))));
    }
    return points;
}

}  // namespace OE::NeuralEffect::Testing
