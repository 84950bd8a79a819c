/*
 * Measures how closely the tracker follows a floor or wall point when its frames come from the
 * real renderer. One test first confirms that the rendered floor agrees with the exact image warp,
 * since a shift there would pass for tracking error. The other renders each path once and replays
 * it twice, with exact and with noisy attitudes, through run(), which gathers errors and losses in
 * a Row. The medians, maxima and recovery times are printed as a table and held against the limits
 * that come with each path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "orv/SurfaceTracker/OrvalisFramework.h"
#include "orv/SurfaceTracker/internal/TrackerInspection.h"
#include "orv/SurfaceTracker/tests/FloorPaths.h"
#include "orv/SurfaceTracker/tests/FloorRender.h"
#include "orv/SurfaceTracker/tests/gl/FloorScene.h"
#include "orv/SurfaceTracker/tests/gl/FloorWorld.h"
#include "testing/gl/GLTestContext.h"

#include <opencv2/imgproc.hpp>

using namespace orv;

namespace {

constexpr double PI = 3.141592653589793;

// Errors are kept only for tracked frames with the anchor in view, so the two lists can be shorter
// than the path. recoveredAfter stays at -1 until tracking first comes back.
struct Row {
    std::vector<double> errorsCm;
    std::vector<double> yawErrorsDeg;
    int lost = 0;
    int recoveredAfter = -1;
    uint32_t lastStatus = 0;
};

// Takes a copy because it sorts. With an even count it returns the upper of the two middle values,
// so {1, 2, 3, 4} gives 3. An empty list gives NaN, which fails any EXPECT_LT instead of passing
// unnoticed.
double median(std::vector<double> v) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Row run(const FloorPaths::Path& path, const std::vector<cv::Mat>& frames, bool noisy) {
    OrvalisFramework fw(1, false, false, false);
    FloorRender::Camera c0 = path.camera(0);
    const float anchorPx[2] = {640, 520};
    // The surface point under the starting pixel is the fixed truth that later frames are compared
    // with.
    const cv::Vec2d anchor = FloorRender::floorPoint(c0, anchorPx[0], anchorPx[1]);
    // The fixed seed gives each noisy run the same random sequence, so results can be compared
    // from one run to the next.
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
        // The model and the reset belong to the first frame only, and come after resetCamera, so
        // the tracker starts with the camera's size and focal already set.
        if (f == 0) {
            fw.addModel(0, anchorPx);
            // Height mode takes the camera's height, the other modes the straight distance to the
            // anchor, both in metres. From 100 cm up, with the anchor 75 cm to the side, that is
            // 1.00 against 1.25.
            const double range = path.mode == TrackerModeHeight
                                     ? c.height / 100.0
                                     : cv::norm(cv::Vec3d(anchor[0] - c.x, anchor[1] - c.y, c.height)) / 100.0;
            fw.reset(anchorPx, static_cast<float>(range), true, true, path.mode, 0.1f, 0.05f, 5.0f);
        }
        const cv::Mat& frame = frames[static_cast<std::size_t>(f)];
        float pitch = c.angleY, roll = c.angleX, yaw = static_cast<float>(c.heading);
        if (noisy) {
            // By frame 100 the bias is 0.2 degrees, twice the spread of the random noise. It goes
            // into pitch and roll but not into yaw.
            const float bias = static_cast<float>(0.002 * f * PI / 180);  // a slow drift
            pitch += noise(random) + bias;
            roll += noise(random) + bias;
            yaw += noise(random);
        }
        fw.updateTrackingEngine(frame.data, c.width, frame.total(), yaw, pitch, roll, 0, 0, 0, false);
        row.lastStatus = fw.getSystemStatus();
        const bool lost = (row.lastStatus & StatusNotTracking) != 0;
        // The recovery time runs from the first lost frame to the first tracked one: lost at 40
        // and tracked again at 46 gives 6. Later losses still add to the count but leave that
        // figure alone.
        if (lost) {
            ++row.lost;
            if (!wasLost)
                lostAt = f;
        } else if (wasLost && row.recoveredAfter < 0) {
            row.recoveredAfter = f - lostAt;
        }
        wasLost = lost;
        // The first two frames are left out of the errors, though a loss in them has already been
        // counted.
        if (f < 2 || lost)
            continue;
        const cv::Vec2d truth = FloorRender::project(c, anchor);
        if (truth[0] < 0 || truth[0] >= c.width || truth[1] < 0 || truth[1] >= c.height_px)
            continue;  // the anchor is out of view
        const float* p = fw.getTrackingPoint2D(0);
        // The tracked pixel is cast back onto the surface through the true camera, so the error is
        // in centimetres there and does not depend on how far away the camera is.
        const cv::Vec2d seen = FloorRender::floorPoint(c, p[0], p[1]);
        row.errorsCm.push_back(cv::norm(seen - anchor));
        // The target's yaw turns with the camera's heading about the surface's
        // normal, as the attitude's yaw does; on a wall a turn of any of the
        // device's angles can be such a heading.
        const sTelem1* results = TrackerInspection::handler(fw).results;
        const double targetYaw = results->mainYaw - FloorRender::surfaceHeading(c);
        // The first measured yaw becomes the zero, which removes any constant offset between the
        // two definitions of yaw.
        if (std::isnan(yaw0))
            yaw0 = targetYaw;
        // remainder() wraps the difference to at most half a turn, so 359 degrees counts as an
        // error of 1.
        row.yawErrorsDeg.push_back(std::fabs(std::remainder(targetYaw - yaw0, 2 * PI)) * 180 / PI);
    }
    return row;
}

// The renderer's floor is the exact warp's: no shift between them, for cameras
// turned every way (a wrong pixel centre or row order shows as a shift).
TEST(SurfaceAccuracy, RenderedFloorMatchesTheExactWarp) {
    BV_REQUIRE_GL();
    SurfaceRender::FloorScene scene(FloorWorld::quads(), 1280, 720);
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
        const cv::Mat gl = FloorWorld::renderFrame(scene, k.camera), cpu = FloorRender::render(texture, k.camera);
        cv::Mat a, b;
        gl.convertTo(a, CV_32F);
        cpu.convertTo(b, CV_32F);
        cv::Mat window;
        // The window fades the borders out; phase correlation treats images as periodic, and hard
        // edges would disturb the peak.
        cv::createHanningWindow(window, a.size(), CV_32F);
        const cv::Point2d shift = cv::phaseCorrelate(a, b, window);
        EXPECT_LT(std::hypot(shift.x, shift.y), 0.05) << k.name << ": " << shift;
        cv::Mat diff;
        cv::absdiff(gl, cpu, diff);
        // The mean difference catches what a shift cannot show, such as wrong brightness or a
        // wrong scale about the centre.
        EXPECT_LT(cv::mean(diff)[0], 3.0) << k.name;
    }
}

TEST(SurfaceAccuracy, RenderedFloorPaths) {
    BV_REQUIRE_GL();
    const std::vector<FloorPaths::Path> paths = FloorPaths::all();
    std::printf("path             attitude  median cm   max cm  median deg  max deg  lost  frames to recover\n");
    SurfaceRender::FloorScene scene(FloorWorld::quads(), 1280, 720);
    for (const FloorPaths::Path& p : paths) {
        // Both runs use the same frames, so any difference between the exact and the noisy row
        // comes from the attitude.
        std::vector<cv::Mat> frames;
        for (int f = 0; f < p.frames; ++f)
            frames.push_back(FloorWorld::renderFrame(scene, p.camera(f)));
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
            // Equality, not a bit test: wall mode must be set and the loss and quality bits must
            // be clear on the last frame.
            if (p.mode == TrackerModeWall) {
                EXPECT_EQ(r.lastStatus, static_cast<uint32_t>(StatusWallMode));  // tracking on a wall
            }
            // A path with a recovery limit has to lose tracking at least once, or it would test
            // nothing. If tracking never returns, recoveredAfter is still -1 and fails the second
            // check.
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
