// A worker thread that cannot be started, for want of a thread or of memory for one,
// loses no work and does not stop the class from starting threads later: the push
// that asked for it returns normally, a drain whose thread failed runs on the class's
// next free thread, and the next push asks for a thread again.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/internal/RootPool.h"
#include "testing/base/Eventually.h"

namespace {

using namespace Platform::Dispatch;

TEST(DispatchThreadStart, WorkWhoseThreadCannotStartStillRunsAndLaterWorkGetsThreads) {
    const struct {
        const char* what;
        std::exception_ptr error;
    } cases[] = {
        {"no thread", std::make_exception_ptr(std::system_error(EAGAIN, std::generic_category(), "no thread"))},
        {"no memory", std::make_exception_ptr(std::bad_alloc())},
    };
    for (const auto& c : cases) {
        std::promise<void> gate;
        const std::shared_future<void> open = gate.get_future().share();
        // Shared with the work, which a failing case may leave to run after it.
        auto ran = std::make_shared<std::atomic<int>>(0);
        int queued = 0;

        // Each serial queue's drain takes one parked thread of the class, until one has to
        // start a thread: that start fails.
        std::vector<QueuePtr> serials;
        Detail::failThreadStartsForTesting(1, c.error);
        while (Detail::threadStartFailuresLeftForTesting() > 0 && serials.size() < 1000) {
            serials.push_back(createSerialQueue("test.start.serial", QoS::Utility));
            EXPECT_NO_THROW(serials.back()->async([open, ran] { open.wait(), ++*ran; })) << c.what;
            ++queued;
        }
        // Every thread of the class is held now: concurrent work asks for a new one, which fails.
        auto concurrent = createConcurrentQueue("test.start.concurrent", QoS::Utility);
        Detail::failThreadStartsForTesting(1, c.error);
        while (Detail::threadStartFailuresLeftForTesting() > 0 && queued < 1000) {
            EXPECT_NO_THROW(concurrent->async([open, ran] { open.wait(), ++*ran; })) << c.what;
            ++queued;
        }
        concurrent->async([ran] { ++*ran; });
        ++queued;
        gate.set_value();
        EXPECT_TRUE(QuorTesting::eventually([&] { return *ran == queued; }))
            << c.what << ": " << *ran << " of " << queued;

        // Once every thread is parked again, new work still gets one.
        auto later = std::make_shared<std::promise<void>>();
        concurrent->async([later] { later->set_value(); });
        EXPECT_EQ(later->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.what;
        Detail::failThreadStartsForTesting(0, nullptr);
    }
}

}  // namespace
