#include <gtest/gtest.h>

#include "Src/Common/TimeMachine.h"
#include "Src/Effects/HintsManager.h"
#include "Src/Effects/HostDelegates.h"
#include "Src/Tracking/TrackingData.h"

using namespace BV;

namespace {
struct RecordingHints final : HintsDelegate {
    void showHint(const std::string& owner, const std::string& hintId) override {
        calls.push_back("show " + owner + " " + hintId);
    }
    void hideHint(const std::string& owner) override { calls.push_back("hide " + owner); }
    std::vector<std::string> calls;
};

class Hints : public ::testing::Test {
protected:
    void SetUp() override { saved_ = TimeMachine::Instance()->lastFrameTime; }
    void TearDown() override { TimeMachine::Instance()->lastFrameTime = saved_; }
    static void at(double seconds) { TimeMachine::Instance()->lastFrameTime = seconds; }

    std::shared_ptr<RecordingHints> host = std::make_shared<RecordingHints>();
    HintsManager hints{host};

private:
    double saved_ = 0.0;
};
}  // namespace

TEST_F(Hints, HideByTimeWhenTheirTimeIsUp) {
    struct Case {
        float duration;
        double later;
        bool hidden;
    };
    for (const Case& c :
         {Case{2.0f, 11.9, false}, Case{2.0f, 12.0, true}, Case{-1.0f, 1e6, false}, Case{0.0f, 10.0, true}}) {
        host->calls.clear();
        at(10.0);
        hints.showHint("lens", "lens_hint_smile", c.duration);
        at(c.later);
        hints.update(nullptr);
        EXPECT_EQ(hints.getHintId().empty(), c.hidden) << c.duration << " at " << c.later;
        hints.update(nullptr);
        const std::vector<std::string> expected =
            c.hidden ? std::vector<std::string>{"show lens lens_hint_smile", "hide lens"}
                     : std::vector<std::string>{"show lens lens_hint_smile"};
        EXPECT_EQ(host->calls, expected) << "hidden once";
        hints.hideHint();
    }
}

TEST_F(Hints, HideOnTheAwaitedFaceTriggerOrOnRequest) {
    hints.showHint("lens", "lens_hint_open_your_mouth", std::string("mouthWasJustOpened"));
    TrackingData frame;
    frame.faceTrackingData.expressions.triggers = {"browsWereJustRaised"};
    hints.update(&frame);
    EXPECT_EQ(hints.getHintId(), "lens_hint_open_your_mouth");
    frame.faceTrackingData.expressions.triggers.push_back("mouthWasJustOpened");
    hints.update(&frame);
    EXPECT_TRUE(hints.getHintId().empty());

    host->calls.clear();
    hints.hideHint();
    EXPECT_TRUE(host->calls.empty()) << "nothing shown: nothing to hide";
    hints.hideHint(std::string());
    EXPECT_EQ(host->calls, std::vector<std::string>{"hide lens"}) << "the empty identifier matches no hint";
    hints.showHint("lens", "lens_hint_kiss", -1.0f);
    hints.hideHint(std::string("lens_hint_smile"));
    EXPECT_EQ(hints.getHintId(), "lens_hint_kiss") << "another hint stays";

    host.reset();
    hints.hideHint();
    EXPECT_TRUE(hints.getHintId().empty()) << "without a host the state still changes";

    const auto& table = HintsManager::getHintsMap();
    ASSERT_EQ(table.size(), 10u);
    EXPECT_EQ(table.begin()->first, "blink");
    EXPECT_EQ(table.rbegin()->second, "lens_hint_voice_changer");
}
