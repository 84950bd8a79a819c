// The main road, across processes on one machine: the synthetic camera ->
// the processing thread's worker with a lens -> the relay writer -> the relay
// program -> the device plug-in in a camera host.
#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "app/Camera/CoreService.h"
#include "platform/capture/SyntheticCamera.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/qt/QtApplication.h"
#include "testing/relay/RelayProcess.h"
#include "tools/camera-host/CameraHost.h"

namespace {

using namespace std::chrono_literals;
using Platform::Capture::SyntheticCamera;
namespace Pattern = Platform::Capture::SyntheticPattern;

class CameraPipelineEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        QuorTesting::qtApplication();
        camera = std::make_shared<SyntheticCamera>("End To End Camera");
        Platform::Capture::setDevicesForTesting(std::vector<Platform::Capture::DevicePtr>{camera});
        lens = work.path() + "/lens.lns";
        BV::Diorel::Infrastructure::writeSceneLensArchive({true, std::nullopt}, work.path() + "/lens.d", lens);
    }
    void TearDown() override { Platform::Capture::setDevicesForTesting(std::nullopt); }
    void runRoad(bool relayLate);

    QuorTesting::TempSocketFolder sockets;
    QuorTesting::TempFolder work;
    std::shared_ptr<SyntheticCamera> camera;
    std::string lens;
};

// The plug-in's placeholder, yellow all over: it stands in for frames that
// have not come for a second, as on a starved machine.
bool isPlaceholder(const QuorCameraHost::Frame& frame) {
    for (size_t at = 0; at + 2 < frame.rgb.size(); at += 3 * 7919)
        if (frame.rgb[at] != 0xFF || frame.rgb[at + 1] != 0xFF || frame.rgb[at + 2] != 0)
            return false;
    return true;
}

// The whole road; `relayLate`: the relay starts only once the application
// runs its lens, as when a user starts the application first.
void CameraPipelineEndToEnd::runRoad(bool relayLate) {
    std::optional<QuorTesting::RelayProcess> relay;
    if (!relayLate) {
        relay.emplace(QUOR_RELAY_BINARY);
        ASSERT_TRUE(relay->ready());
    }

    std::atomic<int> sessions{0};
    std::atomic<bool> lensLoaded{false};
    QString lensError;
    VCam::CoreService service;
    QObject::connect(&service, &VCam::CoreService::sessionStatusChanged, [&](bool started, const std::string& name) {
        sessions += started ? 1 : -1;
        EXPECT_FALSE(name.empty());
    });
    QObject::connect(&service, &VCam::CoreService::lensLoaded, [&] { lensLoaded = true; });
    QObject::connect(&service, &VCam::CoreService::lensLoadError, [&](const QString& e) { lensError = e; });
    std::atomic<bool> started{false};
    QObject::connect(&service, &VCam::CoreService::started, [&] { started = true; });
    // Requests sent before the worker is wired reach nobody.
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return started.load(); }));
    emit service.setInputCamera("End To End Camera");
    emit service.setLens("end-to-end", QString::fromStdString(lens));
    emit service.startProcessing();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return lensLoaded || !lensError.isEmpty(); }));
    ASSERT_TRUE(lensError.isEmpty()) << lensError.toStdString();
    if (relayLate) {
        // Past the writer's first attempts and a few of its retries.
        const auto until = std::chrono::steady_clock::now() + 3s;
        QuorTesting::processEventsUntil([&] { return std::chrono::steady_clock::now() > until; });
        relay.emplace(QUOR_RELAY_BINARY);
        ASSERT_TRUE(relay->ready());
    }

    QuorCameraHost::CameraHost host;
    std::string error;
    ASSERT_TRUE(host.load(QUOR_PLUGIN_LIBRARY, error)) << error;
    ASSERT_TRUE(host.startStream());
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return sessions == 1; }));

    // The relay's demonstration picture may come first, then the camera's
    // frames through the lens, with the placeholder wherever they are late.
    // The grabber hands on the newest camera frame at each tick, so a frame
    // comes as often as the camera is late (a starved camera's, many times):
    // frames are read until the counters have risen.
    std::vector<uint32_t> counters;
    const auto deadline = std::chrono::steady_clock::now() + 2min;
    while ((counters.size() < 10 || counters.back() == counters.front()) &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        auto frame = host.nextFrame(100ms);
        if (!frame)
            continue;
        ASSERT_EQ(frame->width, 1280u);
        ASSERT_EQ(frame->height, 720u);
        ASSERT_EQ(frame->rgb.size(), 2764800u);
        if (isPlaceholder(*frame))
            continue;
        const uint8_t* rgb = frame->rgb.data();
        if (!Pattern::isUpright(rgb, 1280, 720, 1280 * 3, Pattern::RGB)) {
            EXPECT_TRUE(counters.empty()) << "a camera frame arrived upside down or mirrored";
            continue;
        }
        counters.push_back(Pattern::readCounter(rgb, 1280, 720, 1280 * 3, Pattern::RGB));
    }
    ASSERT_GE(counters.size(), 10u);
    // A frame never goes back.
    for (size_t i = 1; i < counters.size(); ++i)
        EXPECT_GE(counters[i], counters[i - 1]) << "frame " << i;
    EXPECT_GT(counters.back(), counters.front());
    EXPECT_LE(counters.back(), camera->framesDelivered());

    EXPECT_TRUE(host.stopStream());
    EXPECT_TRUE(QuorTesting::processEventsUntil([&] { return sessions == 0; }));
    host.unload();
    emit service.stopProcessing();
    service.stop();
}

TEST_F(CameraPipelineEndToEnd, TheLensOutputReachesTheCameraHostUprightWithRisingCounters) { runRoad(false); }

// Without the relay at the application's start, the camera host would get
// only the relay's own test picture: no upright camera frame, no counters.
TEST_F(CameraPipelineEndToEnd, ARelayStartedAfterTheApplicationGetsTheLensOutput) { runRoad(true); }

}  // namespace
