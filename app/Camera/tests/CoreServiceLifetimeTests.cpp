// The processing thread's end: the service object must outlive its thread, even
// when the worker is still starting up when the service goes away.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/Camera/CoreService.h"
#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/tests/NullVirtualCam.h"
#include "testing/base/Eventually.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"
#include "testing/qt/QtLogCapture.h"

namespace {

TEST(CoreServiceLifetime, DestroyedWhileItsWorkerIsStillStartingItWaitsForTheThread) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    QuorTesting::QtLogCapture messages;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> workerMade{false};
    auto service = std::make_unique<VCam::CoreService>(nullptr, [&] {
        released.wait();  // a worker that takes longer to start than stop waits
        workerMade = true;
        return new VCam::CoreServiceWorker(nullptr, std::make_shared<VCam::Testing::NullVirtualCam>());
    });
    // Lets the worker start only once stop has given up waiting for the thread.
    std::thread releaser([&] {
        QuorTesting::eventually([&] { return messages.contains("CoreService was unable to exit!"); });
        release.set_value();
    });
    service.reset();  // would end the process if the thread still ran
    releaser.join();
    EXPECT_TRUE(workerMade);
    EXPECT_EQ(messages.count("CoreService was unable to exit!"), 1u);
}

}  // namespace
