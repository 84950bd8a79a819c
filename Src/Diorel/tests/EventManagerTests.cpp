// The scene's event manager: creation by name, the registry, the queue of script
// completions, and the bridge asynchronous services use.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Src/Common/Exceptions.h"
#include "Src/Common/LensApiBinding.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/SceneEvents/FaceEvents.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/SceneEvents/NonTrackingEvents/FrameEvents.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"

using namespace BV::Diorel;
using Events::EventCallback;
using Events::EventManager;

namespace {
// The lambda holds the counter by reference, so `calls` has to outlive the callback and whatever
// it is bound to. The event parameters are ignored: tests see how often the callback ran, not what
// it was given.
std::shared_ptr<EventCallback> nativeCallback(int& calls) {
    auto callback = std::make_shared<EventCallback>();
    callback->target = EventCallback::Native([&calls](std::weak_ptr<Events::IEventParameters>) { ++calls; });
    return callback;
}
}  // namespace

TEST(EventManager, CreatesEventsByEitherNameAndRefusesTheOthers) {
    auto scene = Testing::makeScene(100);
    EventManager& manager = *scene->getEventManager();
    auto plain = manager.createEvent("UpdateEvent", BV::uid());
    auto full = manager.createEvent("SceneEvent.UpdateEvent", BV::uid());
    EXPECT_NE(dynamic_cast<Events::UpdateEvent*>(plain.get()), nullptr);
    EXPECT_NE(dynamic_cast<Events::UpdateEvent*>(full.get()), nullptr);
    EXPECT_EQ(plain->getTypeNameWithoutPrefix(), "UpdateEvent");
    EXPECT_FALSE(plain->isRegistered()) << "the caller registers";
    // The two refusals differ in type: an unknown name ends in LensSideException, while
    // "ExternalEvent" ends in VisibilityFailException, so a caller can tell them apart.
    EXPECT_THROW(manager.createEvent("NoSuchEvent", BV::uid()), BV::Diorel::LensSideException);
    EXPECT_THROW(manager.createEvent("ExternalEvent", BV::uid()), BV::Diorel::VisibilityFailException);
}

TEST(EventManager, RegistryKeepsOneEventPerUidUntilCleared) {
    auto scene = Testing::makeScene();
    EventManager& manager = *scene->getEventManager();
    auto event = manager.createEvent("TurnOnEvent", BV::uid());
    // Registering twice has to be harmless: the second call neither throws nor adds an entry, so
    // the count stays at 1. Adding through the manager directly reports the duplicate by returning
    // false.
    event->registerInManager();
    event->registerInManager();
    EXPECT_EQ(manager.getEventCount(), 1u);
    EXPECT_FALSE(manager.addEvent(event));
    event->unRegister();
    EXPECT_EQ(manager.getEventCount(), 0u);
    EXPECT_FALSE(event->isRegistered());

    // Removal by the event itself takes its own uid's entry, and only that.
    auto other = manager.createEvent("TurnOnEvent", BV::uid());
    EXPECT_TRUE(manager.addEvent(event));
    EXPECT_TRUE(manager.addEvent(other));
    // Both events have the same type and differ in uid. The count of 1 shows that one entry went,
    // and the refused addEvent(other) shows which one stayed.
    manager.removeEvent(event);
    EXPECT_EQ(manager.getEventCount(), 1u);
    EXPECT_FALSE(manager.addEvent(other)) << "the other stays";
    manager.removeEvent(event);
    // removeEvent takes an event or a uid, and the typed empty pointer picks the event overload.
    // Neither this null nor the event already removed above may throw; the uid then takes out the
    // last entry.
    manager.removeEvent(std::shared_ptr<Events::SceneEvent>());
    manager.removeEvent(other->getUid());
    EXPECT_EQ(manager.getEventCount(), 0u);

    // An event whose scene has no manager is refused, having been marked registered first:
    // a second attempt returns at once.
    auto orphan = std::make_shared<Events::UpdateEvent>(nullptr, BV::uid());
    EXPECT_THROW(orphan->registerInManager(), BV::Exception);
    EXPECT_TRUE(orphan->isRegistered());
    EXPECT_NO_THROW(orphan->registerInManager());

    // Puts an event back so that clearCallbacks has a registry to empty as well as a queue.
    // Afterwards the count is 0 while the event's own flag still says registered, so the two can
    // disagree after a clear.
    event->registerInManager();
    int calls = 0;
    manager.addCallback([&calls] { ++calls; });
    manager.clearCallbacks();
    manager.runCallbacks();
    EXPECT_EQ(calls, 0) << "cleared completions never run";
    EXPECT_EQ(manager.getEventCount(), 0u);
    EXPECT_TRUE(event->isRegistered()) << "the events are not told";
}

