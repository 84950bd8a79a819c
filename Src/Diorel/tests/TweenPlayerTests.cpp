// The tween player over a scene clock the test moves by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Tweens/Player.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/engine/LogCapture.h"

namespace {

using BV::Diorel::Tweens::Player;

// Appends one letter per callback, so a single string comparison checks which calls came, how
// often and in what order.
class RecordingDelegate : public BV::Diorel::Tweens::IPlayerDelegate {
public:
    void onFinished() override { calls += "F"; }
    void onCycleFinished() override { calls += "C"; }
    void onHalfCycleFinished() override { calls += "H"; }
    std::string calls;
};

// Players take raw pointers to the scene and the delegate. Those made in a test body are gone
// before the fixture, so the pointers stay valid for their whole life.
class TweenPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine clock is one instance shared by the whole process. It is saved by value here
        // and put back in TearDown, so that other tests do not see the times set by these.
        saved_ = *BV::TimeMachine::Instance();
        scene_ = BV::Diorel::Testing::makeScene();
        // The engine clock has to be set before the scene clock is reset, so that scene time 0
        // corresponds to engine time 100.
        BV::TimeMachine::Instance()->lastFrameTime = 100.0;
        scene_->getTime()->reset(true);
        scene_->getTime()->update();
    }
    void TearDown() override { *BV::TimeMachine::Instance() = saved_; }

    // Moves the scene clock to `seconds` after the fixture's start.
    void at(double seconds) {
        BV::TimeMachine::Instance()->lastFrameTime = 100.0 + seconds;
        scene_->getTime()->update();
    }
    // A player as its owners make it: stopped until restarted.
    Player makePlayer(float duration, int32_t cycles, bool reversing = false) {
        Player player(scene_.get(), false);
        player.setDelegate(&delegate_);
        // A query starts a player that was never started but not one that was stopped, so only an
        // explicit reset sets this one going.
        player.stop();
        player.setDuration(duration);
        player.setCycles(cycles);
        player.setReversing(reversing);
        return player;
    }

    std::unique_ptr<BV::Diorel::Scene> scene_;
    RecordingDelegate delegate_;
    BV::TimeMachine saved_;
};

TEST_F(TweenPlayer, FirstQueryStartsAnIdlePlayerAndStopAnswersTheFinishedTime) {
    Player player(scene_.get(), false);
    player.setDuration(2.0f);
    at(3.0);
    // The run starts at the first query, so the 3 seconds that passed before do not count.
    EXPECT_EQ(player.getTime(), 0.0f);
    EXPECT_TRUE(player.isPlaying());
    at(3.5);
    EXPECT_FLOAT_EQ(player.getTime(), 0.5f);

    player.setDelegate(&delegate_);
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    // A stopped player answers its full duration, whatever time it had reached, and stopping is
    // not reported as finishing.
    EXPECT_EQ(player.getTime(), 2.0f);
    EXPECT_EQ(delegate_.calls, "");
}

TEST_F(TweenPlayer, OneCycleFinishesOnceAndStaysAtItsEnd) {
    Player player = makePlayer(2.0f, 1);
    EXPECT_EQ(player.reset(), 0.0f);
    at(0.5);
    EXPECT_FLOAT_EQ(player.getTime(), 0.5f);
    at(2.5);
    // The time is held at the duration, although 2.5 seconds have passed. Later queries give the
    // same answer without reporting the end again.
    EXPECT_EQ(player.getTime(), 2.0f);
    EXPECT_TRUE(player.isFinished());
    at(4.0);
    EXPECT_EQ(player.getTime(), 2.0f);
    EXPECT_EQ(delegate_.calls, "F");
}

