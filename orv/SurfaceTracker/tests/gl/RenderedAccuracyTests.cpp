#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "orv/SurfaceTracker/OrvalisFramework.h"
#include "orv/SurfaceTracker/tests/FloorRender.h"
#include "orv/SurfaceTracker/tests/gl/FloorScene.h"
#include "testing/gl/GLTestContext.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/imgcodecs.hpp>

using namespace orv;

namespace {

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
    TrackerMode mode = TrackerModeHeight;
};

struct Row {
    std::vector<double> errorsCm;
    std::vector<double> yawErrorsDeg;
    int lost = 0;
    int recoveredAfter = -1;
    uint32_t lastStatus = 0;
};

double median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The floor and the wall in the world. The floor's texels sit where the exact
// warp puts them: texel u is at x = u / TEXTURE_PX_PER_CM − 300.
std::vector<SurfaceRender::Quad> worldQuads() {
    const double side = FloorRender::FLOOR_CM, half = side * 0.5, texel = 0.5 / FloorRender::TEXTURE_PX_PER_CM;
    SurfaceRender::Quad floor{{-half - texel, -half - texel, 0}, {side, 0, 0}, {0, side, 0}, FloorRender::texture()};
    const cv::Matx33d toWorld = FloorRender::wallToWorld();
    SurfaceRender::Quad wall{
        FloorRender::wallOrigin() + toWorld * cv::Vec3d(-half, -half, FloorRender::WALL_DISTANCE_CM),
        toWorld * cv::Vec3d(side, 0, 0), toWorld * cv::Vec3d(0, side, 0), FloorRender::wallTexture()};
    return {floor, wall};
}

cv::Mat renderFrame(SurfaceRender::FloorScene& scene, const FloorRender::Camera& c) {
    return scene.render(FloorRender::worldRotation(c), FloorRender::worldPosition(c), FloorRender::intrinsics(c));
}

Row run(const Path& path, const std::vector<cv::Mat>& frames, bool noisy) {
    OrvalisFramework fw(1, false, false, false);
    FloorRender::Camera c0 = path.camera(0);
    const float anchorPx[2] = {640, 520};
    const cv::Vec2d anchor = FloorRender::floorPoint(c0, anchorPx[0], anchorPx[1]);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, static_cast<float>(0.1 * PI / 180));
    Row row;
    bool wasLost = false;
    int lostAt = -1;
    double yaw0 = NAN;
    for (int f = 0; f < path.frames; ++f) {
        const FloorRender::Camera c = path.camera(f);
        const float size[2] = {static_cast<float>(c.width), static_cast<float>(c.height_px)}, offset[2] = {0, 0};
        fw.resetCamera(CameraBack, size, offset, static_cast<float>(c.focal));
        if (f == 0) {
            fw.addModel(0, anchorPx);
            const double range = path.mode == TrackerModeHeight
                                     ? c.height / 100.0
                                     : cv::norm(cv::Vec3d(anchor[0] - c.x, anchor[1] - c.y, c.height)) / 100.0;
            fw.reset(anchorPx, static_cast<float>(range), true, true, path.mode, 0.1f, 0.05f, 5.0f);
        }
        const cv::Mat& frame = frames[static_cast<std::size_t>(f)];
        float pitch = c.angleY, roll = c.angleX, yaw = static_cast<float>(c.heading);
        if (noisy) {
            const float bias = static_cast<float>(0.002 * f * PI / 180);  // a slow drift
            pitch += noise(random) + bias;
            roll += noise(random) + bias;
            yaw += noise(random);
        }
        fw.updateTrackingEngine(frame.data, c.width, frame.total(), yaw, pitch, roll, 0, 0, 0, false);
        row.lastStatus = fw.getSystemStatus();
        const bool lost = (row.lastStatus & StatusNotTracking) != 0;
        if (lost) {
            ++row.lost;
            if (!wasLost)
                lostAt = f;
        } else if (wasLost && row.recoveredAfter < 0) {
            row.recoveredAfter = f - lostAt;
        }
        wasLost = lost;
        if (f < 2 || lost)
            continue;
        const cv::Vec2d truth = FloorRender::project(c, anchor);
        if (truth[0] < 0 || truth[0] >= c.width || truth[1] < 0 || truth[1] >= c.height_px)
            continue;  // the anchor is out of view
        const float* p = fw.getTrackingPoint2D(0);
        const cv::Vec2d seen = FloorRender::floorPoint(c, p[0], p[1]);
        row.errorsCm.push_back(cv::norm(seen - anchor));
        // The target's yaw turns with the camera's heading about the surface's
        // normal, as the attitude's yaw does; on a wall a turn of any of the
        // device's angles can be such a heading.
        const sTelem1* results = fw.nativeInterface().handler().results;
        const double targetYaw = results->mainYaw - FloorRender::surfaceHeading(c);
        if (std::isnan(yaw0))
            yaw0 = targetYaw;
        row.yawErrorsDeg.push_back(std::fabs(std::remainder(targetYaw - yaw0, 2 * PI)) * 180 / PI);
    }
    return row;
}

