// Many threads at once on one queue: run under ThreadSanitizer by tools/tsan.sh,
// and under the ordinary build they catch lost or doubled items.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "testing/base/Eventually.h"

namespace {

// In the first test these give 8 * 200 = 1600 counted items on each of the two queues.
constexpr int THREADS = 8;
constexpr int ROUNDS = 200;

TEST(DispatchStress, MixedSyncAsyncAndGroupsFromManyThreadsRunEveryItemOnce) {
    auto serial = Platform::Dispatch::createSerialQueue("stress.serial");
    auto concurrent = Platform::Dispatch::createConcurrentQueue("stress.concurrent");
    auto group = Platform::Dispatch::Group::create();
    int unguarded = 0;  // touched only by the serial queue's items
    std::atomic<int> concurrentRuns{0};
    std::atomic<int> notified{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < THREADS; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; ++i) {
                // Adding t makes the callers reach sync in different rounds: caller 0 at i = 0, 3,
                // 6, caller 1 at i = 2, 5, 8. Blocking and queued items so meet on the serial
                // queue.
                if ((i + t) % 3 == 0)
                    serial->sync([&] { ++unguarded; });
                else
                    serial->async(group, [&] { ++unguarded; });
                concurrent->async(group, [&] { concurrentRuns.fetch_add(1); });
                if (i % 50 == 0)
                    group->notify(serial, [&] { notified.fetch_add(1); });
            }
        });
    for (auto& caller : callers)
        caller.join();
    // The group covers the async items alone; the sync ones had finished before their callers
    // could be joined.
    ASSERT_TRUE(group->wait(std::chrono::seconds(30)));
    int seen = 0;
    // Reading through the queue puts the read after the increments, so the plain int needs no
    // lock.
    serial->sync([&] { seen = unguarded; });
    EXPECT_EQ(seen, THREADS * ROUNDS);
    EXPECT_EQ(concurrentRuns.load(), THREADS * ROUNDS);
    // Notifications run on the serial queue, so they are done by a last sync.
    serial->sync([] {});
    // Each caller notifies at i = 0, 50, 100 and 150, so 8 * 4 = 32 are due.
    EXPECT_EQ(notified.load(), THREADS * (ROUNDS / 50));
}

TEST(DispatchStress, QueuesDroppedRightAfterTheirLastItemStillRunIt) {
    std::atomic<int> runs{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < THREADS; ++t)
        callers.emplace_back([&] {
            for (int i = 0; i < ROUNDS; ++i) {
                auto queue = Platform::Dispatch::createSerialQueue("stress.short");
                // The local handle is dropped at the end of the round, perhaps before this item
                // has started.
                queue->async([&] { runs.fetch_add(1); });
                if (i % 4 == 0)
                    queue->after(std::chrono::microseconds(50), [&] { runs.fetch_add(1); });
            }
        });
    for (auto& caller : callers)
        caller.join();
    // 1600 plain items, plus 50 delayed ones per caller (i = 0, 4, up to 196), make 2000.
    const int expected = THREADS * ROUNDS + THREADS * (ROUNDS / 4);
    // Waiting for >= lets a doubled item end the wait too; the equality check below then reports
    // it.
    QuorTesting::eventually([&] { return runs.load() >= expected; });
    EXPECT_EQ(runs.load(), expected);
}

}  // namespace
