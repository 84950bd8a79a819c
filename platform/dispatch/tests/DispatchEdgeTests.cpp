// Edges of the queues: work queued from inside a sync, nested syncs, far-off
// timers, unbalanced groups, global queue identities, thread names and the
// exception handler reset.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"

using namespace std::chrono_literals;

namespace {

// Work queued while a sync holds the idle queue on the caller's thread runs
// once the sync is over.
TEST(DispatchSerialQueue, WorkQueuedFromAnInlineSyncStillRuns) {
    auto queue = Platform::Dispatch::createSerialQueue("test.sync.queues");
    std::promise<void> ran;
    queue->sync([&] { queue->async([&] { ran.set_value(); }); });
    EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

// A sync on a queue that an outer frame of this thread is already running
// runs inline, however many other queues lie in between.
TEST(DispatchSerialQueue, SyncBackIntoAnOuterQueueRunsInline) {
    auto outer = Platform::Dispatch::createSerialQueue("test.nested.outer");
    auto inner = Platform::Dispatch::createSerialQueue("test.nested.inner");
    auto done = std::make_shared<std::promise<const Platform::Dispatch::Queue*>>();
    auto result = done->get_future();
    outer->async([outer, inner, done] {
        inner->sync([&] { outer->sync([&] { done->set_value(Platform::Dispatch::currentQueue()); }); });
    });
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "the nested sync waits for its own thread";
    EXPECT_EQ(result.get(), outer.get());
}

// A delay too long for the clock saturates instead of wrapping into the past.
TEST(DispatchQueue, AFarOffDelayNeverFallsDue) {
    auto queue = Platform::Dispatch::createSerialQueue("test.after.far");
    auto farRan = std::make_shared<std::atomic<bool>>(false);
    queue->after(std::chrono::nanoseconds::max(), [farRan] { *farRan = true; });
    std::promise<bool> soon;
    queue->after(1ms, [&, farRan] { soon.set_value(farRan->load()); });
    auto seen = soon.get_future();
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(seen.get());
}

TEST(DispatchGroup, ALeaveWithoutAnEnterIsIgnored) {
    auto group = Platform::Dispatch::Group::create();
    group->leave();
    group->enter();
    EXPECT_FALSE(group->wait(0ns));  // one member inside, not zero
    group->leave();
    EXPECT_TRUE(group->wait(0ns));
}

// A queue that keeps its work and notes whether the group already looked empty
// to a waiter while the work was being queued.
class NotingQueue final : public Platform::Dispatch::Queue {
public:
    explicit NotingQueue(std::shared_ptr<Platform::Dispatch::Group> watched)
        : Queue("test.noting", Platform::Dispatch::QoS::Default, true), group(std::move(watched)) {}
    using Queue::async;
    void async(Platform::Dispatch::Work work) override {
        emptyWhileQueueing = group->wait(0ns);
        kept.push_back(std::move(work));
    }
    void sync(Platform::Dispatch::Work work) override { work(); }

    std::shared_ptr<Platform::Dispatch::Group> group;
    bool emptyWhileQueueing = true;
    std::vector<Platform::Dispatch::Work> kept;
};

// A waiter that returns before the notifications are queued would let work synced on
// their queue after the wait run before them: the group is empty only once they are queued.
TEST(DispatchGroup, AWaiterSeesTheGroupEmptyOnlyOnceItsNotificationsAreQueued) {
    auto group = Platform::Dispatch::Group::create();
    auto queue = std::make_shared<NotingQueue>(group);
    group->enter();
    group->notify(queue, [] {});
    group->leave();
    ASSERT_EQ(queue->kept.size(), 1u);
    EXPECT_FALSE(queue->emptyWhileQueueing);
    EXPECT_TRUE(group->wait(0ns));
}

TEST(DispatchGlobalQueues, EachPriorityAndClassHasItsOwnLabelAndClass) {
    using P = Platform::Dispatch::GlobalPriority;
    using Q = Platform::Dispatch::QoS;
    const struct {
        P priority;
        const char* label;
        Q qos;
    } cases[] = {{P::High, "global.high", Q::UserInitiated},
                 {P::Default, "global.default", Q::Default},
                 {P::Low, "global.low", Q::Utility},
                 {P::Background, "global.background", Q::Background}};
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::Dispatch::globalQueue(c.priority)->label(), c.label);
        EXPECT_EQ(Platform::Dispatch::globalQueue(c.priority)->qos(), c.qos) << c.label;
        EXPECT_EQ(Platform::Dispatch::qosOfGlobalPriority(c.priority), c.qos) << c.label;
        EXPECT_EQ(Platform::Dispatch::globalQueue(c.qos), Platform::Dispatch::globalQueue(c.priority)) << c.label;
    }
    const auto& interactive = Platform::Dispatch::globalQueue(Q::UserInteractive);
    EXPECT_EQ(interactive->label(), "global.user-interactive");
    EXPECT_EQ(interactive->qos(), Q::UserInteractive);
    EXPECT_FALSE(interactive->isSerial());
}

// The kernel keeps 15 bytes of a thread name: a character that would be cut
// in two is left out whole.
TEST(DispatchQueue, ThreadNamesAreCutBetweenCharacters) {
    const std::string label = "abcdefghijklmn\xC3\xA9tail";  // the é spans bytes 15 and 16
    auto queue = Platform::Dispatch::createSerialQueue(label, Platform::Dispatch::QoS::Background);
    std::promise<std::string> name;
    queue->async([&] {
        char buffer[64] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name.set_value(buffer);
    });
    auto seen = name.get_future();
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(seen.get(), "abcdefghijklmn");
}

std::atomic<int> caught{0};
void countCaught(const std::string&, std::exception_ptr) { ++caught; }

TEST(DispatchQueue, ANullHandlerPutsTheDefaultBack) {
    auto queue = Platform::Dispatch::createSerialQueue("test.handler.reset");
    Platform::Dispatch::setUncaughtExceptionHandler(&countCaught);
    queue->async([] { throw std::runtime_error("counted"); });
    queue->sync([] {});
    EXPECT_EQ(caught.load(), 1);
    Platform::Dispatch::setUncaughtExceptionHandler(nullptr);
    queue->async([] { throw std::runtime_error("printed, not counted"); });
    queue->sync([] {});
    EXPECT_EQ(caught.load(), 1);
}

}  // namespace
