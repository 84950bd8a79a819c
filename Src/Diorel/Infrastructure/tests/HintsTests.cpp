/*
 * Follows a hint from a component or a script through the scene's hints system and the hints
 * manager to the host's banner, and checks what takes it away again: time, a matching id, or
 * turning the lens off. The engine clock is set by hand, and time-outs take effect when the scene
 * is updated, so a test moves the clock first and then runs a frame. A banner that records its
 * calls shows what reached the host and in which order. Other tests use a system without a
 * manager, or a recording manager, to look at one link of the chain alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Components/Interaction/HintsComponent.h"
#include "Src/Diorel/Infrastructure/HintsSystem.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Effects/HintsManager.h"
#include "Src/Effects/HostDelegates.h"
#include "Src/Tracking/TrackingData.h"

using namespace BV::Diorel;
using BV::Diorel::Testing::StoreLens;

namespace {
// The host's banner: what it was told, in order.
struct Banner final : BV::HintsDelegate {
    void showHint(const std::string& lensId, const std::string& hintId) override {
        calls.push_back("show " + lensId + " " + hintId);
    }
    void hideHint(const std::string& lensId) override { calls.push_back("hide " + lensId); }
    // Hands over the calls and leaves the list empty, so each check sees only what happened since
    // the one before.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
};

// A lens with a hints component on the engine clock the test moves.
class Hints : public ::testing::Test {
protected:
    // The order matters: the hints system is fetched from the scene, so the lens is opened before
    // the manager is set, and the component is added before the lens is turned on.
    void SetUp() override {
        saved_ = *BV::TimeMachine::Instance();
        at(10.0);
        lens.open();
        manager = std::make_shared<BV::HintsManager>(banner);
        lens.scene->getSystem<Infrastructure::HintsSystem>()->setHintsManager(manager);
        component = addComponent("a");
        lens.turnOn();
    }
    // The scene is destroyed while the test's clock still holds; only then does the shared clock
    // get its earlier state back.
    void TearDown() override {
        lens.scene.reset();
        *BV::TimeMachine::Instance() = saved_;
    }
    std::shared_ptr<Components::HintsComponent> addComponent(const std::string& name) {
        auto object = lens.scene->addSceneObject(name);
        auto added = std::make_shared<Components::HintsComponent>();
        object->addComponent(added);
        return added;
    }
    // Moves the clock without running a frame, so a hint can be shown at a known time before an
    // update gets to judge it.
    static void at(double seconds) { BV::TimeMachine::Instance()->lastFrameTime = seconds; }
    // One frame at the given engine time.
    void frameAt(double seconds) {
        at(seconds);
        lens.scene->update();
    }

    BV::TimeMachine saved_;
    std::shared_ptr<Banner> banner = std::make_shared<Banner>();
    // The lens gets no host delegates, since the banner is reached through the manager. The id
    // given here is the one the banner is told.
    StoreLens lens{{}, "hint-lens"};
    std::shared_ptr<BV::HintsManager> manager;
    std::shared_ptr<Components::HintsComponent> component;
};
}  // namespace

TEST_F(Hints, TimeOutOnTheEngineClockByDuration) {
    struct Case {
        float duration;
        double stillShownAt;  // < 0: not checked
        double hiddenAt;      // < 0: never hidden by time
    };
    // Shown at 10 s, a 2 s hint is still there at 11.99 and gone at exactly 12.0. A duration of 0
    // ends at the next update, and a negative one has no time limit: the hint still stands at 1000
    // s.
    const Case cases[] = {{2.0f, 11.99, 12.0}, {0.0f, -1.0, 10.01}, {-1.0f, 1000.0, -1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        // Each case starts from the same time again, because the case before has moved the clock
        // on.
        at(10.0);
        EXPECT_TRUE(component->showHint("lens_hint_smile", c.duration));
        EXPECT_EQ(banner->take(), std::vector<std::string>{"show hint-lens lens_hint_smile"});
        if (c.stillShownAt >= 0.0) {
            frameAt(c.stillShownAt);
            EXPECT_TRUE(banner->take().empty());
            EXPECT_EQ(manager->getHintId(), "lens_hint_smile");
        }
        if (c.hiddenAt >= 0.0) {
            frameAt(c.hiddenAt);
            EXPECT_EQ(banner->take(), std::vector<std::string>{"hide hint-lens"});
        } else {
            // A hint without a time limit has to be hidden by hand, which also leaves nothing
            // current for the next case.
            EXPECT_TRUE(component->hideHint("lens_hint_smile"));
            EXPECT_EQ(banner->take(), std::vector<std::string>{"hide hint-lens"});
        }
        EXPECT_EQ(manager->getHintId(), "");
    }
}

TEST_F(Hints, ReplacingHidingAnotherIdAndTurningOff) {
    // Both components work through the one hints system of the scene and so share a single current
    // hint.
    auto other = addComponent("b");
    EXPECT_TRUE(component->showHint("first", -1.0f));
    EXPECT_TRUE(other->showHint("second", -1.0f));
    EXPECT_EQ(banner->take(), (std::vector<std::string>{"show hint-lens first", "show hint-lens second"}))
        << "a second hint replaces the first without hiding it";
    // True says only that the request was passed on, not that a hint was hidden.
    EXPECT_TRUE(component->hideHint("first")) << "the call reached the manager";
    EXPECT_TRUE(banner->take().empty()) << "another id than the current one changes nothing";
    EXPECT_EQ(manager->getHintId(), "second");

    // Turning the components off hides whatever is current, whoever showed it, once.
    lens.turnOff();
    // Two components go off here, but the banner hears a single hide, because after the first one
    // no hint is current.
    EXPECT_EQ(banner->take(), std::vector<std::string>{"hide hint-lens"});
    EXPECT_EQ(manager->getHintId(), "");
}

TEST_F(Hints, ScriptsShowAndHideAndNothingReachesTheHostBeforeTheManager) {
    // Root object 0 is the object "a" that the fixture added.
    lens.eval("globalThis.hints = scene.getRootObject(0).getComponent('Component.HintsComponent')");
    EXPECT_EQ(lens.eval("hints.showHint('lens_hint_tap_ground', -1)"), "true");
    EXPECT_EQ(lens.eval("hints.hideHint('lens_hint_tap_ground')"), "true");
    EXPECT_EQ(banner->take(), (std::vector<std::string>{"show hint-lens lens_hint_tap_ground", "hide hint-lens"}));

    // A system with no manager has nobody to pass a request to, so each call answers false.
    Infrastructure::HintsSystem bare("hint-lens");
    EXPECT_FALSE(bare.showHint("x", 1.0f));
    EXPECT_FALSE(bare.hideHint("x"));
    EXPECT_FALSE(bare.hideCurrentHint());
    // The empty lens id stops showHint even though a manager is set. hideCurrentHint still reaches
    // the manager and answers true, but with no hint current the banner hears nothing.
    Infrastructure::HintsSystem nameless("");
    nameless.setHintsManager(manager);
    EXPECT_FALSE(nameless.showHint("x", 1.0f)) << "no lens id";
    EXPECT_TRUE(nameless.hideCurrentHint());
    EXPECT_TRUE(banner->take().empty());
}

// The manager reads its face triggers from the frame's own tracking record.
TEST_F(Hints, EachUpdateHandsTheManagerTheFramesTrackingRecord) {
    struct Frame final : Infrastructure::ITrackingFrame {
        std::int32_t getCameraType() const override { return 1; }
        std::size_t getFaceCount() const override { return 0; }
        std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
            return std::nullopt;
        }
        // Returns the address of its own member, so the test can tell by pointer comparison that
        // this very record was handed on.
        const BV::TrackingData* getTrackingData() const override { return &data; }
        BV::TrackingData data;
    };
    struct Recorder final : Infrastructure::IHintsManager {
        void showHint(const std::string&, const std::string&, float) override {}
        void hideHint() override {}
        void hideHint(const std::string&) override {}
        // Notes the pointer without reading through it, so a null between frames is recorded like
        // any other value.
        void update(const BV::TrackingData* data) override { seen.push_back(data); }
        std::vector<const BV::TrackingData*> seen;
    };
    auto recorder = std::make_shared<Recorder>();
    lens.scene->getSystem<Infrastructure::HintsSystem>()->setHintsManager(recorder);
    auto* tracking = lens.scene->getSystem<Infrastructure::TrackingSystem>();
    Frame frame;
    // The frame is handed to the tracking system before the scene update, which is when the hints
    // system passes the record on. After the release below, the next update has to pass null.
    tracking->update(&frame);
    lens.scene->update();
    tracking->releaseTrackingData();
    lens.scene->update();
    EXPECT_EQ(recorder->seen, (std::vector<const BV::TrackingData*>{&frame.data, nullptr}))
        << "the frame's record, and none between frames";
}
