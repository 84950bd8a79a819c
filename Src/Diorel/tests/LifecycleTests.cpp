/*
 * Runs scenes frame by frame and checks the exact order in which component hooks fire under the
 * Legacy, Fixed and SceneSubtree lifecycle modes. Recorders append entries such as "A.start" to
 * one log shared by a scene, and most tests set up the scene, clear the log, call update() for one
 * frame and compare the log with a literal list. A recorder can also carry an action tied to one
 * of its hooks, which is how a test changes the scene in the middle of a walk. The two order
 * tables replay three frames per case, so a change made in one frame can be seen taking effect in
 * that frame or the next. The remaining tests cover errors thrown by hooks, turn-on and turn-off
 * calls, and entities registered for scene events.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/SceneLifecycleStrategy.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/SceneFrameEntities.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using Log = Testing::RecordingComponent::Log;

// Three components, priorities 1, 2, 2, in creation order A, B, C.
TEST(Lifecycle, WalkOrderByMode) {
    // A frame is three separate walks: the start hooks run for all three components before the
    // first update, and the updates before the first lateUpdate. Only the start walk differs
    // between the modes: ascending gives 1, 2, 2 (A B C), descending gives 2, 2, 1 (B C A). B
    // stays ahead of C in both, because ties are not reversed with the direction.
    const struct {
        LensLifecycleMode mode;
        Log expected;
    } cases[] = {
        // Legacy: starts ascending, updates descending.
        {LensLifecycleMode::Legacy,
         {"A.start", "B.start", "C.start", "B.update", "C.update", "A.update", "B.lateUpdate", "C.lateUpdate",
          "A.lateUpdate"}},
        // Fixed: every walk descending, ties in creation order.
        {LensLifecycleMode::Fixed,
         {"B.start", "C.start", "A.start", "B.update", "C.update", "A.update", "B.lateUpdate", "C.lateUpdate",
          "A.lateUpdate"}},
    };
    for (const auto& c : cases) {
        auto scene = Testing::makeScene();
        scene->setLensLifecycleMode(c.mode);
        auto log = std::make_shared<Log>();
        auto object = scene->addSceneObject("o");
        Testing::addRecorder(*object, "A", log, 1);
        Testing::addRecorder(*object, "B", log, 2);
        Testing::addRecorder(*object, "C", log, 2);
        // Adding a recorder writes entries of its own, such as "A.awake", so the log is emptied to
        // leave just the frame.
        log->clear();
        scene->update();
        EXPECT_EQ(*log, c.expected) << static_cast<int>(c.mode);
    }
}

namespace {
// What A's hook, or the event callback, does to B during the frame.
enum class Action { Enable, Disable, Destroy };

// One frame with two recorders on the same object. Updates walk in descending priority, so the two
// priorities decide whether B's place is already passed or still ahead when A acts: with A at 10
// and B at 20, B's turn is over by A.update.
struct MidFrameCase {
    const char* name;
    LensLifecycleMode mode;
    int32_t priorityA;
    int32_t priorityB;
    // Hook of A that acts on B, or "callbacks" for the event manager's callbacks.
    const char* hook;
    // Enable also changes the setup: B is switched off before the frame, while for Disable and
    // Destroy it enters the frame enabled.
    Action action;
    Log expected;
};
}  // namespace

// Covers what a frame still owes B when its state changes partway. In Fixed mode a component
// enabled mid-frame catches up on the hooks it missed; in Legacy mode it joins the walks still to
// come but gets no start in that frame. A disabled or destroyed B gets no further update or
// lateUpdate.
TEST(Lifecycle, ComponentsChangedMidWalk) {
    // In the first case B's update turn is gone, so B.start and B.update run right after
    // B.enabled, and B then leads the lateUpdate walk with its priority of 20. When A acts from
    // lateUpdate instead, B's start, update and lateUpdate all follow in one run, whichever
    // priority is higher.
    const MidFrameCase cases[] = {
        {"fixed: enabled by a later component, walk passed it",
         LensLifecycleMode::Fixed,
         10,
         20,
         "update",
         Action::Enable,
         {"A.start", "A.update", "B.enabled", "B.start", "B.update", "B.lateUpdate", "A.lateUpdate"}},
        {"fixed: enabled by an earlier component, place ahead",
         LensLifecycleMode::Fixed,
         20,
         10,
         "update",
         Action::Enable,
         {"A.start", "A.update", "B.enabled", "B.start", "B.update", "A.lateUpdate", "B.lateUpdate"}},
        {"fixed: enabled from late update, walk passed it",
         LensLifecycleMode::Fixed,
         10,
         20,
         "lateUpdate",
         Action::Enable,
         {"A.start", "A.update", "A.lateUpdate", "B.enabled", "B.start", "B.update", "B.lateUpdate"}},
        {"fixed: enabled from late update, place ahead",
         LensLifecycleMode::Fixed,
         20,
         10,
         "lateUpdate",
         Action::Enable,
         {"A.start", "A.update", "A.lateUpdate", "B.enabled", "B.start", "B.update", "B.lateUpdate"}},
        {"fixed: enabled from an event callback",
         LensLifecycleMode::Fixed,
         20,
         10,
         "callbacks",
         Action::Enable,
         {"A.start", "A.update", "A.lateUpdate", "B.enabled", "B.start", "B.update", "B.lateUpdate"}},
        {"legacy: enabled mid-frame runs onEnabled at once",
         LensLifecycleMode::Legacy,
         20,
         10,
         "update",
         Action::Enable,
         {"A.start", "A.update", "B.enabled", "B.update", "A.lateUpdate", "B.lateUpdate"}},
        {"legacy: disabled from another's update",
         LensLifecycleMode::Legacy,
         20,
         10,
         "update",
         Action::Disable,
         {"B.start", "A.start", "A.update", "B.disabled", "A.lateUpdate"}},
        {"fixed: disabled from another's update",
         LensLifecycleMode::Fixed,
         20,
         10,
         "update",
         Action::Disable,
         {"A.start", "B.start", "A.update", "B.disabled", "A.lateUpdate"}},
        {"legacy: destroyed during the walk",
         LensLifecycleMode::Legacy,
         20,
         10,
         "update",
         Action::Destroy,
         {"B.start", "A.start", "A.update", "B.destroy", "A.lateUpdate"}},
        {"fixed: destroyed during the walk",
         LensLifecycleMode::Fixed,
         20,
         10,
         "update",
         Action::Destroy,
         {"A.start", "B.start", "A.update", "B.destroy", "A.lateUpdate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = Testing::makeScene();
        scene->setLensLifecycleMode(c.mode);
        auto log = std::make_shared<Log>();
        auto object = scene->addSceneObject("o");
        auto a = Testing::addRecorder(*object, "A", log, c.priorityA);
        auto b = Testing::addRecorder(*object, "B", log, c.priorityB);
        if (c.action == Action::Enable)
            b->setEnabled(false);
        log->clear();
        // The weak pointer shows whether B still exists after the frame without keeping it alive.
        // The raw pointer lets the action reach B without adding an owner, which would make the
        // expiry check below fail.
        std::weak_ptr<Testing::RecordingComponent> weakB = b;
        Testing::RecordingComponent* rawB = b.get();
        b.reset();  // the scene's reference is the only one left
        // Captures by reference are enough here, since the action runs inside the update() call of
        // this same loop pass, while c and rawB are still in scope.
        auto act = [&] {
            if (c.action == Action::Enable)
                rawB->setEnabled(true);
            else if (c.action == Action::Disable)
                rawB->setEnabled(false);
            else
                rawB->destroy();
        };
        // The hook is a C string, so it is wrapped in std::string to compare the text and not the
        // pointers.
        if (std::string(c.hook) == "callbacks") {
            // The event manager's callbacks run after the lateUpdate walk, so in this case
            // B.enabled comes after A.lateUpdate and B catches up on the whole frame.
            scene->getEventManager()->addCallback([&] { act(); });
        } else {
            a->actionHook = c.hook;
            a->action = act;
        }
        scene->update();
        EXPECT_EQ(*log, c.expected);
        if (c.action == Action::Destroy) {
            EXPECT_TRUE(weakB.expired());  // released once the walk ended
        }
    }
}

// Enabling outside a frame is deferred, unlike enabling during one: setEnabled(true) writes
// nothing to the log, and the next frame runs B in the ordinary walks with no B.enabled entry.
TEST(Lifecycle, FixedEnablingBetweenFramesWaitsForTheNextStartWalk) {
    auto scene = Testing::makeScene();
    scene->setLensLifecycleMode(LensLifecycleMode::Fixed);
    auto log = std::make_shared<Log>();
    auto object = scene->addSceneObject("o");
    auto b = Testing::addRecorder(*object, "B", log);
    b->setEnabled(false);
    // B sits out this frame while disabled, so it has not been started yet and the next frame must
    // still give it B.start.
    scene->update();
    log->clear();
    b->setEnabled(true);
    EXPECT_TRUE(log->empty());
    scene->update();
    EXPECT_EQ(*log, (Log{"B.start", "B.update", "B.lateUpdate"}));
}

// Switching off the owning object makes its components ineffective in both modes, but only Fixed
// mode tells them so through the disabled hook.
TEST(Lifecycle, OwnerChangesRunHooksOnlyInFixedMode) {
    for (auto mode : {LensLifecycleMode::Legacy, LensLifecycleMode::Fixed}) {
        auto scene = Testing::makeScene();
        scene->setLensLifecycleMode(mode);
        auto log = std::make_shared<Log>();
        // T lives on an object of its own, so switching off "o" leaves it running. Its priority of
        // 10 against B's 0 puts its update ahead of B's.
        auto trigger = Testing::addRecorder(*scene->addSceneObject("t"), "T", log, 10);
        auto object = scene->addSceneObject("o");
        auto b = Testing::addRecorder(*object, "B", log, 0);
        // This frame gets the start hooks out of the way before the trigger is armed.
        scene->update();
        log->clear();
        trigger->actionHook = "update";
        trigger->action = [&] { object->setUserEnabled(false); };
        scene->update();
        // The test searches for the one entry and leaves the order of the others to the tables in
        // the other tests.
        bool sawDisabled = std::find(log->begin(), log->end(), "B.disabled") != log->end();
        EXPECT_EQ(sawDisabled, mode == LensLifecycleMode::Fixed);
        EXPECT_FALSE(b->isEffectivelyEnabled());
    }
}

// Only components under an enabled hierarchy run: "child" is reached through its parent "in",
// while "out" has no enabled ancestor and so O never appears in the log.
TEST(Lifecycle, SubtreeRunsOnlyEnabledHierarchies) {
    auto scene = Testing::makeScene();
    scene->setLensLifecycleMode(LensLifecycleMode::SceneSubtree);
    auto log = std::make_shared<Log>();
    auto inside = scene->addSceneObject("in");
    auto child = scene->addSceneObject("child");
    child->setParent(inside.get(), false);
    auto outside = scene->addSceneObject("out");
    Testing::addRecorder(*inside, "I", log);
    Testing::addRecorder(*child, "C", log);
    Testing::addRecorder(*outside, "O", log);
    // The strategy object belongs to the mode, so this cast works only after the mode was set to
    // SceneSubtree. The assertion ends the test before a null pointer could be used.
    auto* subtree = dynamic_cast<Infrastructure::SubtreeLifecycleStrategy*>(scene->getLifecycleStrategy());
    ASSERT_NE(subtree, nullptr);
    subtree->enableObjectHierarchy(inside);
    // Enabling the same hierarchy twice must not run its components twice; the expected log holds
    // each hook once.
    subtree->enableObjectHierarchy(inside);
    log->clear();
    scene->update();
    EXPECT_EQ(*log, (Log{"I.start", "C.start", "I.update", "C.update", "I.lateUpdate", "C.lateUpdate"}));
}

// A mode change requested by a hook takes effect once the frame is over, so a walk does not lose
// its strategy while it is running.
TEST(Lifecycle, ModeChangeDuringAWalkWaitsUntilIdle) {
    auto scene = Testing::makeScene();
    scene->setLensLifecycleMode(LensLifecycleMode::Fixed);
    auto log = std::make_shared<Log>();
    auto object = scene->addSceneObject("o");
    // A has the lower priority, so it comes last in the descending walks and its lateUpdate closes
    // the frame. Its request to change mode is made in the update walk, with the whole lateUpdate
    // walk still to go.
    auto a = Testing::addRecorder(*object, "A", log, 1);
    Testing::addRecorder(*object, "B", log, 2);
    // Kept only to compare addresses after the frame; it must not be dereferenced once the mode
    // has changed.
    auto* fixed = scene->getLifecycleStrategy();
    a->actionHook = "update";
    a->action = [&] { scene->setLensLifecycleMode(LensLifecycleMode::Legacy); };
    log->clear();
    scene->update();
    // The frame finished under the strategy that began it.
    EXPECT_EQ(log->back(), "A.lateUpdate");
    // The switch is complete by the time update() returns, with no further frame needed.
    EXPECT_NE(scene->getLifecycleStrategy(), fixed);
    EXPECT_EQ(dynamic_cast<Infrastructure::FixedLifecycleStrategy*>(scene->getLifecycleStrategy()), nullptr);
    log->clear();
    scene->update();
    // Components started under the old strategy are not started again by the new one: the first
    // entry is B.update, not a start hook.
    EXPECT_EQ(log->front(), "B.update");
}

// Outside debug mode an exception from a hook leaves update() and reaches the caller; in debug
// mode update() completes normally although the same hook throws again.
TEST(Lifecycle, DebugModeSwallowsComponentErrors) {
    struct Throwing : Testing::RecordingComponent {
        void onUpdate() override { throw BV::Exception("bad hook"); }
    };
    auto scene = Testing::makeScene();
    auto object = scene->addSceneObject("o");
    object->addComponent(std::make_shared<Throwing>());
    EXPECT_THROW(scene->update(), BV::Exception);
    // The phase must return to IDLE even when a walk is cut short by an exception, because work
    // such as a mode change is held back until the strategy is idle.
    EXPECT_EQ(scene->getLifecycleStrategy()->getPhase(), Infrastructure::LifecyclePhase::IDLE);
    scene->setDebugMode(true);
    EXPECT_NO_THROW(scene->update());
}

// turnOn and turnOff skip the disabled B, but timeStart reaches it as well, so the expected log
// has B.timeStart and no other entry for B.
TEST(Lifecycle, TurnOnOffAndTimeStartReachEnabledComponents) {
    auto scene = Testing::makeScene();
    auto log = std::make_shared<Log>();
    auto object = scene->addSceneObject("o");
    Testing::addRecorder(*object, "A", log);
    auto off = Testing::addRecorder(*object, "B", log);
    off->setEnabled(false);
    log->clear();
    scene->turnOn();
    scene->timeStart();
    scene->turnOff();
    EXPECT_EQ(*log, (Log{"A.turnOn", "A.timeStart", "B.timeStart", "A.turnOff"}));
}

// B is enabled during the final walk and owes start, update and lateUpdate, but its own start hook
// disables it again. The catch-up must check the enabled state between hooks: the log ends at
// B.disabled, with neither B.update nor B.lateUpdate.
TEST(Lifecycle, FixedCatchUpStopsWhenTheComponentTurnsItselfOff) {
    auto scene = Testing::makeScene();
    scene->setLensLifecycleMode(LensLifecycleMode::Fixed);
    auto log = std::make_shared<Log>();
    auto object = scene->addSceneObject("o");
    auto a = Testing::addRecorder(*object, "A", log, 20);
    auto b = Testing::addRecorder(*object, "B", log, 10);
    b->setEnabled(false);
    b->actionHook = "start";
    b->action = [&] { b->setEnabled(false); };
    a->actionHook = "lateUpdate";
    a->action = [&] { b->setEnabled(true); };
    log->clear();
    scene->update();  // would spin forever if the catch-up kept pumping a disabled component
    EXPECT_EQ(*log, (Log{"A.start", "A.update", "A.lateUpdate", "B.enabled", "B.start", "B.disabled"}));
}

namespace {
// A scene of recorders named A, B, C... in creation order, for order tables.
struct OrderScene {
    // Members are initialised in the order they are declared, so scene must stay above object,
    // whose initialiser calls into it.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<SceneObject> object = scene->addSceneObject("o");
    // Weak pointers keep this table from prolonging the life of a component that a case destroys.
    std::map<std::string, std::weak_ptr<Testing::RecordingComponent>> byName;

    // Without an owner the component goes on the shared object "o". The returned reference is good
    // only as long as the scene keeps the component, and adding a name a second time replaces its
    // entry in the table.
    Testing::RecordingComponent& add(const std::string& name, int32_t priority, SceneObject* owner = nullptr) {
        auto component = Testing::addRecorder(owner ? *owner : *object, name, log, priority);
        byName[name] = component;
        return *component;
    }
    // The component must still exist: at() throws for a name that was never added, but for a
    // destroyed component lock() gives null, which must not be dereferenced.
    Testing::RecordingComponent& operator[](const std::string& name) { return *byName.at(name).lock(); }
    // Runs `action` once, the first time `hook` of `name` fires.
    void when(const std::string& name, const char* hook, std::function<void()> action) {
        (*this)[name].actionHook = hook;
        (*this)[name].action = std::move(action);
    }
};

// One scenario of three frames. Priorities are given in creation order and names follow the index,
// so {0, 2, 1} means A at 0, B at 2 and C at 1.
struct OrderCase {
    const char* name;
    std::vector<int32_t> priorities;
    // Runs before each frame (0, 1, 2); may arm hooks that act during it.
    std::function<void(OrderScene&, int)> beforeFrame;
    std::vector<std::string> expected;  // one line per frame
};

// Turns one frame's log into a single line with one space between entries and none at either end,
// so {"A.start", "A.update"} becomes "A.start A.update". An empty log gives an empty string.
std::string joined(const Log& log) {
    std::string text;
    for (const auto& entry : log)
        text += (text.empty() ? "" : " ") + entry;
    return text;
}
}  // namespace

// The order of every hook over several frames while components come, go,
// change priority and are turned off, between frames and during them.
TEST(Lifecycle, LegacyOrderFollowsEveryChangeOfTheComponentList) {
    // With {0, 2, 1} the start walk goes up (A C B) and the other two go down (B C A). The first
    // case shows that one is not simply the other reversed: {0, 2, 1, 2, 0} starts as A E C B D
    // and updates as B D C A E, since equal priorities keep creation order both ways.
    const OrderCase cases[] = {
        {"mixed priorities, ties in creation order",
         {0, 2, 1, 2, 0},
         [](OrderScene&, int) {},
         {"A.start E.start C.start B.start D.start B.update D.update C.update A.update E.update B.lateUpdate D.lateUpdate C.lateUpdate A.lateUpdate E.lateUpdate",
          "B.update D.update C.update A.update E.update B.lateUpdate D.lateUpdate C.lateUpdate A.lateUpdate E.lateUpdate",
          "B.update D.update C.update A.update E.update B.lateUpdate D.lateUpdate C.lateUpdate A.lateUpdate E.lateUpdate"}},
        {"priority raised between frames",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // Raising A from 0 to 3 puts it above B's 2, so it moves from last to first in the
             // next two walks. It is not started again.
             if (frame == 1)
                 s["A"].setBaseUpdatePriority(3);
         },
         {"A.start C.start B.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "A.update B.update C.update A.lateUpdate B.lateUpdate C.lateUpdate",
          "A.update B.update C.update A.lateUpdate B.lateUpdate C.lateUpdate"}},
        {"component added between frames takes its place",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // D ties with C at priority 1 and was created later, so it runs between C and A. Only
             // D gets a start hook in this frame.
             if (frame == 1)
                 s.add("D", 1);
         },
         {"A.start C.start B.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "D.start B.update C.update D.update A.update B.lateUpdate C.lateUpdate D.lateUpdate A.lateUpdate",
          "B.update C.update D.update A.update B.lateUpdate C.lateUpdate D.lateUpdate A.lateUpdate"}},
        {"component of a new object added between frames",
         {1, 0},
         [](OrderScene& s, int frame) {
             // Ties are settled by creation order across the whole scene, not per object: C on "p"
             // shares priority 1 with A on "o" and follows it, and D follows B at priority 0.
             if (frame == 1) {
                 auto other = s.scene->addSceneObject("p");
                 s.add("C", 1, other.get());
                 s.add("D", 0, other.get());
             }
         },
         {"B.start A.start A.update B.update A.lateUpdate B.lateUpdate",
          "D.start C.start A.update C.update B.update D.update A.lateUpdate C.lateUpdate B.lateUpdate D.lateUpdate",
          "A.update C.update B.update D.update A.lateUpdate C.lateUpdate B.lateUpdate D.lateUpdate"}},
        {"component destroyed between frames",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // The component is destroyed before the log is cleared, so no B.destroy shows up in
             // this frame's line.
             if (frame == 1)
                 s["B"].destroy();
         },
         {"A.start C.start B.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "C.update A.update C.lateUpdate A.lateUpdate", "C.update A.update C.lateUpdate A.lateUpdate"}},
        {"disabled, then enabled again, between frames",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             if (frame == 1)
                 s["C"].setEnabled(false);
             // C returns to its old place between B and A without a second start, because it
             // already had one in frame 0.
             if (frame == 2)
                 s["C"].setEnabled(true);
         },
         {"A.start C.start B.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update A.update B.lateUpdate A.lateUpdate",
          "B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate"}},
        {"priority changed in another's start counts for this frame's update",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // The running start walk keeps its order, so C still starts before B despite its new
             // priority of 5. The update order is settled after the starts, which puts C first in
             // this same frame.
             if (frame == 0)
                 s.when("A", "start", [&s] { s["C"].setBaseUpdatePriority(5); });
         },
         {"A.start C.start B.start C.update B.update A.update C.lateUpdate B.lateUpdate A.lateUpdate",
          "C.update B.update A.update C.lateUpdate B.lateUpdate A.lateUpdate",
          "C.update B.update A.update C.lateUpdate B.lateUpdate A.lateUpdate"}},
        {"priority changed in update counts from the next frame",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // By the time B.update runs the order for this frame is fixed, and lateUpdate shares
             // it, so A stays last in both walks and leads only from frame 2.
             if (frame == 1)
                 s.when("B", "update", [&s] { s["A"].setBaseUpdatePriority(9); });
         },
         {"A.start C.start B.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "A.update B.update C.update A.lateUpdate B.lateUpdate C.lateUpdate"}},
        {"component added during update runs from the next frame",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // D.awake is logged at once, inside the update walk, but D's start and update wait
             // for frame 2, where priority 5 puts it first.
             if (frame == 1)
                 s.when("B", "update", [&s] { s.add("D", 5); });
         },
         {"A.start C.start B.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update D.awake C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "D.start D.update B.update C.update A.update D.lateUpdate B.lateUpdate C.lateUpdate A.lateUpdate"}},
        {"component added during start runs from the next frame",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // A newcomer waits even when the update walk has not begun: unlike a priority changed
             // during start, D takes no part in frame 0 beyond its awake.
             if (frame == 0)
                 s.when("C", "start", [&s] { s.add("D", 1); });
         },
         {"A.start C.start D.awake B.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "D.start B.update C.update D.update A.update B.lateUpdate C.lateUpdate D.lateUpdate A.lateUpdate",
          "B.update C.update D.update A.update B.lateUpdate C.lateUpdate D.lateUpdate A.lateUpdate"}},
        {"component destroyed by an earlier one's update",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // A's turn is still ahead when B destroys it, so the walk must pass over it: neither
             // A.update nor A.lateUpdate follows A.destroy.
             if (frame == 1)
                 s.when("B", "update", [&s] { s["A"].destroy(); });
         },
         {"A.start C.start B.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update A.destroy C.update B.lateUpdate C.lateUpdate", "B.update C.update B.lateUpdate C.lateUpdate"}},
        {"priorities set and set back between frames",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // Two changes that cancel out must leave the order as it was, whether or not they
             // cause a new sort.
             if (frame == 1) {
                 s["A"].setBaseUpdatePriority(7);
                 s["A"].setBaseUpdatePriority(0);
             }
         },
         {"A.start C.start B.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No mode is set here: the table relies on a new scene starting with the Legacy order.
        OrderScene s;
        for (std::size_t i = 0; i < c.priorities.size(); ++i)
            s.add(std::string(1, static_cast<char>('A' + i)), c.priorities[i]);
        std::vector<std::string> frames;
        for (int frame = 0; frame < 3; ++frame) {
            // Changes made here come before the log is cleared and leave no entries in the frame's
            // line. Hooks armed here fire inside update(), so what they cause, such as D.awake or
            // A.destroy, is recorded.
            c.beforeFrame(s, frame);
            s.log->clear();
            s.scene->update();
            frames.push_back(joined(*s.log));
        }
        EXPECT_EQ(frames, c.expected);
    }
}

// The Fixed frame keeps one descending order for all its walks: an order
// changed during a frame applies from the next one, whatever the walk.
TEST(Lifecycle, FixedOrderFollowsEveryChangeOfTheComponentList) {
    // All three walks share one descending order, so with {0, 2, 1} the starts already run B C A,
    // where Legacy gives A C B.
    const OrderCase cases[] = {
        {"mixed priorities, ties in creation order",
         {0, 2, 1, 2, 0},
         [](OrderScene&, int) {},
         {"B.start D.start C.start A.start E.start B.update D.update C.update A.update E.update B.lateUpdate D.lateUpdate C.lateUpdate A.lateUpdate E.lateUpdate",
          "B.update D.update C.update A.update E.update B.lateUpdate D.lateUpdate C.lateUpdate A.lateUpdate E.lateUpdate",
          "B.update D.update C.update A.update E.update B.lateUpdate D.lateUpdate C.lateUpdate A.lateUpdate E.lateUpdate"}},
        {"priority raised between frames",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             if (frame == 1)
                 s["A"].setBaseUpdatePriority(3);
         },
         {"B.start C.start A.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "A.update B.update C.update A.lateUpdate B.lateUpdate C.lateUpdate",
          "A.update B.update C.update A.lateUpdate B.lateUpdate C.lateUpdate"}},
        {"priority changed in another's start counts from the next frame",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // Here the outcome differs from the Legacy table: C's new priority of 5 is not used
             // by this frame's update walk, which stays B C A, and C leads from frame 1.
             if (frame == 0)
                 s.when("A", "start", [&s] { s["C"].setBaseUpdatePriority(5); });
         },
         {"B.start C.start A.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "C.update B.update A.update C.lateUpdate B.lateUpdate A.lateUpdate",
          "C.update B.update A.update C.lateUpdate B.lateUpdate A.lateUpdate"}},
        {"priority changed in update counts from the next frame",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             if (frame == 1)
                 s.when("B", "update", [&s] { s["A"].setBaseUpdatePriority(9); });
         },
         {"B.start C.start A.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "A.update B.update C.update A.lateUpdate B.lateUpdate C.lateUpdate"}},
        {"priorities set and set back between frames",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             if (frame == 1) {
                 s["A"].setBaseUpdatePriority(7);
                 s["A"].setBaseUpdatePriority(0);
             }
         },
         {"B.start C.start A.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate"}},
        {"component added during update runs from the next frame",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // Adding is not treated like enabling: D is awakened at once but does not catch up on
             // this frame, and it gets its start in frame 2.
             if (frame == 1)
                 s.when("B", "update", [&s] { s.add("D", 5); });
         },
         {"B.start C.start A.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update D.awake C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "D.start D.update B.update C.update A.update D.lateUpdate B.lateUpdate C.lateUpdate A.lateUpdate"}},
        {"component destroyed between frames",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             if (frame == 1)
                 s["B"].destroy();
         },
         {"B.start C.start A.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "C.update A.update C.lateUpdate A.lateUpdate", "C.update A.update C.lateUpdate A.lateUpdate"}},
        {"component destroyed by a later one's update",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // B has already had its update when C destroys it, so B.update stays in the line and
             // just its lateUpdate is dropped.
             if (frame == 1)
                 s.when("C", "update", [&s] { s["B"].destroy(); });
         },
         {"B.start C.start A.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update C.update B.destroy A.update C.lateUpdate A.lateUpdate",
          "C.update A.update C.lateUpdate A.lateUpdate"}},
        {"component destroyed in its own update",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // The walk must survive losing the component it is currently calling: C and A still
             // get their updates after B.destroy, with nobody skipped.
             if (frame == 1)
                 s.when("B", "update", [&s] { s["B"].destroy(); });
         },
         {"B.start C.start A.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update B.destroy C.update A.update C.lateUpdate A.lateUpdate",
          "C.update A.update C.lateUpdate A.lateUpdate"}},
        {"disabled during update, enabled again between frames",
         {0, 2, 1},
         [](OrderScene& s, int frame) {
             // C is disabled just before its turn and loses both remaining hooks of the frame.
             // Once enabled again it resumes in frame 2 without a second start.
             if (frame == 1)
                 s.when("B", "update", [&s] { s["C"].setEnabled(false); });
             if (frame == 2)
                 s["C"].setEnabled(true);
         },
         {"B.start C.start A.start B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate",
          "B.update C.disabled A.update B.lateUpdate A.lateUpdate",
          "B.update C.update A.update B.lateUpdate C.lateUpdate A.lateUpdate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrderScene s;
        // The mode is chosen before the components are added, so all three frames run under the
        // Fixed strategy.
        s.scene->setLensLifecycleMode(LensLifecycleMode::Fixed);
        for (std::size_t i = 0; i < c.priorities.size(); ++i)
            s.add(std::string(1, static_cast<char>('A' + i)), c.priorities[i]);
        std::vector<std::string> frames;
        for (int frame = 0; frame < 3; ++frame) {
            c.beforeFrame(s, frame);
            s.log->clear();
            s.scene->update();
            frames.push_back(joined(*s.log));
        }
        EXPECT_EQ(frames, c.expected);
    }
}

// The subtree walk follows the hierarchy, which changes without the scene's
// component list changing.
TEST(Lifecycle, SubtreeFollowsAnObjectMovedIntoAnEnabledHierarchy) {
    // A strategy that rebuilt its list only when components are added or removed would miss the
    // move tested here, as setParent changes neither.
    auto scene = Testing::makeScene();
    scene->setLensLifecycleMode(LensLifecycleMode::SceneSubtree);
    auto log = std::make_shared<Log>();
    auto inside = scene->addSceneObject("in");
    auto outside = scene->addSceneObject("out");
    Testing::addRecorder(*inside, "I", log, 1);
    Testing::addRecorder(*outside, "O", log, 2);
    auto* subtree = dynamic_cast<Infrastructure::SubtreeLifecycleStrategy*>(scene->getLifecycleStrategy());
    ASSERT_NE(subtree, nullptr);
    subtree->enableObjectHierarchy(inside);
    scene->update();
    log->clear();
    outside->setParent(inside.get(), false);
    scene->update();
    EXPECT_EQ(*log, (Log{"O.start", "O.update", "I.update", "O.lateUpdate", "I.lateUpdate"}));
}

namespace {
// Counts the calls it gets, which tells a doubled registration (two calls a frame) from a single
// one.
class CountedUpdates final : public Infrastructure::IUseSceneEvents {
public:
    void update() override { ++updates; }
    int updates = 0;
};
}  // namespace

// A scene-event entity runs once a frame while its record holds it; a second registration of the
// same record changes nothing, and emptying the record stops the calls.
TEST(Lifecycle, SceneEventEntitiesUpdateOnceAFrameWhileRegistered) {
    auto scene = Testing::makeScene();
    // The registration is given a bare pointer to this entity. Declared first, the entity is
    // destroyed after the registration record.
    CountedUpdates entity;
    Infrastructure::SceneEntity registration;
    registration.registerInSceneAsUseSceneEvents(scene.get(), &entity);
    registration.registerInSceneAsUseSceneEvents(scene.get(), &entity);
    scene->update();
    scene->update();
    // Two frames give two calls; if the repeated registration had counted, this would be 4.
    EXPECT_EQ(entity.updates, 2);
    registration.clear();
    scene->update();
    EXPECT_EQ(entity.updates, 2);
    // A null entity is refused with an exception, even though the record is empty by now.
    EXPECT_THROW(registration.registerInSceneAsUseSceneEvents(scene.get(), nullptr), BV::Exception);
}
