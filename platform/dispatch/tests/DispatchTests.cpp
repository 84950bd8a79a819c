/*
 * Exercises the dispatch queues through their public interface: order and reentrancy on serial
 * queues, overlap on concurrent ones, delayed items, groups, the exception handler and the global
 * queues. Items report back through promises, atomics or captured locals, and the test thread
 * reads plain locals after a sync, a future or a lock has ordered the item's writes before the
 * read. Waits on futures and groups carry a time limit, so work that does not arrive shows up as a
 * failed check. Blocking items are held by a promise that the test sets once it has looked at the
 * blocked state.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "testing/base/Eventually.h"

using namespace std::chrono_literals;

namespace {

using QuorTesting::eventually;

TEST(DispatchSerialQueue, RunsItemsOneAtATimeInOrder) {
    auto queue = Platform::Dispatch::createSerialQueue("test.serial.order");
    std::vector<int> order;
    std::atomic<int> running{0}, maxRunning{0};
    for (int i = 0; i < 200; ++i)
        queue->async([&, i] {
            // An item that started while another was still inside would get 2 here, which the
            // maxRunning check is there to catch.
            int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            // The vector has no lock: it relies on the queue running one item at a time.
            order.push_back(i);
            --running;
        });
    // An empty sync serves as a barrier, since it returns after the items queued before it have
    // run.
    queue->sync([] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxRunning.load(), 1);
}

TEST(DispatchSerialQueue, SyncFromItsOwnWorkRunsInline) {
    auto queue = Platform::Dispatch::createSerialQueue("test.serial.reentrant");
    std::promise<bool> sameThread;
    queue->async([&] {
        auto outer = std::this_thread::get_id();
        std::thread::id inner;
        // If this were queued behind the running item, that item would wait for itself. The limit
        // of 10 s below turns such a deadlock into a failed assertion.
        queue->sync([&] { inner = std::this_thread::get_id(); });
        sameThread.set_value(inner == outer);
    });
    auto result = sameThread.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

TEST(DispatchSerialQueue, SyncWaitsForEarlierWorkAndRethrows) {
    auto queue = Platform::Dispatch::createSerialQueue("test.serial.sync");
    std::atomic<bool> earlierDone{false};
    queue->async([&] {
        // The sleep keeps this item busy while the test thread reaches sync; a sync that overtook
        // it would read false.
        std::this_thread::sleep_for(50ms);
        earlierDone = true;
    });
    bool sawEarlier = false;
    queue->sync([&] { sawEarlier = earlierDone.load(); });
    EXPECT_TRUE(sawEarlier);
    // An exception from a sync item comes back to the caller, unlike one from an async item, which
    // goes to the uncaught exception handler.
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue goes on working after a failed sync.
    int value = 0;
    queue->sync([&] { value = 7; });
    EXPECT_EQ(value, 7);
}

TEST(DispatchSerialQueue, QueuedWorkRunsAfterLastReferenceIsDropped) {
    std::promise<void> ran;
    {
        auto queue = Platform::Dispatch::createSerialQueue("test.serial.orphan");
        // The sleep holds the queue, so that the second item is likely still pending when the
        // handle goes out of scope.
        queue->async([] { std::this_thread::sleep_for(20ms); });
        queue->async([&] { ran.set_value(); });
    }
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(DispatchConcurrentQueue, RunsItemsInParallel) {
    auto queue = Platform::Dispatch::createConcurrentQueue("test.concurrent");
    // Two items that each wait for the other only finish when they overlap.
    std::promise<void> a, b;
    auto group = Platform::Dispatch::Group::create();
    std::atomic<int> met{0};
    queue->async(group, [&] {
        a.set_value();
        // If the items ran one after the other, the first would give up after 10 s and the second
        // would find its promise already set, so met would end at 1 and not 2.
        if (b.get_future().wait_for(10s) == std::future_status::ready)
            ++met;
    });
    queue->async(group, [&] {
        b.set_value();
        if (a.get_future().wait_for(10s) == std::future_status::ready)
            ++met;
    });
    // The limit is longer than the 10 s an item may wait, so items that fail to meet still finish
    // before the group wait gives up.
    EXPECT_TRUE(group->wait(20s));
    EXPECT_EQ(met.load(), 2);
}

TEST(DispatchConcurrentQueue, SyncRunsOnCallerWithQueueCurrent) {
    auto queue = Platform::Dispatch::createConcurrentQueue("test.concurrent.sync");
    std::thread::id ranOn;
    const Platform::Dispatch::Queue* current = nullptr;
    queue->sync([&] {
        ranOn = std::this_thread::get_id();
        current = Platform::Dispatch::currentQueue();
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(current, queue.get());
    // Outside the item the thread has no current queue again, so sync must undo what it set on the
    // calling thread.
    EXPECT_EQ(Platform::Dispatch::currentQueue(), nullptr);
}

TEST(DispatchQueue, LabelIsKeptWholeWhileThreadNameIsCut) {
    // The label has 44 bytes. Linux keeps a thread name in 16 bytes with its terminator, so the
    // first 15 remain, ending in "AVeryL".
    const std::string label = "com.brvn.AVeryLongPoolNameBeyondFifteenBytes";
    auto queue = Platform::Dispatch::createSerialQueue(label, Platform::Dispatch::QoS::Utility);
    std::string seenLabel, threadName;
    std::promise<void> done;
    queue->async([&] {
        seenLabel = Platform::Dispatch::currentQueueLabel();
        char name[64] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
        // Set last: the future's wait orders the writes to both strings before the test thread
        // reads them.
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(seenLabel, label);
    EXPECT_EQ(queue->label(), label);
    EXPECT_EQ(threadName, label.substr(0, 15));
    EXPECT_EQ(Platform::Dispatch::currentQueueLabel(), "");
}

TEST(DispatchQueue, AfterRunsInDueOrderNotSubmissionOrder) {
    auto queue = Platform::Dispatch::createSerialQueue("test.after");
    // The test thread polls order while the items may still be adding to it, so both sides take
    // the lock.
    std::mutex m;
    std::vector<int> order;
    // Taken before either item is submitted, so the measured time includes the whole delay and
    // cannot come out under 100 ms through late submission.
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstAt{};
    // Submitted first but due last: plain submission order would give {2, 1}.
    queue->after(200ms, [&] {
        std::lock_guard lock(m);
        order.push_back(2);
    });
    queue->after(100ms, [&] {
        std::lock_guard lock(m);
        firstAt = std::chrono::steady_clock::now() - start;
        order.push_back(1);
    });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return order.size() == 2;
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Just the lower bound is checked, because a busy machine may run the item later.
    EXPECT_GE(firstAt, 100ms);
}

TEST(DispatchGroup, WaitNotifyAndTimeout) {
    auto queue = Platform::Dispatch::createConcurrentQueue("test.group");
    auto group = Platform::Dispatch::Group::create();
    EXPECT_TRUE(group->wait(0ns));  // empty group

    std::promise<void> release;
    // Three items wait on the same release, which takes a shared_future; each item holds its own
    // copy.
    auto released = release.get_future().share();
    std::atomic<int> finished{0};
    for (int i = 0; i < 3; ++i)
        queue->async(group, [&, released] {
            released.wait();
            ++finished;
        });
    // The items are still held by release, so this wait has to run into its time limit.
    EXPECT_FALSE(group->wait(20ms));

    std::promise<int> notified;
    // Registered while the group is busy. The value it reports is the number of items finished
    // when it ran, so 3 shows that it did not run early.
    group->notify(Platform::Dispatch::createSerialQueue("test.group.notify"),
                  [&] { notified.set_value(finished.load()); });
    release.set_value();
    EXPECT_TRUE(group->wait(10s));
    // The notification runs on its own queue and may come after group->wait returns, so it is
    // awaited separately.
    auto seen = notified.get_future();
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(seen.get(), 3);
}

// The handler is a plain function without captures, so what it records lives at namespace scope.
std::atomic<int> handledExceptions{0};
std::string lastFailingLabel;
void countingHandler(const std::string& label, std::exception_ptr) {
    // Written before the counter goes up; the test reads it after a sync on the throwing queue.
    lastFailingLabel = label;
    ++handledExceptions;
}

TEST(DispatchQueue, ExceptionEscapingAsyncGoesToHandlerAndQueueGoesOn) {
    handledExceptions = 0;  // a repeated run counts afresh
    Platform::Dispatch::setUncaughtExceptionHandler(&countingHandler);
    auto queue = Platform::Dispatch::createSerialQueue("test.throwing");
    queue->async([] { throw std::runtime_error("escaped"); });
    // An int is not a std::exception, so this checks that the handler path takes any thrown type.
    queue->async([] { throw 42; });
    int after = 0;
    // Runs behind both throwing items, so once it returns the handler has been called for them,
    // and after == 1 shows the queue still works.
    queue->sync([&] { after = 1; });
    EXPECT_EQ(handledExceptions.load(), 2);
    EXPECT_EQ(lastFailingLabel, "test.throwing");
    EXPECT_EQ(after, 1);
    Platform::Dispatch::setUncaughtExceptionHandler(nullptr);
}

TEST(DispatchGlobalQueues, OnePerPriorityConcurrentAndStable) {
    using P = Platform::Dispatch::GlobalPriority;
    const Platform::Dispatch::QueuePtr& high = Platform::Dispatch::globalQueue(P::High);
    // Compares the addresses of the handles themselves: repeated calls must return a reference to
    // the same stored handle, not just to an equal one.
    EXPECT_EQ(&high, &Platform::Dispatch::globalQueue(P::High));
    EXPECT_NE(high.get(), Platform::Dispatch::globalQueue(P::Default).get());
    EXPECT_NE(Platform::Dispatch::globalQueue(P::Low).get(), Platform::Dispatch::globalQueue(P::Background).get());
    EXPECT_FALSE(high->isSerial());
    EXPECT_EQ(Platform::Dispatch::globalQueue(P::Background)->qos(), Platform::Dispatch::QoS::Background);

    // Many more items than the concurrency limit all complete.
    auto group = Platform::Dispatch::Group::create();
    std::atomic<int> count{0};
    for (int i = 0; i < 1000; ++i)
        Platform::Dispatch::globalQueue(P::Default)->async(group, [&] { ++count; });
    EXPECT_TRUE(group->wait(20s));
    EXPECT_EQ(count.load(), 1000);
}

TEST(DispatchSerialQueue, ManySerialQueuesWithBlockingWorkAllProgress) {
    // Serial queues always get a thread: more blocked drains than the
    // concurrency limit must not starve a later queue.
    const int blocked = Platform::Dispatch::concurrencyLimit() + 2;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::vector<Platform::Dispatch::QueuePtr> queues;
    auto group = Platform::Dispatch::Group::create();
    for (int i = 0; i < blocked; ++i) {
        queues.push_back(Platform::Dispatch::createSerialQueue("test.blocked"));
        // The future is captured by value, so each item waits on its own copy.
        queues.back()->async(group, [released] { released.wait(); });
    }
    std::promise<void> last;
    Platform::Dispatch::createSerialQueue("test.free")->async([&] { last.set_value(); });
    // A failed EXPECT does not end the test, so release is still set below and the blocked items
    // can finish.
    EXPECT_EQ(last.get_future().wait_for(10s), std::future_status::ready);
    release.set_value();
    EXPECT_TRUE(group->wait(10s));
}

}  // namespace