// The renderer's floor is the exact warp's: no shift between them, for cameras
// turned every way (a wrong pixel centre or row order shows as a shift).
TEST(SurfaceAccuracy, RenderedFloorMatchesTheExactWarp) {
    BV_REQUIRE_GL();
    SurfaceRender::FloorScene scene(worldQuads(), 1280, 720);
    const cv::Mat texture = FloorRender::texture();
    struct Case {
        const char* name;
        FloorRender::Camera camera;
    };
    auto camera = [](double x, double y, float ax, float ay, double heading) {
        FloorRender::Camera c;
        c.x = x;
        c.y = y;
        c.angleX = ax;
        c.angleY = ay;
        c.heading = heading;
        return c;
    };
    const Case cases[] = {
        {"straight down", camera(0, 0, 0, 0, 0)},
        {"tilted", camera(0, 0, 0.35f, 0, 0)},
        {"rolled", camera(20, -30, 0.2f, 0.25f, 0)},
        {"turned", camera(70, 30, 0.35f, 0, -0.8)},
    };
    for (const Case& k : cases) {
        const cv::Mat gl = renderFrame(scene, k.camera), cpu = FloorRender::render(texture, k.camera);
        cv::Mat a, b;
        gl.convertTo(a, CV_32F);
        cpu.convertTo(b, CV_32F);
        cv::Mat window;
        cv::createHanningWindow(window, a.size(), CV_32F);
        const cv::Point2d shift = cv::phaseCorrelate(a, b, window);
        EXPECT_LT(std::hypot(shift.x, shift.y), 0.05) << k.name << ": " << shift;
        cv::Mat diff;
        cv::absdiff(gl, cpu, diff);
        EXPECT_LT(cv::mean(diff)[0], 3.0) << k.name;
    }
}