// A bound script function is called with the event; one whose engine has gone is not
// called at all, the event's update goes on.
TEST(EventManager, EventsCallTheirScriptFunctionWhileItsEngineLives) {
    auto scene = Testing::makeScene();
    auto event = scene->getEventManager()->createEvent("UpdateEvent", BV::uid());
    duk_context* context = scene->getScriptManager()->getEngine()->getContext();
    // duk_eval_string leaves the value of the last expression, here the function, on the context's
    // stack, where the JsRef built from that context finds it. `fired` is made a global so that a
    // later script can read it.
    duk_eval_string(context, "fired = ''; (function (e) { fired += e.getTypeName(); })");
    auto live = std::make_shared<EventCallback>();
    live->target = std::make_shared<BV::JsRef>(context);
    event->bind(live);
    event->update();
    EXPECT_EQ(Testing::evalScript(*scene, "fired"), "UpdateEvent");
    {
        // This second scene owns the engine behind goneContext and dies at the end of the block,
        // while the callback stays bound to an event of the first scene. The reference therefore
        // has to notice by itself that its engine is gone.
        auto gone = Testing::makeScene();
        duk_context* goneContext = gone->getScriptManager()->getEngine()->getContext();
        duk_eval_string(goneContext, "(function () { throw new Error('called'); })");
        auto callback = std::make_shared<EventCallback>();
        callback->target = std::make_shared<BV::JsRef>(goneContext);
        event->bind(callback);
    }
    EXPECT_NO_THROW(event->update());
}

