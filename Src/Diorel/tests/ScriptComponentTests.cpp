// Lens scripts through their script components: includes, created and stored events,
// the passes of each lifecycle hook, inputs, failures and copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Common/Profiling/ProfilingEngine.h"
#include "Src/Common/tests/Profiling/ProfilingTestSupport.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/SceneEvents/NonTrackingEvents/FrameEvents.h"
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptSystem.h"
#include "Src/Diorel/Core/ScriptInputs/ScriptValue.h"
#include "Src/Diorel/Core/ScriptInputs/ValuesManager.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/ScriptLensFixture.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using Testing::ScriptLens;

namespace {
// Each event pushes its name to the global `log`; `take` empties it. (Names assigned
// without `var` are globals: an include runs inside a closure.)
constexpr const char* EVERY_PASS = R"(
log = [];
script.createEvent('UpdateEvent').bind(function (e) { log.push('update'); });
script.createEvent('LateUpdateEvent').bind(function (e) { log.push('late'); });
script.createEvent('TurnOnEvent').bind(function (e) { log.push('on'); });
script.createEvent('TurnOffEvent').bind(function (e) { log.push('off'); });
delayed = script.createEvent('DelayedCallbackEvent');
delayed.bind(function (e) { log.push('delayed@' + getTime().toFixed(1)); });
delayed.reset(0.5);
)";

// The text must be read before the log is emptied. An empty log gives an empty string, which is
// how a test sees that nothing ran.
std::string take(ScriptLens& lens) {
    std::string text = lens.eval("log.join(',')");
    lens.eval("log.length = 0");
    return text;
}
}  // namespace

TEST(ScriptComponent, EventsFireInThePassesOfTheirKindsOverFrames) {
    ScriptLens lens;
    lens.component(EVERY_PASS);
    lens.turnOn();
    // The first three frames bring the clock to 0.1, 0.4 and 0.6, so the delay of 0.5 is still
    // pending after the second and has run out in the third.
    lens.frame(0.1);
    EXPECT_EQ(take(lens), "on,update,late") << "turn-on events come first, in the first frame after the turn-on";
    lens.frame(0.3);
    EXPECT_EQ(take(lens), "update,late");
    lens.frame(0.2);
    EXPECT_EQ(take(lens), "update,delayed@0.6,late") << "fires once, at the first update past its delay";
    lens.frame(0.6);
    EXPECT_EQ(take(lens), "update,late");
    // The four frames add up to 0.1 + 0.3 + 0.2 + 0.6 = 1.2.
    EXPECT_EQ(lens.eval("delayed.getTimeLeft().toFixed(1)"), "1.2") << "kept: the elapsed time, not the time left";

    // The frame of 0.5 after the next turn-on is longer than this delay of 0.1, so a delay that
    // outlived the turn-off would show up in the log.
    lens.eval("delayed.reset(0.1)");
    lens.scene->turnOff();
    // The turn-off event runs inside turnOff() itself; no frame is needed for it.
    EXPECT_EQ(take(lens), "off");
    lens.turnOn();
    lens.frame(0.5);
    EXPECT_EQ(take(lens), "on,update,late") << "a delay pending at the turn-off is dropped";
}

// The begin records of the scopes named `name` that the profiling daemon has received.
int scopesNamed(BV::Testing::Capture& capture, const std::string& name) {
    int count = 0;
    // Field 1 holds the scope's name. The size is tested before the field is read, so a shorter
    // record is skipped and not read past its end.
    for (const auto& record : capture.records())
        if (record.isCommand(0, BV::MarkerCommand::Begin) && record.fields.size() > 1 && record.fields[1].text == name)
            ++count;
    return count;
}