TEST(SurfaceAccuracy, RenderedFloorPaths) {
    BV_REQUIRE_GL();
    using FloorRender::Camera;
    auto tilted = [](Camera c) {
        c.angleX = 0.35f;  // 20° forward
        return c;
    };
    const Path paths[] = {
        {"still", 30, [&](int) { return tilted(Camera{}); }, 0.1, 0.1, 0.25, 0.5, 0},
        {"pan +-30 deg", 61,
         [&](int f) {
             Camera c = tilted(Camera{});
             c.heading = (30.0 * PI / 180) * std::sin(2 * PI * f / 60.0);
             return c;
         },
         0.65, 1.35, 0.5, 1.0, 0},
        {"dolly 1 m", 51,
         [&](int f) {
             Camera c = tilted(Camera{});
             c.y = -2.0 * f;  // 1 m over 50 frames
             return c;
         },
         0.2, 0.4, 0.25, 0.65, 0},
        {"orbit r 1 m", 61,
         [&](int f) {
             const double a = 2 * PI * f / 240.0;
             Camera c = tilted(Camera{});
             c.x = 100 * std::sin(a);
             c.y = 100 * (1 - std::cos(a));
             c.heading = -a;  // facing the centre (0, 100)
             return c;
         },
         1.5, 2.5, 0.25, 0.6, 0},
        {"zoom +10.5 %", 41,
         [&](int f) {
             Camera c = tilted(Camera{});
             c.focal = 1000.0 * (1.0 + 0.105 * std::min(1.0, f / 20.0));
             return c;
         },
         0.3, 0.3, 0.4, 0.7, 0},
        {"wall turn +-10", 61,
         [&](int f) {
             Camera c{};
             c.wall = true;
             c.wallX = c.angleX = FloorRender::WALL_ANGLE_X;  // facing the wall
             c.angleY = static_cast<float>((10.0 * PI / 180) * std::sin(2 * PI * f / 60.0));
             return c;
         },
         0.25, 0.4, 0.2, 0.3, 0, TrackerModeWall},
        {"wall pan +-10", 61,
         [&](int f) {
             Camera c{};
             c.wall = true;
             c.wallX = c.angleX = FloorRender::WALL_ANGLE_X;
             c.heading = (10.0 * PI / 180) * std::sin(2 * PI * f / 60.0);  // about the vertical, in the wall
             return c;
         },
         0.15, 0.25, 0.15, 0.3, 0, TrackerModeWall},
        {"look away, back", 70,
         [&](int f) {
             // Up to the horizon and beyond for frames 10..30, then back.
             Camera c = tilted(Camera{});
             const double t = f < 10 ? 0 : f < 20 ? (f - 10) / 10.0 : f < 30 ? 1 : f < 40 ? (40 - f) / 10.0 : 0;
             c.angleX = static_cast<float>(0.35 + t * 1.35);
             return c;
         },
         0.2, 0.3, 0.3, 0.6, 36},
    };
    std::printf("path             attitude  median cm   max cm  median deg  max deg  lost  frames to recover\n");
    SurfaceRender::FloorScene scene(worldQuads(), 1280, 720);
    for (const Path& p : paths) {
        std::vector<cv::Mat> frames;
        for (int f = 0; f < p.frames; ++f)
            frames.push_back(renderFrame(scene, p.camera(f)));
        for (const bool noisy : {false, true}) {
            const Row r = run(p, frames, noisy);
            const double med = median(r.errorsCm);
            const double mx = r.errorsCm.empty() ? NAN : *std::max_element(r.errorsCm.begin(), r.errorsCm.end());
            const double yawMed = median(r.yawErrorsDeg);
            const double yawMax =
                r.yawErrorsDeg.empty() ? NAN : *std::max_element(r.yawErrorsDeg.begin(), r.yawErrorsDeg.end());
            std::printf("%-16s %-8s %9.2f %8.2f %10.2f %8.2f %5d %8d\n", p.name, noisy ? "noisy" : "exact", med, mx,
                        yawMed, yawMax, r.lost, r.recoveredAfter);
            EXPECT_LT(yawMed, p.medianDeg) << p.name;
            EXPECT_LT(yawMax, p.maxDeg) << p.name;
            if (p.mode == TrackerModeWall) {
                EXPECT_EQ(r.lastStatus, static_cast<uint32_t>(StatusWallMode));  // tracking on a wall
            }
            if (p.recoverWithin > 0) {
                EXPECT_GT(r.lost, 0) << p.name;
                EXPECT_GT(r.recoveredAfter, 0) << p.name;
                EXPECT_LE(r.recoveredAfter, p.recoverWithin) << p.name;
            } else {
                EXPECT_EQ(r.lost, 0) << p.name;
            }
            EXPECT_FALSE(r.errorsCm.empty()) << p.name;
            EXPECT_LT(med, p.medianCm) << p.name << (noisy ? " noisy" : " exact");
            EXPECT_LT(mx, p.maxCm) << p.name << (noisy ? " noisy" : " exact");
        }
    }
}

}  // namespace