TEST_F(TweenPlayer, CyclesAreReportedEvenWhenSeveralEndBetweenQueries) {
    Player player = makePlayer(1.0f, 3);
    player.reset();
    at(1.0);
    // A boundary belongs to the cycle that begins there: after exactly one second the local time
    // is 0 in cycle 1, not 1 in cycle 0.
    EXPECT_EQ(player.getTime(), 0.0f);
    EXPECT_EQ(player.cycleNo(), 1);
    EXPECT_EQ(delegate_.calls, "C");

    delegate_.calls.clear();
    Player late = makePlayer(1.0f, 3);
    late.reset();
    // The second player was reset at scene time 1, so 2.5 seconds have passed: two cycles are over
    // and half of the third.
    at(3.5);
    EXPECT_FLOAT_EQ(late.getTime(), 0.5f);
    EXPECT_EQ(delegate_.calls, "CC");
    at(3.5 + 3.0);
    // The last cycle is reported as finished only, without a cycle call of its own. The first
    // player is not queried any more, so it adds nothing to the shared record.
    EXPECT_EQ(late.getTime(), 1.0f);
    EXPECT_EQ(delegate_.calls, "CCF");
}

struct EndCase {
    int32_t cycles;
    bool reversing;
    bool reversed;
    float sampleAt;  // seconds after the restart, duration 1
    float expected;
};

// Uses WithParamInterface because the fixture already derives from Test; TestWithParam would bring
// in a second Test base.
class TweenPlayerTable : public TweenPlayer, public ::testing::WithParamInterface<EndCase> {};

TEST_P(TweenPlayerTable, LocalTimeOverCyclesReversingAndMirroring) {
    const EndCase& c = GetParam();
    Player player = makePlayer(1.0f, c.cycles, c.reversing);
    player.setReversed(c.reversed);
    player.reset();
    at(c.sampleAt);
    EXPECT_FLOAT_EQ(player.getTime(), c.expected);
}

// Mirroring is applied after the direction of the cycle: with two reversing cycles, 1.25 runs back
// to 0.75 and is mirrored to 0.25. A count of -1 runs without end: at 7.25 the eighth cycle is
// under way, which runs backwards when reversing and gives 0.75.
INSTANTIATE_TEST_SUITE_P(Cases, TweenPlayerTable,
                         ::testing::Values(EndCase{2, true, false, 1.5f, 0.5f},  // running back
                                           EndCase{2, true, false, 0.25f, 0.25f},
                                           EndCase{2, true, false, 2.0f, 0.0f},  // even count ends at the start
                                           EndCase{3, true, false, 9.0f, 1.0f},  // odd count ends at the end
                                           EndCase{3, true, true, 9.0f, 0.0f}, EndCase{2, true, true, 1.25f, 0.25f},
                                           EndCase{1, false, true, 0.25f, 0.75f},
                                           EndCase{-1, false, false, 7.25f, 0.25f},
                                           EndCase{-1, true, false, 7.25f, 0.75f}));

TEST_F(TweenPlayer, PingPongCrossingsTellHalfCyclesThenWholeOnes) {
    Player player = makePlayer(1.0f, 3, true);
    player.reset();
    at(1.5);
    // The result is dropped because the query is made for the calls it triggers. The crossing at 1
    // is told as a half cycle followed by a cycle, the one at 2 as a half cycle alone, and the end
    // at 3 as finished alone.
    player.getTime();
    EXPECT_EQ(delegate_.calls, "HC");
    at(2.5);
    player.getTime();
    EXPECT_EQ(delegate_.calls, "HCH");
    at(3.0);
    player.getTime();
    EXPECT_EQ(delegate_.calls, "HCHF");
}

TEST_F(TweenPlayer, EndlessRunHearsEveryCycleAndLogsWhenAskedForItsEnd) {
    Player player = makePlayer(1.0f, Player::ENDLESS);
    player.reset();
    at(4.5);
    EXPECT_FLOAT_EQ(player.getTime(), 0.5f);
    EXPECT_EQ(delegate_.calls, "CCCC");
    EXPECT_TRUE(player.isPlaying());

    BV::Testing::LogCapture log;
    // An endless run has no end to report, so the answer is 0 and a message is logged. The capture
    // has to exist before this call to see it.
    EXPECT_EQ(player.getFinishedTime(), 0.0f);
    EXPECT_EQ(log.count("Probably you set infinite loop count and forgot to reset Tween."), 1u);
}

