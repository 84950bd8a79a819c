#pragma once
// The scripted camera paths over the floor and the wall, 1.5 m up with a
// 1280 × 720 camera of f = 1000 px, with the accuracy bounds measured on them;
// and the device attitude as a rotation matrix, as a recording holds it.

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "orv/SurfaceTracker/OrvalisFramework.h"
#include "orv/SurfaceTracker/tests/FloorRender.h"

namespace FloorPaths {

constexpr double PI = 3.141592653589793;

struct Path {
    const char* name;
    int frames;
    std::function<FloorRender::Camera(int)> camera;
    // Bounds measured once on these renders, with a margin of about twice the
    // worst of exact and noisy attitude; all within the targets (still: 1 cm
    // and 0.5°; moving: 5 cm median, 2° yaw).
    double medianCm, maxCm, medianDeg, maxDeg;
    int recoverWithin;
    orv::TrackerMode mode = orv::TrackerModeHeight;
};

inline FloorRender::Camera tilted(FloorRender::Camera c) {
    c.angleX = 0.35f;  // 20° forward
    return c;
}

inline std::vector<Path> all() {
    using FloorRender::Camera;
    using orv::TrackerModeWall;
    return {
        {"still", 30, [](int) { return tilted(Camera{}); }, 0.1, 0.1, 0.25, 0.5, 0},
        {"pan +-30 deg", 61,
         [](int f) {
             Camera c = tilted(Camera{});
             c.heading = (30.0 * PI / 180) * std::sin(2 * PI * f / 60.0);
             return c;
         },
         0.65, 1.35, 0.5, 1.0, 0},
        {"dolly 1 m", 51,
         [](int f) {
             Camera c = tilted(Camera{});
             c.y = -2.0 * f;  // 1 m over 50 frames
             return c;
         },
         0.2, 0.4, 0.25, 0.65, 0},
        {"orbit r 1 m", 61,
         [](int f) {
             const double a = 2 * PI * f / 240.0;
             Camera c = tilted(Camera{});
             c.x = 100 * std::sin(a);
             c.y = 100 * (1 - std::cos(a));
             c.heading = -a;  // facing the centre (0, 100)
             return c;
         },
         1.5, 2.5, 0.25, 0.6, 0},
        {"zoom +10.5 %", 41,
         [](int f) {
             Camera c = tilted(Camera{});
             c.focal = 1000.0 * (1.0 + 0.105 * std::min(1.0, f / 20.0));
             return c;
         },
         0.3, 0.3, 0.4, 0.7, 0},
        {"wall turn +-10", 61,
         [](int f) {
             Camera c{};
             c.wall = true;
             c.wallX = c.angleX = FloorRender::WALL_ANGLE_X;  // facing the wall
             c.angleY = static_cast<float>((10.0 * PI / 180) * std::sin(2 * PI * f / 60.0));
             return c;
         },
         0.25, 0.4, 0.2, 0.3, 0, TrackerModeWall},
        {"wall pan +-10", 61,
         [](int f) {
             Camera c{};
             c.wall = true;
             c.wallX = c.angleX = FloorRender::WALL_ANGLE_X;
             c.heading = (10.0 * PI / 180) * std::sin(2 * PI * f / 60.0);  // about the vertical, in the wall
             return c;
         },
         0.15, 0.25, 0.15, 0.3, 0, TrackerModeWall},
        {"look away, back", 70,
         [](int f) {
             // Up to the horizon and beyond for frames 10..30, then back.
             Camera c = tilted(Camera{});
             const double t = f < 10 ? 0 : f < 20 ? (f - 10) / 10.0 : f < 30 ? 1 : f < 40 ? (40 - f) / 10.0 : 0;
             c.angleX = static_cast<float>(0.35 + t * 1.35);
             return c;
         },
         0.2, 0.3, 0.3, 0.6, 36},
    };
}

// A folder name for the path: letters and digits, runs of others as "-".
inline std::string slug(const std::string& name) {
    std::string out;
    for (const char ch : name) {
        if (std::isalnum(static_cast<unsigned char>(ch)))
            out += ch;
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

struct Attitude {
    float yaw, pitch, roll;  // heading, angleY, angleX as the tracker takes them
};

// The world-to-camera rotation Rx(roll) · Ry(pitch) · Rz(yaw) and back.
inline cv::Matx33f attitudeMatrix(const FloorRender::Camera& c) {
    return cv::Matx33f(FloorRender::attitudeRotation(c.angleX, c.angleY, c.heading));
}

inline Attitude attitudeOf(const cv::Matx33f& R) {
    return {std::atan2(-R(0, 1), R(0, 0)), std::asin(std::fmax(-1.0f, std::fmin(1.0f, R(0, 2)))),
            std::atan2(-R(1, 2), R(2, 2))};
}

}  // namespace FloorPaths
