/*
 * Checks the placement maths and the status word of the native interface without a camera image.
 * The first test gives the tracker's handler a device attitude and a hand-filled result, then
 * compares the model-view, translation and world position it computes with values derived
 * separately from the test renderer's camera. The second runs combinations of result flags through
 * the status update. In both tests the handler only borrows the result structure, so its pointer
 * is cleared before the interface goes away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "orv/SurfaceTracker/Context.h"
#include "orv/SurfaceTracker/NativeInterface.h"
#include "orv/SurfaceTracker/internal/TrackerInspection.h"
#include "orv/SurfaceTracker/tests/FloorPaths.h"

using namespace orv;

namespace {

// The floor point of a pixel in the engine's world (z up, metres) relative to
// the camera, from the renderer's ground truth (z down, centimetres).
cv::Vec3d trueFloorOffset(const FloorRender::Camera& c, double px, double py) {
    // The rotation is world-to-camera, so its transpose turns the pixel's ray into the world. With
    // the rotation at identity, a focal of 1000 and a height of 100 cm, a pixel 100 right of the
    // centre gives the ray (0.1, 0, 1), the floor point (10, 0, 100) and the result (0.1, 0, -1)
    // m.
    const cv::Vec3d ray((px - c.width / 2) / c.focal, (py - c.height_px / 2) / c.focal, 1.0);
    const cv::Vec3d d = FloorRender::worldRotation(c).t() * ray;
    // Stretches the ray until it has dropped by the camera's height, which needs a ray that points
    // downwards (d[2] > 0).
    const cv::Vec3d p = d * (c.height / d[2]);
    return cv::Vec3d(p[0], -p[1], -p[2]) * 0.01;
}

// A device-attitude camera tilted off the vertical, the tracker anchoring its
// model at a pixel off the optical axis: the model-view is the camera's own
// rotation, puts the model's origin back on that pixel and on the floor point
// under it; the world position of a pixel agrees.
TEST(SurfacePlacement, ATiltedCameraPlacesItsAnchorOnTheFloorUnderIt) {
    const struct {
        const char* name;
        float angleX, angleY;
        double heading;
    } cameras[] = {{"20 deg forward", 0.35f, 0.0f, 0.0},
                   {"forward, turned 30 deg", 0.35f, 0.0f, 0.5236},
                   {"forward and sideways", 0.35f, 0.2f, -0.3},
                   {"60 deg forward", 1.05f, 0.0f, 0.0}};
    const float anchors[][2] = {{640, 520}, {400, 450}, {900, 610}};
    for (const auto& cam : cameras) {
        FloorRender::Camera c;
        c.angleX = cam.angleX;
        c.angleY = cam.angleY;
        c.heading = cam.heading;
        // The diagonal flips y and z, the same change of axes as in trueFloorOffset, so the matrix
        // takes engine-world directions straight to camera axes.
        const cv::Matx33d truth = FloorRender::worldRotation(c) * cv::Matx33d(1, 0, 0, 0, -1, 0, 0, 0, -1);
        for (const auto& anchor : anchors) {
            SCOPED_TRACE(testing::Message() << cam.name << " at (" << anchor[0] << ", " << anchor[1] << ")");
            // Each of the twelve pairs of camera and anchor gets its own interface, so no attitude
            // or model carries over from the pair before.
            VLNativeInterface ni(1, true, false, false);
            const float size[2] = {1280, 720}, offset[2] = {0, 0};
            ni.resetCamera(CameraBack, size, offset, static_cast<float>(c.focal));
            SysStateHandler& h = TrackerInspection::handler(ni);
            h.SetInternalGyroData(0, 0, 0, true);  // device heading 0 is the reference
            const cv::Matx33f D = FloorPaths::attitudeMatrix(c);
            // The handler takes angles, so they are read back out of the matrix. Both atan2 pairs
            // share the cosine of the first angle as a factor, which cancels; only a first angle
            // of 90 degrees either way would leave them undefined.
            h.SetInternalGyroData(std::asin(D(1, 2)), std::atan2(-D(0, 2), D(2, 2)), -std::atan2(D(1, 0), D(1, 1)),
                                  true);
            h.SetModelViewMatrixData(false, false);
            auto results = std::make_unique<sTelem1>();
            results->cameraHeight = static_cast<float>(c.height);
            results->trackingFlag = 1;
            results->out.targetAnchors[0] = {anchor[0], anchor[1], 1};
            h.results = results.get();
            Matrix44F attitude;
            std::copy(std::begin(h.attitude), std::end(h.attitude), attitude.m);
            Vec3 worldPoint{};
            ni.calcWorldPos(attitude, Vec2F{anchor[0], anchor[1]}, worldPoint);
            const float world[3] = {worldPoint.x, worldPoint.y, worldPoint.z};
            h.models[0].active = true;
            ni.CalcProjectionMatrix(0, &h.models[0], false, true);
            // results is declared after ni and so is destroyed before it; without this line the
            // handler would hold a dead pointer while ni is torn down.
            h.results = nullptr;

            // make_mat4 reads the sixteen floats by columns, hence mv[column][row] against
            // truth(row, column).
            const glm::mat4 mv = glm::make_mat4(h.models[0].modelView);
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(mv[k][r], truth(r, k), 1e-4) << r << "," << k;
            // Column 3 is the model's origin in camera coordinates; projecting it must give the
            // anchor back within a twentieth of a pixel.
            EXPECT_NEAR(c.focal * mv[3][0] / mv[3][2] + 640, anchor[0], 0.05);
            EXPECT_NEAR(c.focal * mv[3][1] / mv[3][2] + 360, anchor[1], 0.05);
            const cv::Vec3d expected = trueFloorOffset(c, anchor[0], anchor[1]);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(h.models[0].translation[k], expected[k], 1e-3) << k;
                EXPECT_NEAR(world[k], expected[k], 1e-3) << k;
            }
        }
    }
}

}  // namespace

TEST(SurfaceInterface, ResultsFoldIntoTheStatusWord) {
    auto results = std::make_unique<sTelem1>();
    // A tracking flag of 2 is expected to raise the not-tracking bit just as 0 does, and the last
    // row checks that all four bits can stand together.
    const struct {
        int32_t trackingFlag, lowQuality, qualityClear, wall;
        uint32_t expected;
    } cases[] = {
        {1, 0, 0, 0, 0u},
        {0, 0, 0, 0, StatusNotTracking},
        {1, 1, 0, 0, StatusLowQuality},
        {1, 0, 1, 0, StatusQualityDropping},
        {2, 1, 1, 1, StatusNotTracking | StatusLowQuality | StatusQualityDropping | StatusWallMode},
    };
    for (const auto& c : cases) {
        results->trackingFlag = c.trackingFlag;
        results->out.lowQualityOut = c.lowQuality;
        results->out.qualityFlagClear = c.qualityClear;
        results->out.wallActive = c.wall;
        // A new interface for each case keeps status bits of an earlier row from showing up in a
        // later one.
        VLNativeInterface fresh(1, false, false, false);
        TrackerInspection::handler(fresh).results = results.get();
        fresh.updateSystemStatus();
        EXPECT_EQ(fresh.getSystemStatus(), c.expected) << c.trackingFlag << c.lowQuality << c.qualityClear << c.wall;
        TrackerInspection::handler(fresh).results = nullptr;
    }
}