// (The per-event scopes need the NativeCPU filter, which release builds do not allow.)
TEST(ScriptComponent, EachScriptPassIsAProfilingScopeWhileAPerformanceFilterIsOn) {
    // The capture and the engine are shared by the whole program, so the test turns off each
    // filter it turned on; one left on would change what later tests record.
    auto& capture = BV::Testing::globalCapture();
    auto& engine = BV::ProfilingEngine::getGlobal();
    // Pushes the records out and waits until the capture has them. The clears and counts below
    // come after a call of it, so that records still on their way are not missed or counted for
    // the next case.
    const auto received = [&] {
        engine.flush();
        engine.sync();
        EXPECT_TRUE(capture.fence(engine));
    };
    ScriptLens lens;
    lens.component("log = []; script.createEvent('UpdateEvent').bind(function () { log.push('update'); });", "mover");
    lens.turnOn();
    for (const char* filter : {"RegressionMonitoring", "ProductionPerformanceCPU"}) {
        engine.enableFilter("FramesCPU");  // keeps the daemon running between the cases
        received();
        capture.clear();
        // The filter is on for one frame only, so the scopes counted below come from that frame.
        engine.enableFilter(filter);
        lens.frame();
        engine.disableFilter(filter);
        received();
        // One scope per script pass of the frame's lifecycle hooks, the update among them.
        EXPECT_GE(scopesNamed(capture, "ScriptUpdate"), 1) << filter;
        // The component's name is part of a per-event scope's name, which is why this lens names
        // its component "mover".
        EXPECT_EQ(scopesNamed(capture, "ScriptComponent::runEvents mover event: SceneEvent.UpdateEvent"), 0) << filter;
        engine.disableFilter("FramesCPU");
    }
    // One frame ran for each of the two filters, hence two updates.
    EXPECT_EQ(lens.eval("log.join()"), "update,update") << "the events still run inside their scopes";
    // With this filter alone the daemon still runs, so a count of 0 below means that no scope was
    // recorded, not that records failed to arrive.
    engine.enableFilter("FramesCPU");
    received();
    capture.clear();
    lens.frame();
    received();
    engine.disableFilter("FramesCPU");
    EXPECT_EQ(scopesNamed(capture, "ScriptUpdate"), 0) << "nothing is recorded while those filters are off";
}

TEST(ScriptComponent, StoredEventsComeFirstByPriorityThenCreatedOnesInOrder) {
    ScriptLens lens;
    auto component = lens.component(
        "log = []; script.createEvent('UpdateEvent').bind(function(){ log.push('created'); });"
        "script.createEvent('DelayedCallbackEvent').bind(function(){ log.push('never'); });");
    // createEvent() takes a type name with or without the "SceneEvent." prefix, and both forms are
    // used below. A script reads the short name from the event.
    auto* manager = lens.scene->getEventManager();
    // A delayed event (priority 25) stored before an update event (50): the update runs first.
    component->addScriptEvent(lens.script("a.js", "log.push('stored-delayed');"),
                              manager->createEvent("DelayedCallbackEvent", BV::uid()));
    component->addScriptEvent(lens.script("b.js", "log.push('stored-update:' + eventData.getTypeName());"),
                              manager->createEvent("SceneEvent.UpdateEvent", BV::uid()));
    lens.turnOn();
    lens.frame();
    // Neither of the two delayed events was given a delay, so 'stored-delayed' and 'never' are
    // both missing from the log.
    EXPECT_EQ(take(lens), "stored-update:UpdateEvent,created");
    EXPECT_EQ(lens.eval("typeof script"), "undefined") << "`script` is the closure's, not a global";
}

// A callback that destroys its own component ends the pass: the events it held go with
// its tables, and none of them runs after.
TEST(ScriptComponent, AComponentDestroyedByItsCallbackUpdatesNoFurtherEvent) {
    ScriptLens lens;
    auto component =
        lens.component("log = []; script.createEvent('UpdateEvent').bind(function(){ log.push('created'); });");
    // Stored events run ahead of created ones, so the component is destroyed while the created
    // event is still due in the same pass. Going on with the pass would add 'created' to the log.
    component->addScriptEvent(lens.script("a.js", "log.push('stored'); script.destroy();"),
                              lens.scene->getEventManager()->createEvent("UpdateEvent", BV::uid()));
    lens.turnOn();
    lens.frame();
    EXPECT_EQ(take(lens), "stored");
    EXPECT_TRUE(component->isDestroyed());
}

