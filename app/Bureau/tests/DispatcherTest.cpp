/*
 * Tests the dispatcher through a journal of strings that the fake components append to, so that
 * one comparison checks both what was delivered and in which order. The fixture owns the journal
 * and a new dispatcher for each test. Actions go in through add(), and a test then runs the event
 * loop or calls the dispatcher directly to have them processed. Late reports are played by fakes
 * that hold back their signal until the test sends it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Bureau/Dispatcher.h"
#include "testing/qt/QtApplication.h"

using ::testing::ElementsAre;

namespace {

// One journal shared by every component, so that order across them shows.
using Journal = std::vector<std::string>;

// Writes name:type for an action and name:start or name:stop for the life cycle. With startLate or
// stopLate set it notes the call but stays silent, and the test completes the step with
// reportStarted() or reportStopped().
class RecordingStore : public Bureau::BaseStore {
public:
    RecordingStore(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}

    void process(std::shared_ptr<Bureau::Action> action) override {
        journal_.push_back(name_ + ":" + std::to_string(action->type));
        // Runs after the journal entry is written, so an action whose callback throws still shows
        // in the journal.
        if (onAction)
            onAction(*action);
    }
    void start() override {
        journal_.push_back(name_ + ":start");
        if (!startLate)
            emit started();
    }
    void stop() override {
        journal_.push_back(name_ + ":stop");
        if (!stopLate)
            emit stopped();
    }
    void reportStarted() { emit started(); }
    void reportStopped() { emit stopped(); }

    bool startLate = false;
    bool stopLate = false;
    std::function<void(const Bureau::Action&)> onAction;

private:
    std::string name_;
    // A reference, so the journal must outlive the store.
    Journal& journal_;
};

// Replaces actions of type 7 by type 70; passes the others on.
class RewritingMiddleware : public Bureau::Middleware {
public:
    explicit RewritingMiddleware(Journal& journal) : journal_(journal) {}
    std::shared_ptr<Bureau::Action> process(std::shared_ptr<Bureau::Action> action) override {
        // Notes the type as it came in: an action of type 7 gives mw:7 here and a:70 in a store
        // named a. The inherited start() reports at once and writes no entry.
        journal_.push_back("mw:" + std::to_string(action->type));
        if (action->type == 7)
            return std::make_shared<Bureau::Action>(70, action->payload);
        return action;
    }
    void stop() override {
        journal_.push_back("mw:stop");
        emit stopped();
    }

private:
    Journal& journal_;
};

// Counts a signal's emissions.
struct SignalCount {
    template <class Sender, class Signal>
    SignalCount(Sender* sender, Signal signal) {
        // The lambda holds this object's address and the connection has no receiver that would end
        // it. The counter must therefore stay in place, and the sender must not emit the signal
        // once the counter is gone.
        QObject::connect(sender, signal, [this] { ++value; });
    }
    int count() const { return value; }
    int value = 0;
};

// GoogleTest builds a new fixture for each test, so every test begins with an empty journal and a
// Stopped dispatcher.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override { QuorTesting::qtApplication(); }

    void add(int type) { dispatcher->addAction(std::make_unique<Bureau::Action>(type)); }

    std::shared_ptr<RecordingStore> addStore(const std::string& name) {
        auto store = std::make_shared<RecordingStore>(name, journal);
        dispatcher->registerStoreInternal(store);
        return store;
    }

    // Declared before the dispatcher and so destroyed after it, which keeps the components'
    // references valid while the dispatcher still holds them.
    Journal journal;
    std::shared_ptr<Bureau::Dispatcher> dispatcher = std::make_shared<Bureau::Dispatcher>();
};

TEST_F(DispatcherTest, ActionsQueuedBeforeStartArriveInOrderOnceEveryComponentHasStarted) {
    auto late = addStore("a");
    late->startLate = true;
    SignalCount started(dispatcher.get(), &Bureau::Dispatcher::started);

    add(1);
    add(2);
    // The posted calls run while the dispatcher is Stopped and return without touching the queue,
    // so 1 and 2 stay in it.
    QuorTesting::drainEvents();
    dispatcher->start();
    add(3);
    QuorTesting::drainEvents();
    EXPECT_EQ(dispatcher->getState(), Bureau::Dispatcher::Starting);
    EXPECT_THAT(journal, ElementsAre("a:start"));
    EXPECT_EQ(started.count(), 0);

    // This report takes the count from 1 to 0, and the backlog is drained inside the call. The
    // journal is therefore complete before the event loop runs again.
    late->reportStarted();
    EXPECT_EQ(dispatcher->getState(), Bureau::Dispatcher::Started);
    EXPECT_THAT(journal, ElementsAre("a:start", "a:1", "a:2", "a:3"));
    EXPECT_EQ(started.count(), 1);
    // The queued calls posted for those actions find nothing left to do.
    QuorTesting::drainEvents();
    EXPECT_EQ(journal.size(), 4u);
}

TEST_F(DispatcherTest, BurstReachesEveryStoreInOrderAndFollowUpsComeAfterTheBurst) {
    dispatcher->registerMiddlewareInternal(std::make_shared<RewritingMiddleware>(journal));
    auto first = addStore("a");
    addStore("b");
    first->onAction = [this](const Bureau::Action& action) {
        // At this moment 7 and 3 are still queued, so 9 lands behind them and the order becomes 1,
        // 7, 3, 9. The hand-over takes the dispatcher's mutex, so this would deadlock if
        // components ran with it locked.
        if (action.type == 1)
            add(9);  // handed over while the dispatcher is processing
    };
    dispatcher->start();
    // Drops the start entries, so that the expectations list actions only.
    journal.clear();

    add(1);
    add(7);
    add(3);
    // Nothing runs inside addAction: processing waits for the event loop.
    EXPECT_TRUE(journal.empty());
    QuorTesting::drainEvents();

    EXPECT_THAT(journal, ElementsAre("mw:1", "a:1", "b:1",    //
                                     "mw:7", "a:70", "b:70",  // the stores see the middleware's replacement
                                     "mw:3", "a:3", "b:3",    //
                                     "mw:9", "a:9", "b:9"));
}

TEST_F(DispatcherTest, ActionsHandedOverFromOtherThreadsAreAllDeliveredOnTheOwningThread) {
    auto store = addStore("a");
    std::vector<std::thread::id> threads;
    store->onAction = [&](const Bureau::Action&) { threads.push_back(std::this_thread::get_id()); };
    dispatcher->start();
    journal.clear();

    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([this, t] {
            // Four senders with 50 actions each make the 200 expected below. Their types are 0 to
            // 49, 100 to 149, 200 to 249 and 300 to 349, so type / 100 gives the sender back.
            for (int i = 0; i < 50; ++i)
                add(t * 100 + i);
        });
    for (auto& sender : senders)
        sender.join();
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return journal.size() == 200; }));

    for (const auto& id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    // Each sender's actions keep their order.
    for (int t = 0; t < 4; ++t) {
        // Below the smallest type, 0, so that the first action of sender 0 passes the comparison
        // too.
        int last = -1;
        for (const auto& entry : journal) {
            // Skips the two characters of the prefix: a:249 gives 249, which belongs to sender 2.
            // The order between different senders is left open.
            const int type = std::stoi(entry.substr(2));
            if (type / 100 != t)
                continue;
            EXPECT_GT(type, last);
            last = type;
        }
    }
}

TEST_F(DispatcherTest, WithoutComponentsStartAndStopReportAtOnce) {
    SignalCount started(dispatcher.get(), &Bureau::Dispatcher::started);
    SignalCount stopped(dispatcher.get(), &Bureau::Dispatcher::stopped);
    // Both counters are 0 and no component will signal, so the checks at the end of start() and
    // stop() have to make the transitions.
    dispatcher->start();
    EXPECT_EQ(dispatcher->getState(), Bureau::Dispatcher::Started);
    EXPECT_EQ(started.count(), 1);
    dispatcher->stop();
    EXPECT_EQ(dispatcher->getState(), Bureau::Dispatcher::Stopped);
    EXPECT_EQ(stopped.count(), 1);
}

TEST_F(DispatcherTest, StopDeliversTheQueueFirstAndNothingAfterwards) {
    dispatcher->registerMiddlewareInternal(std::make_shared<RewritingMiddleware>(journal));
    addStore("a");
    dispatcher->start();
    journal.clear();

    add(1);
    add(2);
    dispatcher->stop();
    // Accepted into the queue but not processed: the posted call finds the state Stopped, so no
    // entry for 3 appears.
    add(3);
    QuorTesting::drainEvents();

    EXPECT_THAT(journal, ElementsAre("mw:1", "a:1", "mw:2", "a:2", "mw:stop", "a:stop"));
    EXPECT_EQ(dispatcher->getState(), Bureau::Dispatcher::Stopped);
}

TEST_F(DispatcherTest, AStoreThatStopsLateHoldsTheDispatcherInStoppingUntilItReports) {
    addStore("a");
    auto late = addStore("b");
    late->stopLate = true;
    SignalCount stopped(dispatcher.get(), &Bureau::Dispatcher::stopped);
    dispatcher->start();

    // Both stores are asked, but only a reports: the count goes from 2 to 1 and Stopping remains.
    // The late report brings it to 0.
    dispatcher->stop();
    QuorTesting::drainEvents();
    EXPECT_EQ(dispatcher->getState(), Bureau::Dispatcher::Stopping);
    EXPECT_EQ(stopped.count(), 0);

    late->reportStopped();
    EXPECT_EQ(dispatcher->getState(), Bureau::Dispatcher::Stopped);
    EXPECT_EQ(stopped.count(), 1);
}

TEST_F(DispatcherTest, AThrowingStoreLosesOnlyItsActionAndLeavesTheQueueUsable) {
    auto store = addStore("a");
    store->onAction = [](const Bureau::Action& action) {
        if (action.type == 2)
            throw std::runtime_error("store failed");
    };
    dispatcher->start();
    journal.clear();
    add(2);
    add(3);
    // Called directly rather than through the event loop, so that the exception reaches this check
    // without passing through Qt's event handling.
    EXPECT_THROW(dispatcher->processPendingActions(), std::runtime_error);
    // The mutex was released: the rest of the queue and new actions go on.
    add(4);
    dispatcher->processPendingActions();
    // a:2 appears once: it was noted before the throw, and the action had already left the queue.
    EXPECT_THAT(journal, ElementsAre("a:2", "a:3", "a:4"));
}

}  // namespace
