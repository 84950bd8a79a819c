// Calls posted from other threads to a QObject's own thread.
#include <QObject>
#include <QThread>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/Camera/internal/CallAsync.h"
#include "testing/qt/QtApplication.h"

namespace {

// Posts member calls from a plain std::thread to a QObject that lives on the test's thread, and
// checks when, where and with which arguments they run. Target logs the arguments and the running
// thread of each call in two vectors that have no lock, because the log is written and read on the
// test's thread alone. The second test covers a target destroyed while its call is still queued,
// and a null target.
class Target : public QObject {
public:
    void record(std::string text, int number) {
        calls.emplace_back(std::move(text), number);
        threads.push_back(QThread::currentThread());
    }
    std::vector<std::pair<std::string, int>> calls;
    std::vector<QThread*> threads;
};

TEST(CallAsync, RunsTheCallOnTheTargetsThreadWithCopiedArgumentsInPostingOrder) {
    QuorTesting::qtApplication();
    Target target;
    std::thread poster([&] {
        std::string text = "a";
        VCam::callAsync(&target, &Target::record, text, 1);
        text[0] = 'b';  // the first call took its own copy
        VCam::callAsync(&target, &Target::record, text, 2);
    });
    // After the join both calls have been posted, so an empty log on the next line shows that
    // posting alone runs nothing.
    poster.join();
    EXPECT_TRUE(target.calls.empty()) << "nothing runs before the target's thread handles its events";
    ASSERT_TRUE(QuorTesting::processEventsUntil([&] { return target.calls.size() == 2; }));
    EXPECT_EQ(target.calls, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}}));
    EXPECT_EQ(target.threads, (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));
}

TEST(CallAsync, ACallToATargetGoneBeforeDeliveryRunsNothing) {
    QuorTesting::qtApplication();
    int calls = 0;
    struct Counting : QObject {
        int* calls = nullptr;
        void count() { ++*calls; }
    };
    auto target = std::make_unique<Counting>();
    target->calls = &calls;
    VCam::callAsync(target.get(), &Counting::count);
    target.reset();
    QuorTesting::drainEvents();
    EXPECT_EQ(calls, 0);
    VCam::callAsync(static_cast<Counting*>(nullptr), &Counting::count);
    QuorTesting::drainEvents();
    EXPECT_EQ(calls, 0);
}

}  // namespace
