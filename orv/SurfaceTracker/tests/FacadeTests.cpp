#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "SurfaceFixtures.h"
#include "orv/SurfaceTracker/FrameDriver.h"
#include "orv/SurfaceTracker/OrvalisFramework.h"
#include "orv/SurfaceTracker/internal/TrackerInspection.h"

using namespace orv;

namespace {

constexpr float F = 1000.0f;

struct Tracker {
    OrvalisFramework fw{1, false, false, false};
    int w, h;
    Tracker(int width, int height) : w(width), h(height) {
        const float size[2] = {static_cast<float>(w), static_cast<float>(h)}, offset[2] = {0, 0};
        fw.resetCamera(CameraBack, size, offset, F);
    }
    void feed(const cv::Mat& frame) {
        ASSERT_TRUE(frame.isContinuous());
        fw.updateTrackingEngine(frame.data, w, frame.total(), 0, 0, 0, 0, 0, 0, false);
    }
};

// A float of the debug record, which follows the 2480-byte debug image.
float recordFloat(const uint8_t* debugData, int offset) {
    float v;
    std::memcpy(&v, debugData + 2480 + offset, sizeof v);
    return v;
}

// A floor seen from straight above: the camera's motion over it moves the
// texture by whole and fractional pixels.
cv::Mat floorAt(const cv::Mat& texture, float dx, float dy, int w, int h) {
    const cv::Matx33d H(1, 0, -dx, 0, 1, -dy, 0, 0, 1);
    cv::Mat out;
    cv::warpPerspective(texture, out, cv::Mat(H), cv::Size(w, h), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

TEST(SurfaceFacade, CameraSizesAndProjection) {
    Tracker t(1280, 720);
    const float* P = t.fw.getProjectionMatrix();
    EXPECT_FLOAT_EQ(P[0], 2 * F / 1280);
    EXPECT_FLOAT_EQ(P[5], -2 * F / 720);
    EXPECT_FLOAT_EQ(P[10], 1.0016013f);
    EXPECT_FLOAT_EQ(P[11], 1.0f);
    EXPECT_FLOAT_EQ(P[14], -0.040032022f);
    EXPECT_EQ(t.fw.getSystemStatus() & StatusFrameTooLarge, 0u);
    const float big[2] = {1281, 720}, offset[2] = {0, 0};
    t.fw.resetCamera(CameraBack, big, offset, F);
    EXPECT_NE(t.fw.getSystemStatus() & StatusFrameTooLarge, 0u);
    EXPECT_FLOAT_EQ(t.fw.getProjectionMatrix()[0], 2 * F / 1280);  // the old size stays
    // No picture at all is refused the same way: 2f / w would divide by zero.
    const float none[][2] = {{0, 0}, {0, 720}, {-640, -360}};
    for (const auto& size : none) {
        Tracker fresh(640, 360);
        fresh.fw.resetCamera(CameraBack, size, offset, F);
        EXPECT_NE(fresh.fw.getSystemStatus() & StatusFrameTooLarge, 0u) << size[0];
        EXPECT_FLOAT_EQ(fresh.fw.getProjectionMatrix()[0], 2 * F / 640) << size[0];
    }
    EXPECT_EQ(t.fw.getMaximumFrameWidthSupported(), 1280);
    EXPECT_EQ(t.fw.getMaximumFrameHeightSupported(), 720);
    EXPECT_EQ(t.fw.getMaximumNumPixels(), 921600);
    EXPECT_FLOAT_EQ(t.fw.getVersion(), 5.3f);
}

TEST(SurfaceFacade, ModelCommandsAndBadIndices) {
    Tracker t(640, 360);
    const float origin[2] = {0, 0};
    EXPECT_TRUE(t.fw.addModel(0, origin));
    EXPECT_FALSE(t.fw.addModel(0, origin));
    EXPECT_NE(t.fw.getSystemStatus() & StatusModelAlreadyActive, 0u);
    const float* mv = t.fw.getModelViewMatrix(5);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(mv[k], 0.0f);
    EXPECT_NE(t.fw.getSystemStatus() & StatusBadModelIndex, 0u);
    EXPECT_FALSE(t.fw.rotateBy(1, 10, 2));  // one slot only
    EXPECT_TRUE(t.fw.removeModel(0));
    EXPECT_FALSE(t.fw.removeModel(0));
    EXPECT_NE(t.fw.getSystemStatus() & StatusModelNotActive, 0u);
    const float* p = t.fw.getTrackingPoint2D(3);
    EXPECT_EQ(p[0], 0.0f);
}

TEST(SurfaceFacade, ShortOrNarrowBuffersAreRefused) {
    Tracker t(640, 360);
    const float origin[2] = {0, 0};
    t.fw.addModel(0, origin);
    // Exactly as long as the frame needs, on the heap so that AddressSanitizer
    // sees any read past it.
    std::vector<uint8_t> exact(640 * 360, 90);
    t.fw.updateTrackingEngine(exact.data(), 640, exact.size(), 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(t.fw.getSystemStatus() & StatusFrameTooLarge, 0u);
    std::vector<uint8_t> shortFrame(640 * 359);
    t.fw.updateTrackingEngine(shortFrame.data(), 640, shortFrame.size(), 0, 0, 0, 0, 0, 0, false);
    EXPECT_NE(t.fw.getSystemStatus() & StatusFrameTooLarge, 0u);
    std::vector<uint8_t> strided(700 * 359 + 640);
    t.fw.updateTrackingEngine(strided.data(), 700, strided.size(), 0, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(t.fw.getSystemStatus() & StatusFrameTooLarge, 0u);
    t.fw.updateTrackingEngine(strided.data(), 600, strided.size(), 0, 0, 0, 0, 0, 0, false);
    EXPECT_NE(t.fw.getSystemStatus() & StatusFrameTooLarge, 0u);
}

TEST(SurfaceFacade, CamerasNarrowerThanACropStepTrackNothing) {
    // A side under 8 pixels is cropped to 0, one of 8 to 15 leaves a level 0
    // of 2 or 3 pixels: every image then holds too few pixels to read, through
    // selection, tracking, recovery and its warp.
    for (const auto& [w, h] : {std::pair{4, 400}, std::pair{400, 4}, std::pair{12, 400}, std::pair{400, 12}}) {
        Tracker t(w, h);
        const float origin[2] = {0, 0};
        t.fw.addModel(0, origin);
        const cv::Mat frame = SurfaceFixtures::valueNoise(w, h, 4, 7);
        for (int k = 0; k < 12; ++k)
            t.fw.updateTrackingEngine(frame.data, w, frame.total(), 0.05f * k, -0.03f * k, 0.02f * k, 0, 0, 0, false);
        EXPECT_EQ(TrackerInspection::handler(t.fw).context->workBundle->featureCount, 0) << w << "x" << h;
    }
}

TEST(SurfaceFacade, StraightDownPlacementAndTheCentreSlot) {
    Tracker t(640, 360);
    const cv::Mat texture = SurfaceFixtures::valueNoise(900, 700, 10, 21);
    const float centre[2] = {320, 180};
    t.fw.addModel(0, centre);
    const float positions[2] = {320, 180};
    t.fw.reset(positions, 1.5f, true, true, TrackerModeHeight, 0.1f, 0.05f, 5.0f);
    t.feed(floorAt(texture, 0, 0, 640, 360));
    const float* mv = t.fw.getModelViewMatrix(0);
    // Attitude 0: diag(1, −1, −1, 1); the model lies 1.5 m below the camera.
    EXPECT_NEAR(mv[0], 1.0f, 1e-6f);
    EXPECT_NEAR(mv[5], -1.0f, 1e-6f);
    EXPECT_NEAR(mv[10], -1.0f, 1e-6f);
    for (int k = 0; k < 16; ++k)
        EXPECT_FALSE(std::isnan(mv[k])) << k;
    const Model3D& m = TrackerInspection::handler(t.fw).models[0];
    EXPECT_NEAR(m.translation[0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.translation[2], -1.5f, 1e-6f);
    EXPECT_NEAR(mv[14], 1.5f, 1e-5f);  // −1 · −1.5
    // The debug record holds the scale the placement used until the next debug read.
    EXPECT_NEAR(recordFloat(t.fw.getDebugData(), 288), 1.5f, 1e-5f);
    EXPECT_EQ(recordFloat(t.fw.getDebugData(), 288), 0.0f);

    // A model ahead of the camera faces it: the facing turns it about the vertical.
    const float ahead[2] = {320, 300};
    t.fw.reset(ahead, 1.5f, true, true, TrackerModeHeight, 0.1f, 0.05f, 5.0f);
    TrackerInspection::handler(t.fw).models[0].forcedFrames = 1;
    t.feed(floorAt(texture, 0, 0, 640, 360));
    const Model3D& a = TrackerInspection::handler(t.fw).models[0];
    const float l = std::hypot(a.translation[0], a.translation[1]);
    ASSERT_GT(l, 0.1f);
    EXPECT_NEAR(a.orientation[0], a.translation[1] / l, 1e-6f);
    EXPECT_NEAR(a.orientation[4], a.translation[0] / l, 1e-6f);

    // By distance the scale goes in the first word and spans the whole unit ray.
    t.fw.getDebugData();
    t.fw.reset(positions, 1.5f, true, true, TrackerModeDistance, 0.1f, 0.05f, 5.0f);
    t.feed(floorAt(texture, 0, 0, 640, 360));
    const float* d = TrackerInspection::handler(t.fw).models[0].translation;
    const uint8_t* record = t.fw.getDebugData();
    EXPECT_GT(recordFloat(record, 284), 0.1f);
    EXPECT_NEAR(recordFloat(record, 284), std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1e-5f);
    EXPECT_EQ(recordFloat(record, 288), 0.0f);
}

// The camera glides over the floor: the placed model stays on its floor spot.
TEST(SurfaceFacade, ModelFollowsTheFloor) {
    Tracker t(640, 360);
    const cv::Mat texture = SurfaceFixtures::valueNoise(1000, 800, 10, 33);
    const float start[2] = {300, 170};
    t.fw.addModel(0, start);
    t.fw.reset(start, 1.5f, true, true, TrackerModeHeight, 0.1f, 0.05f, 5.0f);
    float dx = 0, dy = 0;
    int lost = 0;
    for (int frame = 0; frame < 40; ++frame) {
        t.feed(floorAt(texture, dx, dy, 640, 360));
        if (t.fw.getSystemStatus() & StatusNotTracking)
            ++lost;
        if (frame >= 2) {
            const float* p = t.fw.getTrackingPoint2D(0);
            // The spot on the floor moves against the camera.
            EXPECT_NEAR(p[0], start[0] - dx, 1.0f) << frame;
            EXPECT_NEAR(p[1], start[1] - dy, 1.0f) << frame;
        }
        dx += 1.7f;
        dy += 0.6f;
    }
    EXPECT_EQ(lost, 0);
    int n = 0;
    const float anywhere[2] = {0, 0};
    t.fw.getFeatures(anywhere, 0.0f, &n);
    EXPECT_GT(n, 50);
}

TEST(SurfaceFacade, HalvedFramesReportFullFrameCoordinates) {
    Tracker t(1280, 720);
    const cv::Mat texture = SurfaceFixtures::valueNoise(1400, 900, 20, 5);
    const float start[2] = {700, 300};
    t.fw.addModel(0, start);
    t.fw.reset(start, 1.5f, true, true, TrackerModeHeight, 0.1f, 0.05f, 5.0f);
    for (int frame = 0; frame < 6; ++frame)
        t.feed(floorAt(texture, 2.0f * frame, 0, 1280, 720));
    const float* p = t.fw.getTrackingPoint2D(0);
    EXPECT_NEAR(p[0], 700.0f - 10.0f, 2.0f);
    EXPECT_NEAR(p[1], 300.0f, 2.0f);
    int n = 0;
    const float anywhere[2] = {0, 0};
    const float* f = t.fw.getFeatures(anywhere, 0.0f, &n);
    ASSERT_GT(n, 0);
    float maxX = 0;
    for (int i = 0; i < n; ++i)
        maxX = std::fmax(maxX, f[2 * i]);
    EXPECT_GT(maxX, 700.0f);  // beyond the halved frame's width
}

// The hold engine tracks in butterfly mode while the zoom state stays 0; a
// frame update with no active model copies the frame but does not track.
TEST(SurfaceFacade, HoldEngineAndIdleFrames) {
    Tracker t(640, 360);
    const cv::Mat texture = SurfaceFixtures::valueNoise(1000, 800, 10, 3);
    const cv::Mat frame = floorAt(texture, 0, 0, 640, 360);
    t.feed(frame);
    EXPECT_EQ(TrackerInspection::handler(t.fw).results, nullptr);
    EXPECT_EQ(std::memcmp(TrackerInspection::handler(t.fw).frameBuffer.data(), frame.data, frame.total()), 0);
    const float start[2] = {320, 180};
    t.fw.addModel(0, start);
    t.fw.reset(start, 1.5f, true, true, TrackerModeHeight, 0.1f, 0.05f, 5.0f);
    for (int f = 0; f < 8; ++f) {
        const cv::Mat moved = floorAt(texture, 1.5f * f, 0, 640, 360);
        t.fw.updateStateChangeTrackingEngine(moved.data, 640, moved.total(), 0, 0, 0, 0, 0, 0, false, 500.0f, start);
        EXPECT_EQ(t.fw.getSystemStatus() & (StatusHolding | StatusNotTracking), 0u) << f;
    }
    EXPECT_NE(TrackerInspection::handler(t.fw).inPrms.modeWord & ContextConstants::MODE_BUTTERFLY, 0u);
    EXPECT_NEAR(t.fw.getTrackingPoint2D(0)[0], 320.0f - 1.5f * 7, 1.0f);
}

// Outside a hold the hold engine's positions do not move a model: a newly
// added one is placed where addModel put it.
TEST(SurfaceFacade, HoldPositionsOnlyPlaceWhileHolding) {
    Tracker t(640, 360);
    const cv::Mat texture = SurfaceFixtures::valueNoise(1000, 800, 10, 3);
    const cv::Mat frame = floorAt(texture, 0, 0, 640, 360);
    const float added[2] = {320, 180}, elsewhere[2] = {100, 50};
    t.fw.addModel(0, added);
    t.fw.updateStateChangeTrackingEngine(frame.data, 640, frame.total(), 0, 0, 0, 0, 0, 0, false, 500.0f, elsewhere);
    EXPECT_EQ(t.fw.getSystemStatus() & StatusHolding, 0u);
    EXPECT_FLOAT_EQ(t.fw.getTrackingPoint2D(0)[0], 320.0f);
    EXPECT_FLOAT_EQ(t.fw.getTrackingPoint2D(0)[1], 180.0f);
}

TEST(SurfaceFacade, DebugDataKeepsTheRecordAndClearsTheTrace) {
    Tracker t(640, 360);
    const float origin[2] = {0, 0};
    t.fw.addModel(0, origin);
    t.fw.getModelViewMatrix(0);
    const uint8_t* a = t.fw.getDebugData();
    float head[2];
    std::memcpy(head, a, sizeof head);
    EXPECT_EQ(head[0], 2.0f);
    EXPECT_EQ(head[1], 626.0f);
    std::vector<uint8_t> first(a + 2480, a + 2480 + 340);
    EXPECT_NE(first[100] & 0x10, 0);
    const uint8_t* b = t.fw.getDebugData();
    EXPECT_EQ(std::memcmp(first.data(), b + 2480, 100), 0);
    EXPECT_EQ(b[2480 + 100], 0);
}

TEST(SurfaceFacade, DebugAccessNeedsTheExactString) {
    auto ctx = CreateOrvalisContext();
    ctx->lastTelemetry = &ctx->telemetryRecords[1];
    EXPECT_EQ(GetTrackResultsDbg(*ctx, DriverConstants::DEBUG_ACCESS), ctx->lastTelemetry);
    std::string longer = std::string(DriverConstants::DEBUG_ACCESS) + "x";
    EXPECT_EQ(GetTrackResultsDbg(*ctx, longer.c_str()), nullptr);
    EXPECT_EQ(GetTrackResultsDbg(*ctx, std::string(DriverConstants::DEBUG_ACCESS, 35).c_str()), nullptr);
    EXPECT_EQ(std::strlen(DriverConstants::DEBUG_ACCESS), 36u);
}

}  // namespace