TEST_F(TweenPlayer, PauseResumeAndTimeScaleKeepTheLocalTimeContinuous) {
    Player player = makePlayer(10.0f, 1);
    player.reset();
    at(0.3);
    player.pause();
    at(5.3);
    // The 5 seconds spent paused do not count, and resuming causes no jump: 0.2 seconds later the
    // time is 0.3 + 0.2 = 0.5.
    EXPECT_NEAR(player.getTime(), 0.3f, 1e-5);
    player.resume();
    EXPECT_NEAR(player.getTime(), 0.3f, 1e-5);
    at(5.5);
    EXPECT_NEAR(player.getTime(), 0.5f, 1e-5);

    // The scale stretches the run instead of speeding it up: at 2, the next second adds only half
    // a second, from 0.5 to 1.0. The change itself must not move the local time.
    player.setTimeScale(2.0f);
    EXPECT_NEAR(player.getTime(), 0.5f, 1e-5);
    at(6.5);
    EXPECT_NEAR(player.getTime(), 1.0f, 1e-5);

    // Pause and resume are refused outside play.
    player.stop();
    player.pause();
    EXPECT_FALSE(player.isPaused());
}

TEST_F(TweenPlayer, ResetWithAnOffsetStartsInsideTheRun) {
    Player player = makePlayer(1.0f, 1);
    at(2.0);
    EXPECT_FLOAT_EQ(player.reset(0.75f), 0.75f);
}

TEST_F(TweenPlayer, ZeroDurationFinishesOnTheFirstQuery) {
    Player player = makePlayer(0.0f, 2);
    // The reset already makes the first query, so the player is finished before any time has
    // passed. It reports the end once and no cycles, although two were set.
    EXPECT_EQ(player.reset(), 0.0f);
    EXPECT_TRUE(player.isFinished());
    EXPECT_EQ(delegate_.calls, "F");
}

TEST_F(TweenPlayer, SceneClockGoingBackRestartsFromTheNewStart) {
    Player player = makePlayer(10.0f, 1);
    at(5.0);
    player.reset();
    at(6.0);
    EXPECT_FLOAT_EQ(player.getTime(), 1.0f);
    scene_->getTime()->reset(false);  // scene time is 0 again
    // The player began at scene time 5, which now lies in the future. It takes the new scene time
    // as its start instead of answering a negative time.
    EXPECT_EQ(player.getTime(), 0.0f);
    at(6.0 + 2.0);
    EXPECT_FLOAT_EQ(player.getTime(), 2.0f);
}

// A zero time scale or a zero duration in an endless run has no cycle
// position; the player must not let the count run wild and replay billions of
// cycles to the delegate on the next finite answer.
TEST_F(TweenPlayer, DegenerateScalesAndDurationsGiveFiniteTimesAndFewCalls) {
    Player endlessZero = makePlayer(0.0f, Player::ENDLESS);
    endlessZero.reset();
    at(1.0);
    EXPECT_EQ(endlessZero.getTime(), 0.0f);
    EXPECT_EQ(endlessZero.cycleNo(), 0);
    endlessZero.setDuration(1.0f);
    at(3.5);
    // The start is still the reset at 0, so the new duration counts all 3.5 seconds: three cycles
    // and a half.
    EXPECT_FLOAT_EQ(endlessZero.getTime(), 0.5f);
    EXPECT_EQ(delegate_.calls, "CCC");

    delegate_.calls.clear();
    Player frozen = makePlayer(1.0f, Player::ENDLESS);
    frozen.reset();
    frozen.setTimeScale(0.0f);
    EXPECT_TRUE(std::isfinite(frozen.getTime()));
    at(4.0);
    EXPECT_TRUE(std::isfinite(frozen.getTime()));
    EXPECT_EQ(delegate_.calls, "");
    // Leaving the zero scale plays on from there.
    frozen.setTimeScale(1.0f);
    at(4.25);
    // Only the quarter second since the scale was restored counts. The half second spent at scale
    // 0 is not made up for, which would give 0.75.
    EXPECT_FLOAT_EQ(frozen.getTime(), 0.25f);
}

}  // namespace