TEST(ScriptComponent, AThrowingCallbackDisablesItsComponentUnlessTheSceneIsInDebugMode) {
    ScriptLens lens;
    // The same source runs in both scenes. Its second event is there to show whether a pass goes
    // on after the first one throws.
    const char* source =
        "log = [];"
        "script.createEvent('UpdateEvent').bind(function(){ log.push('first'); throw new Error('boom'); });"
        "script.createEvent('UpdateEvent').bind(function(){ log.push('second'); });";
    auto component = lens.component(source);
    lens.turnOn();
    // The exception is caught by hand so that its message can be checked as well as its type.
    // ADD_FAILURE() is reached only when frame() returns normally.
    try {
        lens.frame();
        ADD_FAILURE() << "the failure must reach the scene's caller";
    } catch (const BV::JavascriptException& e) {
        EXPECT_NE(std::string(e.what()).find("boom"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(component->isEnabled());
    EXPECT_EQ(take(lens), "first");
    // If the component were still enabled, its callback would throw again here and the exception
    // would leave the test.
    lens.frame();
    EXPECT_EQ(take(lens), "") << "a disabled component runs no pass";

    ScriptLens debug;
    debug.scene->setDebugMode(true);
    auto tolerant = debug.component(source);
    debug.turnOn();
    // The capture starts after the turn-on and covers both frames, in which the exception is
    // logged and not thrown to the caller.
    BV::Testing::LogCapture capture;
    debug.frame();
    debug.frame();
    EXPECT_TRUE(tolerant->isEnabled());
    EXPECT_EQ(take(debug), "first,first") << "the pass ends at the failure and starts again next frame";
    // The lines are joined so that the search does not depend on which line holds the message.
    std::string logged;
    for (const auto& line : capture.lines())
        logged += line;
    EXPECT_NE(logged.find("Script Exception: "), std::string::npos) << logged;
}

TEST(ScriptComponent, ScriptsCreateOnlyTheEventKindsTheirLensMaySee) {
    ScriptLens lens(100);
    lens.scene->setDebugMode(true);  // failing includes are logged and the next one runs
    // Four components are used because a failing line ends its own include: the refusals in "b",
    // "c" and "d" must not hide each other or the result of "a".
    lens.component(
        "made = script.createEvent('UpdateEvent').getTypeName() + ',' + "
        "script.createEvent('SceneEvent.TurnOnEvent').getTypeName();",
        "a");
    lens.component("script.createEvent('ExternalEvent');", "b");
    lens.component("script.createEvent('NoSuchEvent');", "c");
    lens.component("script.api = {};", "d");
    // The includes run during turnOn(), so the capture has to exist before it.
    BV::Testing::LogCapture capture;
    lens.turnOn();
    EXPECT_EQ(lens.eval("made"), "UpdateEvent,TurnOnEvent");
    EXPECT_EQ(lens.eval("typeof ExternalEvent"), "undefined");
    std::string logged;
    for (const auto& line : capture.lines())
        logged += line;
    std::size_t warnings = 0;
    // Each search starts one character past the last match, so the same match is not counted
    // twice. The includes "b", "c" and "d" give one warning each, 3 in all.
    for (std::size_t at = logged.find("Script Exception: "); at != std::string::npos;
         at = logged.find("Script Exception: ", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 3u) << logged;
    // Scripts asked for the short names; the factory's messages give them with the "SceneEvent."
    // prefix.
    for (const char* refusal : {"[diorel] Factory found an inaccessible type: SceneEvent.ExternalEvent",
                                "[diorel] Factory for type 'SceneEvent.NoSuchEvent' not found.", "can't set interface"})
        EXPECT_NE(logged.find(refusal), std::string::npos) << refusal << " in " << logged;
}

TEST(ScriptComponent, DeclaredInputsTakeTheSceneFilesValues) {
    ScriptLens lens;
    const char* source =
        "// @input float speed = 2.5\n"
        "// @input SceneObject target\n"
        "seen = script.speed + ',' + (script.target ? script.target.name : 'none');";
    auto component = lens.component(source);
    EXPECT_EQ(component->getValuesManager()->getScene(), lens.scene.get()) << "told at awake";
    // Parsing creates the input values from the declarations; it does not need the scene to be
    // turned on.
    component->parseScripts();
    // Only the reference input is listed. The float has a value object of its own from the parse,
    // so it does not count as unset.
    EXPECT_EQ(component->getUnsetRefInputNames(), (std::vector<std::string>{"target"}));
    // The references hold their objects weakly, so lock() has to turn the entry into an owning
    // pointer before the value is used.
    auto speed = std::dynamic_pointer_cast<FloatValue>(component->getReferences().at("speed").object.lock());
    ASSERT_TRUE(speed);
    EXPECT_FLOAT_EQ(speed->getValue(), 2.5f) << "a new value takes the declared default";
    // 7 differs from the declared 2.5, so a second parse that applied the default again would be
    // noticed.
    speed->setValue(7.0f);
    component->parseScripts();
    EXPECT_FLOAT_EQ(speed->getValue(), 7.0f) << "an existing value keeps its content";

    // The scene file carries the value; a scene read from it hands it to the script.
    Serialization::BinarySerializer writer;
    lens.scene->write(&writer);
    const std::string path = lens.folder.file("scene.scn");
    ASSERT_TRUE(writer.writeToFile(path));
    // Nothing of the first scene may outlive it: its assets keep a pointer to it.
    speed.reset();
    component.reset();
    lens.open();
    auto reader = lens.scene->createDeserializationContext(path);
    lens.scene->read(reader.get());
    const auto read = lens.scene->getEntityRegistry()->list<Components::ScriptComponent>();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->getValuesManager()->getScene(), lens.scene.get());
    lens.turnOn();
    // The include runs at the turn-on, after the read, so it sees the stored 7 and not the default
    // 2.5. The target was stored without an object and gives 'none'.
    EXPECT_EQ(lens.eval("seen"), "7,none");
}

// A parse whose default fails to read leaves the inputs as they were, objects included.
TEST(ScriptComponent, AParseThatFailsKeepsTheInputs) {
    ScriptLens lens;
    auto component = lens.component("// @input float speed = 2.5\n");
    component->parseScripts();
    const auto speed = component->getReferences().at("speed").object.lock();
    ASSERT_TRUE(speed);
    // "many" is no number, so reading this default throws. The broken declaration sits in a second
    // include, behind one that has already been parsed.
    component->addInclude(lens.script("bad.js", "// @input int count = many\n"));
    EXPECT_THROW(component->parseScripts(), std::invalid_argument);
    ASSERT_EQ(component->getReferences().size(), 1u);
    // The pointers are compared, not the numbers, so an equal value made anew would fail. The
    // test's own pointer keeps the first object alive meanwhile.
    EXPECT_EQ(component->getReferences().at("speed").object.lock(), speed);
}

// A stored event removed after the start leaves the passes with its entry: the next frame
// updates only the events still stored, also once no script holds the removed one.
TEST(ScriptComponent, ARemovedStoredEventIsNoLongerUpdated) {
    ScriptLens lens;
    auto component = lens.component("log = [];");
    auto* manager = lens.scene->getEventManager();
    auto removed = manager->createEvent("UpdateEvent", BV::uid());
    // The script drops its own reference to the event here. Once the test lets go of its pointer
    // too, an entry left behind in the passes would have no script or test keeping its event
    // alive.
    component->addScriptEvent(lens.script("a.js", "log.push('removed'); script.event0 = null;"), removed);
    component->addScriptEvent(lens.script("b.js", "log.push('kept');"), manager->createEvent("UpdateEvent", BV::uid()));
    lens.turnOn();
    lens.frame();
    // Sorting makes the check independent of the order in which the two stored events run. slice()
    // copies first because sort() reorders the array it is called on.
    EXPECT_EQ(lens.eval("log.slice().sort().join(',')"), "kept,removed");
    lens.eval("log.length = 0");

    component->removeScriptEvent(removed);
    // This is checked while the test still holds the event; its pointer is let go only afterwards,
    // before the next frame.
    EXPECT_FALSE(removed->isRegistered());
    ASSERT_EQ(component->getAllScriptEvents().size(), 1u);
    removed.reset();
    lens.frame();
    EXPECT_EQ(take(lens), "kept");
}

// A stored event's record holds its settings alone: read back, the event has a fresh uid.
// Scripts see events as script objects, without the serializable base's members.
TEST(ScriptComponent, StoredEventsComeBackWithFreshUidsAndScriptsSeeThemAsScriptObjects) {
    ScriptLens lens;
    auto component =
        lens.component("var e = script.createEvent('UpdateEvent'); seen = typeof e.isSame + ',' + typeof e.bind;");
    // A fixed uid, so that the event read back can be told from the one that was stored.
    const BV::uid stored(7, 9);
    component->addScriptEvent(lens.script("a.js", ""),
                              lens.scene->getEventManager()->createEvent("UpdateEvent", stored));
    lens.turnOn();
    EXPECT_EQ(lens.eval("seen"), "undefined,function");
    Serialization::BinarySerializer writer;
    lens.scene->write(&writer);
    std::vector<char> bytes;
    // Closing the writer hands over the finished bytes, so the scene is read back from memory
    // without a file.
    writer.close(bytes);
    // Released before open() replaces the scene, for the same reason as in the test of the
    // declared inputs: nothing of the first scene may outlive it.
    component.reset();
    lens.open();
    Serialization::BinaryDeserializer reader(bytes, lens.scene.get());
    lens.scene->read(&reader);
    const auto read = lens.scene->getEntityRegistry()->list<Components::ScriptComponent>();
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0]->getAllScriptEvents().size(), 1u);
    const auto& event = read[0]->getAllScriptEvents()[0].event;
    ASSERT_TRUE(event);
    EXPECT_NE(event->getUid(), stored);
}

// A stored event that cannot be made fails the read and leaves the entries read before it.
TEST(ScriptComponent, AFailedEventReadKeepsTheEventsReadBeforeIt) {
    ScriptLens lens;
    auto component = lens.component("");
    auto* manager = lens.scene->getEventManager();
    // This event is stored first and its name stays intact, so its entry is the one expected to
    // survive the failed read.
    component->addScriptEvent(lens.script("a.js", ""), manager->createEvent("TurnOnEvent", BV::uid()));
    component->addScriptEvent(lens.script("b.js", ""), manager->createEvent("UpdateEvent", BV::uid()));
    Serialization::BinarySerializer writer;
    lens.scene->write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    // Both names are 22 characters long, so overwriting one with the other leaves the rest of the
    // stored data where it was. Only the lookup of the type can fail.
    const std::string known = "SceneEvent.UpdateEvent", unknown = "SceneEvent.UpdateEvenX";
    auto at = std::search(bytes.begin(), bytes.end(), known.begin(), known.end());
    // Without a match the copy below would write past the end of the bytes.
    ASSERT_NE(at, bytes.end());
    std::copy(unknown.begin(), unknown.end(), at);
    component.reset();
    lens.open();
    Serialization::BinaryDeserializer reader(bytes, lens.scene.get());
    // The exception ends the read halfway and the scene keeps what was read up to then, which the
    // checks below look at.
    EXPECT_ANY_THROW(lens.scene->read(&reader));
    const auto objects = lens.scene->getSceneObjects();
    ASSERT_EQ(objects.size(), 1u) << "the object is added before its components are read";
    ASSERT_EQ(objects[0]->getComponentList().size(), 1u);
    const auto* read = dynamic_cast<Components::ScriptComponent*>(objects[0]->getComponentList().at(0));
    ASSERT_NE(read, nullptr);
    const auto& events = read->getAllScriptEvents();
    // The entry of the failed event is in the list already, but without an event. Code that walks
    // the entries after a failed read has to expect a null one at the end.
    ASSERT_EQ(events.size(), 2u);
    ASSERT_TRUE(events[0].event);
    EXPECT_EQ(events[0].event->getTypeName(), "SceneEvent.TurnOnEvent");
    EXPECT_FALSE(events[1].event);
}

TEST(ScriptComponent, CopiedScriptEventsBelongToTheCopy) {
    ScriptLens lens;
    auto component = lens.component("log = [];");
    auto* manager = lens.scene->getEventManager();
    // The script logs the name of the object that owns it, which tells the original's runs from
    // the copy's.
    component->addScriptEvent(lens.script("tick.js", "log.push(script.sceneObject.name);"),
                              manager->createEvent("UpdateEvent", BV::uid()));
    // An entry may have an event and no script.
    component->addScriptEvent(nullptr, manager->createEvent("OnTimeStartEvent", BV::uid()));
    // Counted before the copy is made, so that the growth below comes from the two copied events
    // alone.
    const std::size_t registered = manager->getEventCount();
    lens.turnOn();
    lens.frame();

    auto holder = lens.scene->addSceneObject("other parent");
    auto copy = holder->copyWholeHierarchy(component->getOwner(), false);
    // The copy is renamed before the next frame; otherwise both runs could log the same name.
    copy->setName("copy");
    auto* copied = dynamic_cast<Components::ScriptComponent*>(copy->getComponentList().at(0));
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->getAllScriptEvents().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& event = copied->getAllScriptEvents()[i].event;
        ASSERT_TRUE(event) << "every stored event is copied, the time-start one too";
        EXPECT_NE(event, component->getAllScriptEvents()[i].event);
        EXPECT_TRUE(event->isRegistered());
    }
    EXPECT_EQ(manager->getEventCount(), registered + 2);
    lens.frame();
    // The first frame's 'holder' is wiped when the copy's include resets the log. Both names then
    // come from the second frame, so the copy starts before that frame's updates run.
    EXPECT_EQ(lens.eval("log.join(',')"), "holder,copy") << "the copy starts (its include resets the log) and runs "
                                                            "its stored script for its own object";
}

