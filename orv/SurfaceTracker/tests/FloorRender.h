#pragma once
// A textured 6 m × 6 m floor seen by a pinhole camera of the tracker's
// attitude convention: the ground truth of the tracking paths, the world
// placement of the floor and the wall that the renderer draws, and one exact
// perspective warp of the floor as the renderer's reference. Units are
// centimetres; the world's z axis points down, the floor is z = 0.

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/Geometry.h"

namespace FloorRender {

constexpr double FLOOR_CM = 600.0;
constexpr double TEXTURE_PX_PER_CM = 2.0;

struct Camera {
    double x = 0, y = 0, height = 150;  // cm over the floor's centre
    float angleX = 0, angleY = 0;       // tilt, radians
    double heading = 0;                 // radians about the vertical
    double focal = 1000;
    int width = 1280, height_px = 720;
    // A wall: the plane that the camera of this attitude saw straight ahead
    // at distance `height`; the camera's own angles then turn relative to it.
    bool wall = false;
    float wallX = 0, wallY = 0;
};

inline cv::Matx33d attitudeRotation(float ax, float ay, double heading) {
    float R[9];
    orv::CreateRotationMatrixEuler(-ax, -ay, 0.0f, R);
    const cv::Matx33d rxy(R[0], R[1], R[2], R[3], R[4], R[5], R[6], R[7], R[8]);
    const double ch = std::cos(heading), sh = std::sin(heading);
    return rxy * cv::Matx33d(ch, -sh, 0, sh, ch, 0, 0, 0, 1);
}

// Camera coordinates of a floor offset: rotXY · Rz(heading) · offset, the
// tracker's own convention (for a wall, relative to the wall's own attitude).
inline cv::Matx33d cameraRotation(const Camera& c) {
    if (c.wall)
        return attitudeRotation(c.angleX, c.angleY, c.heading) * attitudeRotation(c.wallX, c.wallY, 0).t();
    return attitudeRotation(c.angleX, c.angleY, c.heading);
}

// The camera's heading about the surface's normal, in the sense of
// `Camera::heading`: cameraRotation = Rx · Ry · Rz(heading).
inline double surfaceHeading(const Camera& c) {
    const cv::Matx33d R = cameraRotation(c);
    return std::atan2(-R(0, 1), R(0, 0));
}

inline cv::Matx33d intrinsics(const Camera& c) {
    return cv::Matx33d(c.focal, 0, c.width >> 1, 0, c.focal, c.height_px >> 1, 0, 0, 1);
}

inline cv::Mat texture() {
    const int side = static_cast<int>(FLOOR_CM * TEXTURE_PX_PER_CM);
    return SurfaceFixtures::valueNoise(side, side, 5, 20261227);
}

// The wall's own pattern, unlike the floor's so that neither is found on the other.
inline cv::Mat wallTexture() {
    const int side = static_cast<int>(FLOOR_CM * TEXTURE_PX_PER_CM);
    return SurfaceFixtures::valueNoise(side, side, 5, 20261228);
}

// A wall camera's frame (x, y in the wall, z = distance) in the world: a wall
// camera at (0, 0) stands 1.5 m over the floor and `WALL_DISTANCE_CM` in front
// of the floor's far edge, where the wall is.
constexpr double WALL_DISTANCE_CM = 150.0;
constexpr float WALL_ANGLE_X = 1.5f;

inline cv::Matx33d wallToWorld() { return attitudeRotation(WALL_ANGLE_X, 0.0f, 0.0).t(); }

inline cv::Vec3d wallOrigin() {
    const cv::Vec3d axis = wallToWorld() * cv::Vec3d(0, 0, 1);
    const double edge = axis[1] >= 0 ? FLOOR_CM * 0.5 : -FLOOR_CM * 0.5;
    return cv::Vec3d(0, edge - WALL_DISTANCE_CM * axis[1], -150.0);
}

// The world-to-camera rotation and the camera's world position.
inline cv::Matx33d worldRotation(const Camera& c) { return attitudeRotation(c.angleX, c.angleY, c.heading); }

inline cv::Vec3d worldPosition(const Camera& c) {
    if (c.wall)
        return wallOrigin() + wallToWorld() * cv::Vec3d(c.x, c.y, 0);
    return cv::Vec3d(c.x, c.y, -c.height);
}

inline cv::Mat render(const cv::Mat& floorTexture, const Camera& c) {
    const double k = 1.0 / TEXTURE_PX_PER_CM, o = FLOOR_CM * 0.5;
    const cv::Matx33d toOffset(k, 0, -o - c.x, 0, k, -o - c.y, 0, 0, c.height);
    const cv::Matx33d H = intrinsics(c) * cameraRotation(c) * toOffset;
    cv::Mat out;
    cv::warpPerspective(floorTexture, out, cv::Mat(H), cv::Size(c.width, c.height_px), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar(128));
    return out;
}

// The floor point (cm) seen at a pixel; NaN above the horizon.
inline cv::Vec2d floorPoint(const Camera& c, double px, double py) {
    const cv::Vec3d ray((px - (c.width >> 1)) / c.focal, (py - (c.height_px >> 1)) / c.focal, 1.0);
    const cv::Vec3d d = cameraRotation(c).t() * ray;
    if (d[2] <= 0)
        return cv::Vec2d(NAN, NAN);
    const double s = c.height / d[2];
    return cv::Vec2d(c.x + d[0] * s, c.y + d[1] * s);
}

inline cv::Vec2d project(const Camera& c, const cv::Vec2d& floor) {
    const cv::Vec3d q = cameraRotation(c) * cv::Vec3d(floor[0] - c.x, floor[1] - c.y, c.height);
    return cv::Vec2d((c.width >> 1) + c.focal * q[0] / q[2], (c.height_px >> 1) + c.focal * q[1] / q[2]);
}

}  // namespace FloorRender
