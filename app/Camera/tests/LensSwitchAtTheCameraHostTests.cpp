// A lens switch as another program reading the camera sees it: the synthetic camera -> the
// processing thread's worker -> the relay program -> the device plug-in in a camera host,
// every frame told by the colour its lens paints. Between the old lens's last frame and the
// new one's first the camera shows as it is; from the new lens's first frame on, every frame
// shows the new lens.
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Src/Effects/ComplexEffect.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "app/Camera/CoreService.h"
#include "app/Camera/CoreServiceWorker.h"
#include "platform/capture/SyntheticCamera.h"
#include "testing/base/TempFolder.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"
#include "testing/relay/RelayProcess.h"
#include "tools/camera-host/CameraHost.h"
#include "tools/camera-host/FrameLooks.h"
#include "tools/camera-host/NewFrameGaps.h"
#include "tools/camera-host/SwitchWindow.h"

namespace {

using namespace std::chrono_literals;
namespace Writer = BV::Diorel::Infrastructure;
namespace Window = QuorCameraHost::SwitchWindowConstants;

// A new lens's first frames as slow as a first load makes them (they compile what they first
// draw): several camera frames come while each is made.
constexpr int SLOW_FRAMES = 3;
constexpr auto SLOW_FRAME = 100ms;

class SlowFirstFramesWorker : public VCam::CoreServiceWorker {
public:
    SlowFirstFramesWorker() : CoreServiceWorker(nullptr) {}

protected:
    std::pair<std::shared_ptr<BV::TextureBase>, std::shared_ptr<BV::TextureBase>> applyEffect(
        const QImage& frame) override {
        if (seen_.lock() != currentEffect()) {
            seen_ = currentEffect();
            slowFrames_ = SLOW_FRAMES;
        }
        if (slowFrames_ > 0) {
            --slowFrames_;
            std::this_thread::sleep_for(SLOW_FRAME);
        }
        return CoreServiceWorker::applyEffect(frame);
    }

private:
    std::weak_ptr<BV::ComplexEffect> seen_;
    int slowFrames_ = 0;
};

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class LensSwitchAtTheCameraHost : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        QuorTesting::qtApplication();
        camera = std::make_shared<Platform::Capture::SyntheticCamera>("Switch Camera");
        Platform::Capture::setDevicesForTesting(std::vector<Platform::Capture::DevicePtr>{camera});
    }
    void TearDown() override { Platform::Capture::setDevicesForTesting(std::nullopt); }

    // A lens that paints a square of `colour` over the middle of the picture.
    std::string markerLens(const std::string& name, const glm::vec4& colour) {
        Writer::SceneLensDescription description;
        description.marker = Writer::SceneLensMarker{{0.5f, 0.5f}, 0.4f, colour};
        const std::string path = work.path() + "/" + name + ".lns";
        Writer::writeSceneLensArchive(description, work.path() + "/" + name, path);
        return path;
    }

    // The frames the camera host takes, each told by its look, until `until` (steady clock,
    // seconds) or, with `into`, until that look has shown for AFTER_SHOWN_SECONDS (a loaded machine
    // may take long to show it: at most MAX_SECONDS).
    void takeFrames(double until, char into = 0) {
        const double start = steadyNow();
        double shownAt = -1;
        while (steadyNow() < start + MAX_SECONDS) {
            QCoreApplication::processEvents();
            auto frame = host.nextFrame(100ms);
            if (!frame)
                continue;
            const double at = std::chrono::duration<double>(frame->queuedAt.time_since_epoch()).count();
            gaps.add(*frame, at);
            frames.push_back({at, QuorCameraHost::lookOf(*frame, looks), gaps.lastWasNew()});
            if (into && shownAt < 0 && frames.back().look == into)
                shownAt = at;
            if (at >= until && (!into || (shownAt >= 0 && at >= shownAt + AFTER_SHOWN_SECONDS)))
                return;
        }
    }
    static constexpr double AFTER_SHOWN_SECONDS = 1.5;
    static constexpr double MAX_SECONDS = 60;

    QuorTesting::TempSocketFolder sockets;
    QuorTesting::TempFolder work;
    std::shared_ptr<Platform::Capture::SyntheticCamera> camera;
    const std::vector<QuorCameraHost::Look> looks = {{'A', {{{255, 0, 255}}}}, {'B', {{{0, 255, 0}}}}};
    QuorCameraHost::CameraHost host;
    QuorCameraHost::NewFrameGaps gaps;
    std::vector<QuorCameraHost::SwitchFrame> frames;
};

TEST_F(LensSwitchAtTheCameraHost, FromTheNewLensesFirstFrameOnEveryFrameShowsIt) {
    QuorTesting::RelayProcess relay(QUOR_RELAY_BINARY);
    ASSERT_TRUE(relay.ready());
    const std::string lensA = markerLens("a", {1.0f, 0.0f, 1.0f, 1.0f});
    const std::string lensB = markerLens("b", {0.0f, 1.0f, 0.0f, 1.0f});
    std::atomic<int> sessions{0};
    std::atomic<int> loads{0};
    VCam::CoreService service(nullptr, [] { return new SlowFirstFramesWorker(); });
    QObject::connect(&service, &VCam::CoreService::sessionStatusChanged,
                     [&](bool started, const std::string&) { sessions += started ? 1 : -1; });
    QObject::connect(&service, &VCam::CoreService::lensLoaded, [&] { ++loads; });
    std::atomic<bool> started{false};
    QObject::connect(&service, &VCam::CoreService::started, [&] { started = true; });
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return started.load(); }));
    emit service.setInputCamera("Switch Camera");
    emit service.setLens("a", QString::fromStdString(lensA));
    emit service.startProcessing();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return loads == 1; }));
    std::string error;
    ASSERT_TRUE(host.load(QUOR_PLUGIN_LIBRARY, error)) << error;
    ASSERT_TRUE(host.startStream());
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return sessions == 1; }));
    // Until the first lens shows at the host (the relay's own picture may come first).
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] {
        auto frame = host.nextFrame(100ms);
        return frame && QuorCameraHost::lookOf(*frame, looks) == 'A';
    }));

    struct Switch {
        const char* id;
        const std::string& lens;
        char from, into;
    };
    const Switch switches[] = {{"b", lensB, 'A', 'B'}, {"a", lensA, 'B', 'A'}};
    for (const Switch& s : switches) {
        frames.clear();
        takeFrames(steadyNow() + Window::BEFORE_SECONDS);
        const double switchedAt = steadyNow();
        emit service.setLens(s.id, QString::fromStdString(s.lens));
        takeFrames(switchedAt + Window::AFTER_SECONDS, s.into);
        const QuorCameraHost::SwitchMeasure m =
            QuorCameraHost::measureSwitch(frames, switchedAt, s.from, s.into, MAX_SECONDS);
        EXPECT_TRUE(m.newShown) << s.from << " into " << s.into << ": " << m.frames;
        EXPECT_EQ(m.blinks, 0) << s.from << " into " << s.into << ": " << m.frames;
    }

    EXPECT_TRUE(host.stopStream());
    host.unload();
    emit service.stopProcessing();
    service.stop();
}

}  // namespace
