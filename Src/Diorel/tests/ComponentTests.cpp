/*
 * Checks the component lifecycle and its guards, the generated names and text forms, the base
 * fields that get saved, frame-based activity and once-only logging. Most tests build a scene,
 * attach a recording component and walk it through awake, enable, start and destroy, comparing the
 * event log or the exact exception text. Those steps depend on order: a call made too early or
 * twice must throw. The last test changes the global log level and has to put it back.
 */
#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/LogOnce.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

using namespace BV::Diorel;
using Testing::RecordingComponent;

namespace {
// Compares the full text, letter case included. ADD_FAILURE records the problem without ending the
// test, so later guards are still checked.
void expectThrowText(const std::function<void()>& f, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}
}  // namespace

TEST(Component, GuardMessages) {
    auto scene = Testing::makeScene();
    // Never given to a scene object, so each call below stops at its guard.
    auto loose = std::make_shared<RecordingComponent>();
    expectThrowText([&] { loose->awake(); }, "Component not yet initialized");
    expectThrowText([&] { loose->start(); }, "Component is not yet awake.");
    expectThrowText([&] { loose->isEnabledScript(); }, "component is not yet initialized");

    auto object = scene->addSceneObject("o");
    auto c = std::make_shared<RecordingComponent>();
    // Initializing attaches the component without waking it, which is why awake() can be called by
    // hand below, and then only once.
    object->initComponent(c);
    expectThrowText([&] { object->initComponent(c); }, "SceneObject already initialized");
    c->awake();
    expectThrowText([&] { c->awake(); }, "Component already awake");
    BV::Diorel::Serialization::BinaryDeserializer reader(scene.get());
    // Reading is allowed only before awake, and is refused with the same text as a second awake.
    expectThrowText([&] { c->read(&reader); }, "Component already awake");
    c->destroy();
    expectThrowText([&] { c->isEnabledScript(); }, "component destroyed");
}

TEST(Component, StartRunsOnceOnFirstEnabledStep) {
    auto scene = Testing::makeScene();
    auto log = std::make_shared<RecordingComponent::Log>();
    auto object = scene->addSceneObject("o");
    auto c = std::make_shared<RecordingComponent>();
    c->setName("c");
    c->log = log;
    // Disabled before it is added, so adding wakes the component but start() has nothing to run
    // yet.
    c->setEnabled(false);
    object->addComponent(c);
    c->start();
    EXPECT_EQ(*log, (RecordingComponent::Log{"c.awake"}));
    c->setEnabled(true);
    // The first start() while enabled runs the start step. Disabling, enabling and calling start()
    // again then adds only the two toggle events, so "c.start" appears once in the log.
    c->start();
    c->setEnabled(false);
    c->setEnabled(true);
    c->start();
    EXPECT_EQ(*log, (RecordingComponent::Log{"c.awake", "c.enabled", "c.start", "c.disabled", "c.enabled"}));
    EXPECT_EQ(c->getPhase(), ComponentPhase::START);
}

TEST(Component, NamesAndTextForms) {
    auto scene = Testing::makeScene();
    // Empty names are replaced by numbered ones. Objects and components count separately, each
    // from 0.
    auto parent = scene->addSceneObject("");
    auto object = scene->addSceneObject("");
    EXPECT_EQ(parent->getName(), "sceneObject_0");
    EXPECT_EQ(object->getName(), "sceneObject_1");
    auto a = std::make_shared<RecordingComponent>();
    auto b = std::make_shared<RecordingComponent>();
    object->addComponent(a);
    object->addComponent(b);
    EXPECT_EQ(a->getName(), "component_0");
    EXPECT_EQ(b->getName(), "component_1");
    // Priorities follow the order of adding, with a step of one.
    EXPECT_EQ(a->getInScenePriority() + 1, b->getInScenePriority());
    a->setEnabled(false);
    EXPECT_EQ(a->toString(), "Component.TestRecorder (Disabled)");
    object->setParent(parent.get(), false);
    parent->setUserEnabled(false);
    // The text shows the component's own flag only. The disabled parent makes b ineffective, yet
    // it still prints "(Enabled)".
    EXPECT_EQ(b->toString(), "Component.TestRecorder (Enabled)");
    EXPECT_FALSE(b->isEffectivelyEnabled());
}

// Writes a destroyed component and reads the bytes back. It is saved as disabled in both modes,
// and the priority key is present only outside Legacy mode.
TEST(Component, SavesBaseFieldsByLifecycleMode) {
    for (auto mode : {LensLifecycleMode::Legacy, LensLifecycleMode::Fixed}) {
        auto scene = Testing::makeScene();
        scene->setLensLifecycleMode(mode);
        auto object = scene->addSceneObject("o");
        auto c = std::make_shared<RecordingComponent>();
        object->addComponent(c);
        auto keep = c;
        c->destroy();
        Serialization::BinarySerializer writer;
        writer.begin("c");
        keep->write(&writer);
        writer.end();
        std::vector<char> bytes;
        // The bytes are complete only after the end() that matches begin("c"), and the reader must
        // enter the same name before its keys can be found.
        writer.close(bytes);
        Serialization::BinaryDeserializer reader(std::move(bytes));
        reader.begin("c");
        EXPECT_FALSE(reader.readBool("isenabled"));
        EXPECT_EQ(reader.hasValue("inscenepriority"), mode != LensLifecycleMode::Legacy);
    }
}

TEST(Component, ActivityCountsCurrentAndPreviousFrame) {
    auto scene = Testing::makeScene();
    struct Active : Infrastructure::IUseActivity {};
    Active active;
    EXPECT_THROW(active.wasActiveOnLastFrame(), BV::Exception);
    // Moves the clock well past its start, so an activity frame left at zero could not pass for a
    // recent one.
    for (int i = 0; i < 10; ++i)
        scene->getTime()->nextUpdateFrame();
    // Initializing counts as activity: one update later the object was still active on the last
    // frame.
    active.init(scene.get());
    scene->getTime()->nextUpdateFrame();
    EXPECT_TRUE(active.wasActiveOnLastFrame());
    // One more update puts that activity out of reach, until markActive() renews it for the
    // current frame.
    scene->getTime()->nextUpdateFrame();
    scene->getTime()->nextRenderFrame();
    scene->getTime()->nextRenderFrame();
    EXPECT_FALSE(active.checkActive());
    active.markActive();
    EXPECT_TRUE(active.checkActive());
}

TEST(LogOnce, CountsAsWrittenEvenWhenMaskMatchesNothing) {
    // The level is global, so it is saved here and restored at the end. EXPECT_TRUE does not leave
    // the test on failure, so the restore is still reached.
    int saved = brevantLogLevel;
    BVSetLogLevel(0);
    Infrastructure::LogOnce once("hello", BV::LogType::DEBUG);
    once.logOnce();
    EXPECT_TRUE(once.done());
    BVSetLogLevel(saved);
}