TEST(EventManager, CompletionsRunInBoundedBatchesAndOneFailureCostsNoOther) {
    auto scene = Testing::makeScene();
    EventManager& manager = *scene->getEventManager();
    int runs = 0;
    // Each run queues the next, so the queue never drains by itself. A completion added during a
    // batch waits for the following batch, which makes one run per batch: MAX_CALLBACK_BATCHES
    // after the first call and twice that after the second. It is a std::function because the
    // lambda has to name itself.
    std::function<void()> requeue = [&] {
        ++runs;
        manager.addCallback([&] { requeue(); });
    };
    manager.addCallback([&] { requeue(); });
    manager.runCallbacks();
    EXPECT_EQ(runs, EventManager::MAX_CALLBACK_BATCHES);
    manager.runCallbacks();
    EXPECT_EQ(runs, 2 * EventManager::MAX_CALLBACK_BATCHES) << "the rest waits for the next call";
    // One requeue is still pending here; without the clear it would run alongside the four
    // completions below.
    manager.clearCallbacks();

    std::vector<std::string> ran;
    manager.addCallback([&] { ran.push_back("a"); });
    manager.addCallback([&] {
        ran.push_back("b");
        throw std::runtime_error("b failed");
    });
    manager.addCallback([&] {
        ran.push_back("c");
        throw std::runtime_error("c failed");
    });
    manager.addCallback([&] { ran.push_back("d"); });
    // The exception is caught by hand because its text matters: it shows that b's failure is the
    // one passed on and c's is not. It may leave runCallbacks only after d has run, as the order
    // checked below requires.
    try {
        manager.runCallbacks();
        ADD_FAILURE() << "the failure must be reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "b failed") << "reported once, the first";
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
    // Completions that threw have left the queue like the others. This call runs nothing, so the
    // size stays at 4, and it does not throw the old failure again.
    manager.runCallbacks();
    EXPECT_EQ(ran.size(), 4u);
}

namespace {
struct CountingBinder final : BV::LensApiBinder {
    void onFrame() override { ++frames; }
    int frames = 0;
};
}  // namespace

// The host's binder hears once per run, after the batches however they ended, and not
// when a completion threw.
TEST(EventManager, TheLensApiBinderHearsOfEachRunThatCompletes) {
    // The effect and the binder are declared before the scene, so they are destroyed after it and
    // the pointers it reaches them through stay valid for its whole life.
    Testing::FakeLensEffect effect;
    CountingBinder binder;
    effect.binder = &binder;
    Scene scene(LensContext::create(&effect, "/lens"));
    EventManager& manager = *scene.getEventManager();
    // Later counts are measured from here, so frames the binder may have heard of while the scene
    // was being built do not matter.
    const int before = binder.frames;

    manager.runCallbacks();
    EXPECT_EQ(binder.frames, before + 1) << "an empty queue still reaches the binder";

    int runs = 0;
    std::function<void()> requeue = [&] {
        ++runs;
        manager.addCallback([&] { requeue(); });
    };
    manager.addCallback([&] { requeue(); });
    manager.runCallbacks();
    EXPECT_EQ(runs, EventManager::MAX_CALLBACK_BATCHES);
    EXPECT_EQ(binder.frames, before + 2) << "also after the last batch the bound allows";
    manager.clearCallbacks();

    manager.addCallback([] { throw std::runtime_error("failed"); });
    EXPECT_THROW(manager.runCallbacks(), std::runtime_error);
    EXPECT_EQ(binder.frames, before + 2) << "a failed run does not reach the binder";

    // update reaches the binder once as well, just as a direct runCallbacks does.
    manager.update();
    EXPECT_EQ(binder.frames, before + 3);
    // The binder is looked up again on later runs: clearing the pointer after the scene was built
    // is enough to stop the calls, and a run without a binder is valid.
    effect.binder = nullptr;
    manager.runCallbacks();
    EXPECT_EQ(binder.frames, before + 3);
}

TEST(EventManager, TrackingComesFromRegisteredEventsWithACallback) {
    auto scene = Testing::makeScene(25);
    EventManager& manager = *scene->getEventManager();
    int calls = 0;
    auto bound = manager.createEvent("FaceFoundEvent", BV::uid());
    auto unbound = manager.createEvent("EmotionChangedEvent", BV::uid());
    bound->registerInManager();
    unbound->registerInManager();
    EXPECT_EQ(manager.getTrackingRequirements(), 0u);
    bound->bind(nativeCallback(calls));
    EXPECT_EQ(manager.getTrackingRequirements(), 1u);
    // Face indices start at 0, so following index 3 takes four faces, the number expected in the
    // parameters below.
    static_cast<Events::FaceTrackingEvent&>(*bound).setFaceIndex(3);
    BV::TrackingParameters parameters;
    manager.updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.faceParameters.numberOfFaces, 4u);
    EXPECT_EQ(parameters.faceParameters.requirementMask, 1u) << "the unbound emotion event asks nothing";
    // A callback alone is not enough: once disabled, the bound event no longer counts and the
    // requirements fall back to 0.
    bound->setEnabled(false);
    EXPECT_EQ(manager.getTrackingRequirements(), 0u);
}

TEST(JSStateCallback, CompletionsReachTheSceneThreadOrNobody) {
    int calls = 0;
    auto callback = nativeCallback(calls);
    // Watches the callback without keeping it alive. The bridge takes over the sole strong
    // reference, so expiry tells exactly when the callback was let go.
    std::weak_ptr<EventCallback> watched = callback;
    {
        auto scene = Testing::makeScene();
        auto bridge = std::make_unique<Events::JSStateCallbackBase>(std::move(callback), scene.get());
        int completions = 0;
        bridge->addCallback([&completions] { ++completions; });
        // Destroying the bridge must not destroy the callback here. Its release waits in the
        // scene's queue behind the completion, and the runCallbacks below carries out both.
        bridge.reset();
        EXPECT_FALSE(watched.expired()) << "released on the scene's thread, not where the service drops it";
        scene->getEventManager()->runCallbacks();
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(watched.expired());

        auto late = std::make_unique<Events::JSStateCallbackBase>(nativeCallback(calls), scene.get());
        scene.reset();
        late->addCallback([&completions] { ++completions; });
        EXPECT_EQ(completions, 1) << "after the scene is gone completions are dropped";
    }
    // The bridge carries the script callback without calling it; invoking it is left to the
    // completions, and these ones do not.
    EXPECT_EQ(calls, 0);
}
