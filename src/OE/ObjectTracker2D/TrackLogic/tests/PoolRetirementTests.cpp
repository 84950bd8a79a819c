#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "src/OE/Debug/ThreadPool.h"
#include "src/OE/ObjectTracker2D/TrackLogic/PoolRetirement.h"

namespace OE::ObjectTracker2D {
namespace {

TEST(PoolRetirement, ReturnsWhileTheWorkerIsStillBusy) {
    // Were retiring to wait for the blocked item, this test would never end.
    auto gate = std::make_shared<std::promise<void>>();
    auto opened = std::make_shared<std::shared_future<void>>(gate->get_future().share());
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto pool = std::make_unique<PlatformSpecific::iOS::ThreadPool>(1);
    pool->enqueue([opened, finished](int) {
        opened->wait();
        finished->store(true);
    });
    RetirePool(std::move(pool));
    EXPECT_FALSE(finished->load());
    gate->set_value();
    RetirePool(nullptr);  // nothing to retire
}

}  // namespace
}  // namespace OE::ObjectTracker2D
