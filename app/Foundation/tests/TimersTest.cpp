#include <gtest/gtest.h>

#include <limits>

#include "app/Foundation/ActionThrottler.h"
#include "app/Foundation/RealTimer.h"
#include "testing/qt/QtApplication.h"

namespace VCam {
// A hand-moved clock and the inner timer's remaining time.
struct RealTimerProbe {
    static void setClock(RealTimer& timer, RealTimer::Clock clock) { timer.clock_ = std::move(clock); }
    static int remainingTime(const RealTimer& timer) { return timer.timer_.remainingTime(); }
};
}  // namespace VCam

namespace {

using namespace std::chrono_literals;
using QuorTesting::processEventsUntil;
using VCam::ActionThrottler;
using VCam::RealTimer;

// A wall clock the test moves by hand.
class RealTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QuorTesting::qtApplication();
        VCam::RealTimerProbe::setClock(timer, [this] { return now; });
        QObject::connect(&timer, &RealTimer::timeout, [this] { ++fired; });
    }
    void stateChanged(Qt::ApplicationState state) {
        QMetaObject::invokeMethod(&timer, "onApplicationStateChanged", Q_ARG(Qt::ApplicationState, state));
    }

    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    RealTimer timer;
    int fired = 0;
};

TEST_F(RealTimerTest, AfterSleepPastTheDueTimeItFiresOnceAndStartsANewPeriod) {
    timer.start(60000);
    now = now.addSecs(5 * 60);
    stateChanged(Qt::ApplicationActive);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(timer.isActive());
    EXPECT_GT(VCam::RealTimerProbe::remainingTime(timer), 59000);
    // The new period runs from the wake-up: a small step later nothing fires.
    now = now.addSecs(30);
    stateChanged(Qt::ApplicationActive);
    EXPECT_EQ(fired, 1);
}

TEST_F(RealTimerTest, OnlyADriftOverASecondRestartsTheInnerTimer) {
    timer.start(60000);
    const int before = VCam::RealTimerProbe::remainingTime(timer);
    now = now.addMSecs(500);
    stateChanged(Qt::ApplicationActive);
    EXPECT_GT(VCam::RealTimerProbe::remainingTime(timer), before - 400);  // left running

    now = now.addMSecs(10000);  // 10,500 ms of wall clock against almost none of the event loop
    stateChanged(Qt::ApplicationActive);
    // The rest of 49,500 ms; a coarse timer may end up to 5 % later.
    EXPECT_LE(VCam::RealTimerProbe::remainingTime(timer), 49500 * 105 / 100);
    EXPECT_EQ(fired, 0);
}

// The due time stays on the wall clock: a clock moved back an hour leaves an hour more to wait.
TEST_F(RealTimerTest, AClockMovedBackWaitsForTheDueTimeOnTheWallClock) {
    timer.start(60000);
    now = now.addSecs(-3600);
    stateChanged(Qt::ApplicationActive);
    EXPECT_GT(VCam::RealTimerProbe::remainingTime(timer), 3600 * 1000);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(fired, 0);
}

TEST_F(RealTimerTest, SuspendedAndStoppedTimersIgnoreStateChanges) {
    timer.start(60000);
    now = now.addSecs(300);
    stateChanged(Qt::ApplicationSuspended);
    EXPECT_EQ(fired, 0);
    timer.stop();
    stateChanged(Qt::ApplicationActive);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(timer.isActive());
}

TEST_F(RealTimerTest, LongPeriodsDoNotWrapTheInnerTimer) {
    timer.start(qint64(3) << 31);  // past what an int holds
    EXPECT_TRUE(timer.isActive());
    EXPECT_GT(VCam::RealTimerProbe::remainingTime(timer), 0);
}

TEST_F(RealTimerTest, StartAtRepeatsWithTheSameLengthAndAPastMomentFiresAtOnce) {
    timer.start(now.addMSecs(30));
    ASSERT_TRUE(processEventsUntil([&] { return fired == 2; }));  // real periods of 30 ms
    timer.stop();

    RealTimer late;
    int lateFired = 0;
    QObject::connect(&late, &RealTimer::timeout, [&] { ++lateFired; });
    late.start(QDateTime::currentDateTimeUtc().addSecs(-10));
    ASSERT_TRUE(processEventsUntil([&] { return lateFired == 1; }));
    QuorTesting::drainEvents();
    EXPECT_EQ(lateFired, 1);
    EXPECT_FALSE(late.isActive());
}

class ThrottlerTest : public ::testing::Test {
protected:
    void SetUp() override { QuorTesting::qtApplication(); }
    void watch(ActionThrottler& throttler) {
        QObject::connect(&throttler, &ActionThrottler::triggered, [this] { ++emitted; });
    }
    // Lets the event loop run for a while (no condition to wait for).
    static void runFor(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        processEventsUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }
    int emitted = 0;
};

TEST_F(ThrottlerTest, ASingleRequestIsServedAtOnceAndNothingFollows) {
    ActionThrottler throttler(40ms, ActionThrottler::FixedInterval);
    watch(throttler);
    throttler.trigger();
    EXPECT_EQ(emitted, 1);
    runFor(150ms);
    EXPECT_EQ(emitted, 1);
    throttler.trigger();  // idle again: served at once
    EXPECT_EQ(emitted, 2);
}

TEST_F(ThrottlerTest, ABurstInFixedIntervalGivesOneTrailingEmission) {
    ActionThrottler throttler(40ms, ActionThrottler::FixedInterval);
    watch(throttler);
    for (int i = 0; i < 10; ++i)
        throttler.trigger();
    EXPECT_EQ(emitted, 1);
    ASSERT_TRUE(processEventsUntil([&] { return emitted == 2; }));
    runFor(150ms);
    EXPECT_EQ(emitted, 2);
}

TEST_F(ThrottlerTest, RestartOnTriggerWaitsForTheBurstToEnd) {
    ActionThrottler throttler(400ms, ActionThrottler::RestartOnTrigger);
    watch(throttler);
    for (int i = 0; i < 6; ++i) {
        const auto triggered = std::chrono::steady_clock::now();
        throttler.trigger();
        runFor(50ms);  // well inside the interval: the wait starts again
        // A coarse timer may fire 5 % early: a loop held up that long proves nothing.
        if (std::chrono::steady_clock::now() - triggered >= 350ms)
            GTEST_SKIP() << "the event loop was held up past the interval";
    }
    EXPECT_EQ(emitted, 1);
    ASSERT_TRUE(processEventsUntil([&] { return emitted == 2; }));
}

TEST_F(ThrottlerTest, ARequestFromAReceiverCountsInTheNewInterval) {
    ActionThrottler throttler(40ms, ActionThrottler::FixedInterval);
    bool again = true;
    QObject::connect(&throttler, &ActionThrottler::triggered, [&] {
        ++emitted;
        if (std::exchange(again, false))
            throttler.trigger();
    });
    throttler.trigger();
    EXPECT_EQ(emitted, 1);
    ASSERT_TRUE(processEventsUntil([&] { return emitted == 2; }));
}

}  // namespace