TEST(ScriptSystem, ListsTheReferenceInputsLeftWithoutAnObject) {
    ScriptLens lens;
    // The float is no reference input, so two of the three declarations are expected in the list.
    lens.component("// @input SceneObject first\n// @input Component.Camera second\n// @input float third\n", "a");
    auto systems = lens.scene->getSystems();
    // The scene lists its systems by their common base, so the script system is picked out by its
    // dynamic type.
    Events::ScriptSystem* scripts = nullptr;
    for (const auto& system : systems)
        if (auto* found = dynamic_cast<Events::ScriptSystem*>(system.get()))
            scripts = found;
    ASSERT_NE(scripts, nullptr);
    // The test has neither parsed the scripts nor turned the scene on, so the system can answer
    // before any script runs.
    auto unset = scripts->getUnsetRefs();
    ASSERT_EQ(unset.size(), 2u);
    // The second part of each pair is the input's name, and the inputs come in the order of their
    // declarations.
    EXPECT_EQ(unset[0].second, "first");
    EXPECT_EQ(unset[1].second, "second");
}

// "isOfType" first maps an old type name through the factory's aliases.
TEST(ScriptObject, TypeTestsFromScriptsFollowTheFactorysAliases) {
    ScriptLens lens;
    // Two names for the component itself come first, then an unrelated type that must fail, then
    // the base type.
    lens.component(
        "seen = [script.isOfType('Component.Script'), script.isOfType('Component.ScriptComponent'),"
        " script.isOfType('Component.Touch'), script.isOfType('Component')].join();");
    lens.turnOn();
    EXPECT_EQ(lens.eval("seen"), "true,true,false,true");
}
