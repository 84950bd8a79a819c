#pragma once
// The scripted camera paths over the floor and the wall, 1.5 m up with a
// 1280 × 720 camera of f = 1000 px, with the accuracy bounds measured on them;
// and the device attitude as a rotation matrix, as a device-motion recording holds it.

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "orv/SurfaceTracker/ImagePreparation.h"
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

namespace internal {

// The tracker's own angles (roll, pitch, yaw as Rx · Ry · Rz) of device angles,
// as the tracker converts the device's when it is made for device attitudes.
inline cv::Vec3d trackerAngles(const cv::Vec3d& device) {
    float x = 0, y = 0, z = 0;
    orv::ConvertEulerForRTDP(static_cast<float>(device[0]), static_cast<float>(device[1]),
                             static_cast<float>(device[2]), &x, &y, &z);
    return {x, y, z};
}

// The device angles whose conversion gives `tracker`: the conversion applied
// twice negates roll and pitch, which starts the search exactly for floor
// attitudes; Newton steps finish it for steeper ones.
inline cv::Vec3d deviceAngles(const cv::Vec3d& tracker) {
    const cv::Vec3d c = trackerAngles(tracker);
    cv::Vec3d d(-c[0], -c[1], c[2]);
    for (int step = 0; step < 20; ++step) {
        const cv::Vec3d error = trackerAngles(d) - tracker;
        if (cv::norm(error) < 1e-6)
            break;
        cv::Matx33d J;
        for (int k = 0; k < 3; ++k) {
            cv::Vec3d h = d;
            h[k] += 1e-3;
            const cv::Vec3d column = (trackerAngles(h) - trackerAngles(d)) * 1e3;
            for (int r = 0; r < 3; ++r)
                J(r, k) = column[r];
        }
        d -= J.inv(cv::DECOMP_SVD) * error;
    }
    return d;
}

}  // namespace internal

// The device attitude that a device-motion record holds for the camera: the
// matrix D = (Rz(yaw) · Rx(pitch) · Ry(roll))ᵀ of the device's angles, which the
// engine's surface tracker reads and converts to the camera's own angles (those
// of its world-to-camera rotation Rx(roll) · Ry(pitch) · Rz(yaw)). The paths
// start at heading 0, so the tracker's reference heading is 0.
inline cv::Matx33f attitudeMatrix(const FloorRender::Camera& c) {
    const cv::Matx33d R = FloorRender::attitudeRotation(c.angleX, c.angleY, c.heading);
    const cv::Vec3d tracker(std::atan2(-R(1, 2), R(2, 2)), std::asin(std::fmax(-1.0, std::fmin(1.0, R(0, 2)))),
                            std::atan2(-R(0, 1), R(0, 0)));
    const cv::Vec3d device = internal::deviceAngles(tracker);
    const double cr = std::cos(device[0]), sr = std::sin(device[0]), cp = std::cos(device[1]), sp = std::sin(device[1]);
    const double cy = std::cos(device[2]), sy = std::sin(device[2]);
    const cv::Matx33d z(cy, -sy, 0, sy, cy, 0, 0, 0, 1), x(1, 0, 0, 0, cp, -sp, 0, sp, cp),
        y(cr, 0, sr, 0, 1, 0, -sr, 0, cr);
    return cv::Matx33f((z * x * y).t());
}

// The camera's own angles of a device attitude, as the engine's surface
// tracker reads and converts them.
inline Attitude attitudeOf(const cv::Matx33f& D) {
    const cv::Vec3d device(std::atan2(-D(0, 2), D(2, 2)), std::asin(std::fmax(-1.0f, std::fmin(1.0f, D(1, 2)))),
                           -std::atan2(D(1, 0), D(1, 1)));
    const cv::Vec3d tracker = internal::trackerAngles(device);
    return {static_cast<float>(tracker[2]), static_cast<float>(tracker[1]), static_cast<float>(tracker[0])};
}

}  // namespace FloorPaths
