#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/DemoPicture.h"
#include "assistant/internal/IFrameWriter.h"
#include "platform/iosurface/IOSurface.h"
#include "testing/base/SystemLogCapture.h"
#include "testing/relay/RelayClients.h"

namespace {

using namespace std::chrono_literals;
using VCam::Infrastructure::Builders::createFrameWriter;

TEST(DemoFrameEmitter, SendsOnlyWhileStartedAndAlwaysTheSameMessage) {
    std::atomic<int> calls{0};
    std::atomic<xpc_object_t> seen{nullptr};
    bool pictureOk = false;
    std::mutex timesMutex;
    std::vector<std::chrono::steady_clock::time_point> times;
    auto emitter = createFrameWriter([&](xpc_object_t message) {
        {
            std::lock_guard lock(timesMutex);
            times.push_back(std::chrono::steady_clock::now());
        }
        if (calls++ == 0) {
            IOSurfaceRef s = IOSurfaceLookupFromXPCObject(xpc_dictionary_get_value(message, "frame"));
            pictureOk = s && IOSurfaceGetWidth(s) == 1280 && IOSurfaceGetHeight(s) == 720 &&
                        std::memcmp(IOSurfaceGetBaseAddress(s), VCam::Infrastructure::DemoPicture::bytes(),
                                    VCam::Infrastructure::DemoPicture::BYTES) == 0;
            if (s)
                CFRelease(s);
            seen = message;
        } else {
            EXPECT_EQ(message, seen.load());
        }
        EXPECT_EQ(xpc_dictionary_get_int64(message, "command"), 6);
    });
    ASSERT_TRUE(emitter);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls, 0);  // paused from construction
    emitter->stop();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(calls, 0);
    emitter->start();
    emitter->start();
    constexpr int FRAMES = 10;
    ASSERT_TRUE(QuorTesting::eventually([&] { return calls >= FRAMES; }));
    emitter->stop();
    int sent = calls;
    EXPECT_TRUE(pictureOk);
    // Never faster than 30 Hz: each frame waits out its interval from the start
    // of the one before (the first may have begun up to two intervals before
    // its callback ran on a loaded machine).
    std::lock_guard lock(timesMutex);
    ASSERT_EQ(times.size(), size_t(sent));
    EXPECT_GE(times[FRAMES - 1] - times[0], (FRAMES - 3) * 33ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls, sent);
}

// The relay stops the demonstration when a writer comes: a frame already
// being handed out must be through before stop returns, or it would reach
// readers behind the writer's first frames.
TEST(DemoFrameEmitter, StopWaitsForTheFrameUnderWayAndNoneFollows) {
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<int> calls{0};
    auto emitter = createFrameWriter([&, released](xpc_object_t) {
        if (calls++ == 0) {
            entered.set_value();
            released.wait();
        }
    });
    emitter->start();
    entered.get_future().wait();
    auto stopped = std::async(std::launch::async, [&] { emitter->stop(); });
    EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);  // still handing out the first frame
    release.set_value();
    stopped.get();
    int sent = calls;
    std::this_thread::sleep_for(100ms);  // three frame intervals
    EXPECT_EQ(calls, sent);
    EXPECT_EQ(sent, 1);
}

TEST(DemoFrameEmitter, ASlowCallbackIsNeverOverlapped) {
    std::atomic<int> inside{0}, overlaps{0}, calls{0};
    auto emitter = createFrameWriter([&](xpc_object_t) {
        if (inside++)
            ++overlaps;
        std::this_thread::sleep_for(50ms);  // longer than a frame interval
        --inside;
        ++calls;
    });
    emitter->start();
    constexpr int CALLS = 7;
    ASSERT_TRUE(QuorTesting::eventually([&] { return calls >= CALLS; }));
    emitter.reset();
    EXPECT_EQ(overlaps, 0);
}

TEST(DemoFrameEmitter, DestroyingAPausedEmitterSendsNothingAndAnEmptyCallbackIsRefused) {
    QuorTesting::SystemLogCapture log;
    EXPECT_EQ(createFrameWriter(nullptr), nullptr);
    EXPECT_EQ(log.count("ERROR: 'Callback is NULL'"), 1u);
    auto emitter = createFrameWriter([](xpc_object_t) { ADD_FAILURE(); });
    emitter.reset();
}

// Sets the stack size every new thread gets by default, so that starting
// a thread fails, and puts the old one back afterwards.
class ThreadsCannotStart {
public:
    ThreadsCannotStart() {
        pthread_getattr_default_np(&saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, size_t(1) << 46);
        pthread_setattr_default_np(&huge);
        pthread_attr_destroy(&huge);
    }
    ~ThreadsCannotStart() {
        pthread_setattr_default_np(&saved);
        pthread_attr_destroy(&saved);
    }

private:
    pthread_attr_t saved;
};

// Without its thread the emitter stays paused: the relay serves on without
// the demonstration picture instead of ending at start-up.
TEST(DemoFrameEmitter, WithoutItsThreadTheEmitterStaysPaused) {
    QuorTesting::SystemLogCapture log;
    std::atomic<int> calls{0};
    std::unique_ptr<VCam::Infrastructure::IFrameWriter> emitter;
    {
        ThreadsCannotStart noThreads;
        ASSERT_NO_THROW(emitter = createFrameWriter([&](xpc_object_t) { ++calls; }));
    }
    ASSERT_TRUE(emitter);
    EXPECT_EQ(log.count("ERROR: 'Can't create worker of demo-frames'"), 1u);
    emitter->start();
    EXPECT_EQ(log.count("ERROR: 'Demo frame is not inited'"), 1u);
    emitter.reset();
    EXPECT_EQ(calls, 0);
}

}  // namespace
