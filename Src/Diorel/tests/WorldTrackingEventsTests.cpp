// Object, code and world tracking events over frames of tracking results made here in
// place of the trackers.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/SceneEvents/WorldTrackingEvents.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "testing/base/TempFolder.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/SLAMTrackingData.h"

using namespace BV::Diorel;
using Infrastructure::ObjectEventState;
using TrackerData = BV::Tracking::ObjectTracking::TrackerData;

namespace {

// Stands in for one frame of tracking results. Tests change the public fields between frames, and
// the getters hand out whatever the fields hold at the time of the call. Camera, face and
// expression answers are fixed, since these events are tested without them.
class FakeFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    int32_t getSlamModelId() const override { return modelId; }
    int32_t getSlamTrackingMode() const override { return mode; }
    int32_t getWorldTrackingFrameId() const override { return worldFrameId; }
    const BV::NativeWorldTrackingData* getNativeWorldTrackingData() const override { return &world; }
    bool isCodeFound() const override { return codeFound; }
    // The tracker's objects of the one model, in their order.
    const TrackerData* getObjectTrackingData() const override {
        // The tracker data is rebuilt on every call, so a change to the model key or the objects
        // since the last call leaves no stale entry behind. The returned pointer is to a member
        // and stays valid as long as the frame does, but its contents follow the latest call.
        tracker.trackers.clear();
        BV::Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams model;
        model.modelKey = modelKey;
        tracker.trackers[model] = objects;
        return &tracker;
    }

    std::string modelKey = "model.bin";
    // The starting values matter to the change tests below: the reset event does not fire for a
    // first model id of -1, nor the mode event for a first mode of 4.
    int32_t modelId = -1, mode = 4, worldFrameId = 0;
    bool codeFound = false;
    BV::NativeWorldTrackingData world;
    TrackerData::Objects objects;
    // Mutable because the const getter refills it before returning its address.
    mutable TrackerData tracker;
};

// A scene with one frame of data and one counter shared by the events made here. A test sets the
// data, calls check() for an event and learns from the counter whether that event fired.
struct TrackingFrames {
    std::unique_ptr<Scene> scene = Testing::makeScene(0);
    FakeFrame data;
    int fired = 0;

    template <typename Event>
    std::shared_ptr<Event> make(const std::string& type) {
        // The type name picks the class that is created, and the template argument has to be that
        // class or a base of it. Otherwise the cast gives null, and the lines below use the
        // pointer without a check.
        auto event = std::dynamic_pointer_cast<Event>(scene->getEventManager()->createEvent(type, BV::uid()));
        auto callback = std::make_shared<Events::EventCallback>();
        // The callback captures this struct by address, so the struct must stay in place while its
        // events can still fire. Every event adds to the same counter, which is why callers
        // compare the count before and after one update.
        callback->target = Events::EventCallback::Native([this](std::weak_ptr<Events::IEventParameters>) { ++fired; });
        event->bind(callback);
        // Registered so that the manager takes the event into account when it gathers tracking
        // requirements and parameters.
        event->registerInManager();
        return event;
    }
    // An object tracking model over the lens file `name`.
    std::shared_ptr<Primitives::ObjectTrackingAsset> model(const std::string& name = "model.bin") {
        // Each call makes a new asset with a new uid. Two calls with the same name give different
        // assets with the same model key.
        return std::make_shared<Primitives::ObjectTrackingAsset>(
            scene.get(), BV::uid(),
            std::make_shared<Resources::BinFileProvider>(scene.get(), BV::IO::FileInfo(name, "/lens/")));
    }
    // One frame of this data; whether the event fired.
    bool check(Events::SceneEvent& event) {
        // The order matters: the system must hold the frame before the event updates, and it is
        // released afterwards so that nothing of this frame is left for an update outside check().
        // Checking two events therefore runs the system's update twice on the same data.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&data);
        const int before = fired;
        event.update();
        scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
        return fired != before;
    }
};

// Fills in just the native id, which is what the tests read back through getId().
std::shared_ptr<BV::WorldTrackingPlane> plane(int32_t id) {
    auto record = std::make_shared<BV::WorldTrackingPlane>();
    record->nativeId = id;
    return record;
}

// Builds a tracker record from a short list of named event states. A name left out of the map has
// no entry in the record at all, which is a different case from an entry in its idle state.
std::shared_ptr<TrackerData::Object> object(int32_t id, const std::string& label,
                                            const std::map<std::string, ObjectEventState>& events) {
    auto record = std::make_shared<TrackerData::Object>();
    record->id = id;
    record->label = label;
    for (const auto& [name, state] : events) {
        auto& event = record->events[name];
        event.confidence = state.confidence;
        event.isActive = state.isActive;
        event.justStarted = state.justStarted;
        event.justFinished = state.justFinished;
    }
    return record;
}

}  // namespace

// Plays eight frames to two events that follow index 1 of "hand". In frame 0 the first hand starts
// waving, but the second is idle, so nothing fires. Frame 4 swaps in object 3, already active but
// not just started: no start is reported. Frame 5 has one hand left, so index 1 is gone and the
// end event fires; frame 6 is empty and does not report that end again.
TEST(ObjectTrackingEvents, StartAndEndFollowTheChosenObjectsNamedEvent) {
    struct Frame {
        TrackerData::Objects objects;
        bool start, end;
    };
    // The values are confidence, active, just started and just finished, in that order. A started
    // state is also active, while a finished one no longer is.
    const ObjectEventState idle{}, active{0.9f, true, false, false}, started{0.9f, true, true, false},
        finished{0.1f, false, false, true};
    // Index 1 among the "hand" objects: the second one in the tracker's order.
    const std::vector<Frame> frames{
        {{object(1, "hand", {{"wave", started}}), object(2, "hand", {{"wave", idle}})}, false, false},
        {{object(1, "hand", {}), object(2, "hand", {{"wave", started}})}, true, false},
        {{object(1, "hand", {}), object(2, "hand", {{"wave", active}})}, false, false},
        {{object(1, "hand", {}), object(2, "hand", {{"wave", finished}})}, false, true},
        {{object(1, "hand", {}), object(3, "hand", {{"wave", active}})}, false, false},
        {{object(1, "hand", {})}, false, true},  // lost after it was seen active
        {{}, false, false},
        {{object(1, "hand", {}), object(4, "hand", {{"wave", finished}})}, false, true},  // never seen active
    };
    TrackingFrames t;
    auto start = t.make<Events::ObjectTrackingStartEvent>("ObjectTrackingStartEvent");
    auto end = t.make<Events::ObjectTrackingEndEvent>("ObjectTrackingEndEvent");
    // The settings belong to the common base class, so both events can be set up in one loop and
    // are sure to follow the same object and the same named event.
    for (auto* e : {static_cast<Events::ObjectTrackingEvent*>(start.get()),
                    static_cast<Events::ObjectTrackingEvent*>(end.get())}) {
        e->setModel(t.model());
        e->setObjectLabel("hand");
        e->setEventLabel("wave");
        e->setObjectIndex(1);
    }
    // Both events are checked on every frame, so a frame that should fire one of them also proves
    // that the other stays quiet.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        t.data.objects = frames[i].objects;
        EXPECT_EQ(t.check(*start), frames[i].start) << "frame " << i;
        EXPECT_EQ(t.check(*end), frames[i].end) << "frame " << i;
    }
    // The tracking data lives for its frame only: a frame without any leaves the events as
    // they were, and the start seen last is not reported again.
    t.data.objects = {object(1, "hand", {}), object(5, "hand", {{"wave", started}})};
    // Object 5 is new and just started, so the start event fires and leaves a followed object for
    // the checks below.
    EXPECT_TRUE(t.check(*start));
    const int before = t.fired;
    start->update();
    EXPECT_EQ(t.fired, before);
    // The followed object takes the found object's id and label and its record; without
    // one it no longer tracks and keeps its id and label.
    const auto& followed = start->getTrackedObject();
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->getId(), 5);
    EXPECT_EQ(followed->getLabel(), "hand");
    // The same record and not an equal copy: the comparison is between pointers. Index 1 in the
    // test's list is the second hand, which is the one followed.
    EXPECT_EQ(followed->getTrackingSystemObject(), t.data.objects[1]);
    // With one hand left there is nothing at index 1, so the event loses its object without
    // firing.
    t.data.objects = {object(1, "hand", {})};
    EXPECT_FALSE(t.check(*start));
    EXPECT_FALSE(followed->isTracking());
    EXPECT_EQ(followed->getId(), 5);

    // A negative index is refused with an exception before anything changes, so the index set
    // earlier is still 1.
    EXPECT_THROW(start->setObjectIndex(-1), BV::Exception);
    EXPECT_EQ(start->getObjectIndex(), 1);
}

// Events over the same model key share one request. The highest index is 2, and indexes start at
// 0, so the tracker must supply 2 + 1 = 3 objects.
TEST(ObjectTrackingEvents, TheTrackerIsAskedForAsManyObjectsAsTheHighestIndexNeeds) {
    TrackingFrames t;
    auto second = t.make<Events::ObjectTrackingStartEvent>("ObjectTrackingStartEvent");
    auto third = t.make<Events::ObjectTrackingEndEvent>("ObjectTrackingEndEvent");
    auto unset = t.make<Events::ObjectTrackingStartEvent>("ObjectTrackingStartEvent");
    auto noModel = t.make<Events::ObjectTrackingStartEvent>("ObjectTrackingStartEvent");
    const auto model = t.model();
    second->setModel(model);
    second->setObjectIndex(1);
    third->setModel(model);
    third->setObjectIndex(2);
    // This is another asset over the same file. The map below still holds a single entry, because
    // requests are joined by model key and not by asset.
    unset->setModel(t.model());
    // An event without a model adds no request. If its index counted, the result would be 10 and
    // not 3.
    noModel->setObjectIndex(9);
    BV::TrackingParameters parameters;
    t.scene->getEventManager()->updateTrackingParameters(parameters);
    ASSERT_EQ(parameters.objectTrackingParameters->size(), 1u);
    EXPECT_EQ(parameters.objectTrackingParameters->at("model.bin").requestedObjectCount, 3);
    EXPECT_EQ(parameters.objectTrackingParameters->at("model.bin").modelPath, "/lens/model.bin");
    EXPECT_NE(t.scene->getEventManager()->getTrackingRequirements() & 0x4000000u, 0u);
}

// Scripts give the event its model as an object tracking asset or over a binary asset.
TEST(ObjectTrackingEvents, ScriptsSetTheModelDirectlyOrFromABinaryAsset) {
    TrackingFrames t;
    auto event = t.make<Events::ObjectTrackingStartEvent>("ObjectTrackingStartEvent");
    auto model = t.model("hands.bin");
    auto bin = std::make_shared<Primitives::BinAsset>(
        t.scene.get(),
        std::make_shared<Resources::BinFileProvider>(t.scene.get(), BV::IO::FileInfo("feet.bin", "/lens/")));
    auto& binder = t.scene->getScriptManager()->getBinder();
    // The three functions capture the locals by reference, so they may be called just while this
    // test's variables exist. That also lets the script see the same event object the test
    // inspects natively.
    binder.addNativeFunction(
        "tracked", [&] { return event; }, Infrastructure::VisibilityLevel::PUBLIC);
    binder.addNativeFunction(
        "hands", [&] { return model; }, Infrastructure::VisibilityLevel::PUBLIC);
    binder.addNativeFunction(
        "feet", [&] { return bin; }, Infrastructure::VisibilityLevel::PUBLIC);
    const auto eval = [&](const std::string& source) { return Testing::evalScript(*t.scene, source); };

    EXPECT_EQ(eval("tracked().model"), "null");
    eval("tracked().model = hands()");
    EXPECT_EQ(event->getModel(), model);
    EXPECT_EQ(eval("tracked().model.isSame(hands())"), "true");
    EXPECT_EQ(event->getModelKey(), "hands.bin");
    EXPECT_EQ(event->getModelPath(), "/lens/hands.bin");

    // A binary asset is no tracking model: refused, and the model stays.
    EXPECT_NE(eval("tracked().model = feet()").find("ERROR"), std::string::npos);
    EXPECT_EQ(event->getModel(), model);

    eval("tracked().setBinAssetModel(feet())");
    ASSERT_NE(event->getModel(), nullptr);
    // The event wraps the binary asset's provider in a tracking asset of its own, so the model
    // differs from the earlier one while the file comes from the asset that was passed.
    EXPECT_NE(event->getModel(), model);
    EXPECT_EQ(event->getModel()->getProvider(), bin->getProvider()) << "the new model shares the asset's file";
    EXPECT_EQ(event->getModel()->getScene(), t.scene.get());
    EXPECT_EQ(event->getModelKey(), "feet.bin");
    EXPECT_EQ(eval("tracked().model.isOfType('Asset.ObjectTrackingAsset')"), "true");
    BV::TrackingParameters parameters;
    t.scene->getEventManager()->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.objectTrackingParameters->count("feet.bin"), 1u);

    // Without a binary asset the model names no file, and the tracker is asked for nothing.
    eval("tracked().setBinAssetModel(null)");
    // Passing null here still creates a model, one with an empty key and path. Assigning null to
    // the model property, as done further down, removes the model itself.
    ASSERT_NE(event->getModel(), nullptr);
    EXPECT_EQ(event->getModelKey(), "");
    EXPECT_EQ(event->getModelPath(), "");
    BV::TrackingParameters none;
    t.scene->getEventManager()->updateTrackingParameters(none);
    EXPECT_TRUE(none.objectTrackingParameters->empty());
    eval("tracked().model = null");
    EXPECT_EQ(event->getModel(), nullptr);

    // A copy shares the model.
    event->setModel(model);
    Serialization::ReferenceSerializationContext context(t.scene.get(), false);
    // copy() returns a raw pointer that the caller owns, hence the unique_ptr around it.
    std::unique_ptr<Events::SceneEvent> copy(event->copy(nullptr, &context));
    auto* copied = dynamic_cast<Events::ObjectTrackingEvent*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getModel(), model);
    EXPECT_EQ(copied->getModelKey(), "hands.bin");

    // Taking another event's settings: its model, index, labels; null takes nothing.
    event->setObjectIndex(3);
    event->setObjectLabel("hand");
    event->setEventLabel("wave");
    // An end event takes the settings of a start event: the copying works on the common base
    // class, so the two need not be of the same kind.
    auto other = t.make<Events::ObjectTrackingEndEvent>("ObjectTrackingEndEvent");
    other->copyObjectTrackingEvent(nullptr);
    EXPECT_EQ(other->getModel(), nullptr);
    other->copyObjectTrackingEvent(event.get());
    EXPECT_EQ(other->getModel(), model);
    EXPECT_EQ(other->getModelPath(), "/lens/hands.bin");
    EXPECT_EQ(other->getObjectIndex(), 3);
    EXPECT_EQ(other->getObjectLabel(), "hand");
    EXPECT_EQ(other->getEventLabel(), "wave");
    BV::TrackingParameters asked;
    // Asks this event directly and not through the manager, where the first event, which has the
    // same model, would add the same key and hide a missing one.
    other->updateTrackingParameters(asked);
    EXPECT_EQ(asked.objectTrackingParameters->count("hands.bin"), 1u);
}

// A lens holding an end event and its model: read back, the event asks the tracker to run
// the model and fires when the followed object's event ends.
TEST(ObjectTrackingEvents, AnEventReadFromALensRunsItsModel) {
    // Writes a scene's records to bytes and reads them into a second scene, first with a proper
    // model reference and then with one that points to an asset of another kind.
    QuorTesting::TempFolder lens;
    lens.write("models/hands/ot_config.json",
               R"({"labels": ["hand"], "event_labels": ["wave"], "landmark_labels": [], "rotation_labels": []})");
    TrackingFrames source;
    auto model = std::make_shared<Primitives::ObjectTrackingAsset>(
        source.scene.get(), BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            source.scene.get(),
            BV::IO::FileInfo("models/hands", lens.path() + "/", Serialization::FileLocation::LENS_RELATIVE)));
    // Shares the model's provider, so the two assets differ in kind and uid but not in file. The
    // wrong reference below therefore fails on the kind alone.
    auto bin = std::make_shared<Primitives::BinAsset>(source.scene.get(), BV::uid(), model->getProvider());
    auto event = source.make<Events::ObjectTrackingEndEvent>("ObjectTrackingEndEvent");
    event->setModel(model);
    event->setObjectLabel("hand");
    event->setObjectIndex(1);
    event->setEventLabel("wave");

    // The lens's records: the model, another binary asset, and the event over the model (or,
    // written by hand, an event whose reference names the other asset).
    const auto lensBytes = [&](bool otherKind) {
        // The records are written under the names "model", "bin" and "event", and readInto opens
        // them under the same names. A change to one side has to be made on the other.
        Serialization::BinarySerializer writer;
        writer.begin("model");
        model->write(&writer);
        writer.end();
        writer.begin("bin");
        bin->write(&writer);
        writer.end();
        writer.begin("event");
        writer.writeUid(Serialization::Key("uid"), event->getUid());
        writer.writeString(Serialization::Key("type"), event->getTypeName());
        if (otherKind) {
            // The reference claims the tracking asset type but carries the binary asset, a
            // mismatch that the event's own write() would not produce from its typed model. The
            // fields that follow are written by hand, so that the test can tell a lost model from
            // an event that was not read at all.
            writer.writeReferenceGeneric(Serialization::Key("modelAsset"),
                                         std::static_pointer_cast<Serialization::SerializableWithUID>(bin),
                                         "Asset.ObjectTrackingAsset");
            writer.writeString(Serialization::Key("objectLabel"), "hand");
            writer.writeInt32(Serialization::Key("objectIndex"), 1);
            writer.writeString(Serialization::Key("eventLabel"), "wave");
        } else {
            event->write(&writer);
        }
        writer.end();
        std::vector<char> bytes;
        writer.close(bytes);
        return bytes;
    };
    struct Read {
        std::shared_ptr<Primitives::ObjectTrackingAsset> model;
        std::shared_ptr<Events::ObjectTrackingEndEvent> event;
    };
    // Reads the assets and the event first and resolves references last, because the event's link
    // to its model is filled in by resolveReferences(). Looking at the model before that step
    // would be too early.
    const auto readInto = [](TrackingFrames& into, const std::vector<char>& bytes) {
        Serialization::BinaryDeserializer reader(bytes, into.scene.get());
        Read read;
        reader.begin("model");
        read.model =
            std::dynamic_pointer_cast<Primitives::ObjectTrackingAsset>(reader.deserializeSerializable(nullptr));
        reader.end();
        reader.begin("bin");
        // The result is dropped, but the asset has to be read so that the second set of bytes has
        // a real object of the wrong kind for its reference to name.
        reader.deserializeSerializable(nullptr);
        reader.end();
        reader.begin("event");
        read.event = std::dynamic_pointer_cast<Events::ObjectTrackingEndEvent>(reader.deserializeSerializable(nullptr));
        reader.end();
        reader.resolveReferences();
        return read;
    };

    TrackingFrames target;
    // The frame must list its objects under the key of the model that was read; under the default
    // "model.bin" the event would find none.
    target.data.modelKey = "models/hands";
    const Read read = readInto(target, lensBytes(false));
    ASSERT_TRUE(read.event);
    ASSERT_TRUE(read.event->getModel());
    // The reference leads to the very object read from the "model" record, not to a second asset
    // over the same file.
    EXPECT_EQ(read.event->getModel(), read.model);
    EXPECT_EQ(read.event->getModelKey(), "models/hands");
    EXPECT_EQ(read.event->getObjectIndex(), 1);
    auto callback = std::make_shared<Events::EventCallback>();
    // The event came from the reader and not from make(), so its callback is bound and it is
    // registered by hand. Counting in target.fired lets check() work as usual.
    callback->target = Events::EventCallback::Native([&](std::weak_ptr<Events::IEventParameters>) { ++target.fired; });
    read.event->bind(callback);
    read.event->registerInManager();
    BV::TrackingParameters parameters;
    target.scene->getEventManager()->updateTrackingParameters(parameters);
    ASSERT_EQ(parameters.objectTrackingParameters->count("models/hands"), 1u);
    // The stored index 1 asks for 1 + 1 = 2 objects, which shows that the index survived the round
    // trip.
    EXPECT_EQ(parameters.objectTrackingParameters->at("models/hands").requestedObjectCount, 2);
    // The model's lens file, in the folder of the lens that read it.
    EXPECT_EQ(parameters.objectTrackingParameters->at("models/hands").modelPath, "/lens/models/hands");
    const ObjectEventState active{0.9f, true, false, false}, finished{0.1f, false, false, true};
    // The second hand is active in one frame and finished in the next, so the end event must stay
    // quiet first and then fire once.
    target.data.objects = {object(1, "hand", {}), object(2, "hand", {{"wave", active}})};
    EXPECT_FALSE(target.check(*read.event));
    target.data.objects = {object(1, "hand", {}), object(2, "hand", {{"wave", finished}})};
    EXPECT_TRUE(target.check(*read.event));

    // A reference to an asset of another kind leaves the event without a model.
    TrackingFrames other;
    const Read wrong = readInto(other, lensBytes(true));
    ASSERT_TRUE(wrong.event);
    EXPECT_EQ(wrong.event->getModel(), nullptr);
    EXPECT_EQ(wrong.event->getModelKey(), "");
    // The label is still read, so the bad reference costs the event its model but not its other
    // settings.
    EXPECT_EQ(wrong.event->getEventLabel(), "wave");
    BV::TrackingParameters nothing;
    other.scene->getEventManager()->updateTrackingParameters(nothing);
    EXPECT_TRUE(nothing.objectTrackingParameters->empty());
}

TEST(CodeAndWorldEvents, FireOnTheChangesTheyFollow) {
    TrackingFrames t;
    // The code event asks for code tracking but never fires, whatever the scanner holds.
    auto code = t.make<Events::QuorcodeFoundEvent>("QuorcodeFoundEvent");
    EXPECT_NE(t.scene->getEventManager()->getTrackingRequirements() & 0x400u, 0u);
    std::vector<bool> fired;
    for (bool found : {false, true, true, false, true})
        t.data.codeFound = found, fired.push_back(t.check(*code));
    // Turning an event on makes the mode event below report its present state again. The code
    // event stays quiet even then, which gives the sixth false.
    code->turnOn();
    fired.push_back(t.check(*code));
    EXPECT_EQ(fired, std::vector<bool>(6, false));

    auto reset = t.make<Events::WorldTrackingResetEvent>("WorldTrackingResetEvent");
    fired.clear();
    // The event fires when the model id differs from the one of the last frame: -1 to 0, 0 to 5
    // and 5 to -1 fire, while the repeated 0 does not. Going back to -1 counts as a change like
    // the others.
    for (int32_t id : {-1, 0, 0, 5, -1})
        t.data.modelId = id, fired.push_back(t.check(*reset));
    EXPECT_EQ(fired, (std::vector<bool>{false, true, false, true, true}));

    auto mode = t.make<Events::WorldTrackingModeChangedEvent>("WorldTrackingModeChangedEvent");
    t.data.mode = 4;
    // The first frame has the mode the event starts from, so there is no change to report. The
    // next frame goes from 4 to 2, and 4 becomes the previous mode.
    EXPECT_FALSE(t.check(*mode));
    t.data.mode = 2;
    EXPECT_TRUE(t.check(*mode));
    EXPECT_EQ(mode->getPreviousTrackingMode(), 4);
    EXPECT_EQ(mode->getTrackingModeString(), "6DOF");
    mode->setEnabled(false);
    // The mode goes from 2 to 0 while the event is disabled. It is recorded without firing, so
    // after enabling the event 0 equals the recorded mode and there is nothing to report.
    t.data.mode = 0;
    EXPECT_FALSE(t.check(*mode)) << "a disabled event records the change";
    mode->setEnabled(true);
    EXPECT_FALSE(t.check(*mode)) << "and does not report it later";
    mode->turnOn();
    EXPECT_TRUE(t.check(*mode)) << "after turning on the present state is reported again";
    // A mode past the table has no name: the library's own out-of-range error.
    t.data.mode = 7;
    EXPECT_TRUE(t.check(*mode));
    std::string libraryMessage;
    // The text of this error differs between standard libraries, so the expected message is taken
    // from a real failed lookup and not written out here.
    try {
        (void)std::unordered_map<int32_t, std::string>().at(7);
    } catch (const std::out_of_range& e) {
        libraryMessage = e.what();
    }
    try {
        mode->getTrackingModeString();
        // Reached just when the call above did not throw; without it the test would pass with no
        // error at all.
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_EQ(std::string(e.what()), libraryMessage);
    }

    // Planes: once per world frame id with a non-empty list.
    auto planes = t.make<Events::WorldTrackingPlanesAddedEvent>("WorldTrackingPlanesAddedEvent");
    // The frame id stays 7 for the next check too. Had the empty list recorded it, the planes that
    // arrive under the same id would be missed.
    t.data.worldFrameId = 7;
    EXPECT_FALSE(t.check(*planes)) << "an empty list leaves the frame id unrecorded";
    t.data.world.planes = {plane(3), plane(4)};
    EXPECT_TRUE(t.check(*planes));
    ASSERT_EQ(planes->getPlanes().size(), 2u);
    EXPECT_EQ(planes->getPlanes()[1]->getId(), 4);
    // Kept to compare with the plane that the updated event reports later.
    const auto kept = planes->getPlanes()[0];
    EXPECT_FALSE(t.check(*planes)) << "the same frame id";
    t.data.worldFrameId = 8;
    auto updates = t.make<Events::WorldTrackingPlanesUpdatedEvent>("WorldTrackingPlanesUpdatedEvent");
    // This is a new record with the native id 3, yet the event must report the object made for the
    // earlier record: planes are matched by id and not by record.
    t.data.world.planesUpdated = {plane(3)};
    EXPECT_TRUE(t.check(*updates));
    ASSERT_EQ(updates->getPlanes().size(), 1u);
    EXPECT_EQ(updates->getPlanes()[0], kept) << "the same plane object while the tracker keeps it";
    t.data.worldFrameId = 0;
    auto fresh = t.make<Events::WorldTrackingPlanesAddedEvent>("WorldTrackingPlanesAddedEvent");
    EXPECT_FALSE(t.check(*fresh)) << "frame id 0 never fires a fresh event";
}

// Each plane and mesh event reports its own list of the tracking system: a plane and a
// mesh that are added, then updated, then removed fire the matching events once each.
TEST(CodeAndWorldEvents, EachPlaneAndMeshEventReportsItsOwnList) {
    TrackingFrames t;
    // The order fixes the expected text below: names are joined in this order, so a plane event
    // comes before the mesh event of the same step.
    const std::vector<std::string> kinds{"PlanesAdded", "PlanesUpdated", "PlanesRemoved",
                                         "MeshesAdded", "MeshesUpdated", "MeshesRemoved"};
    std::vector<std::shared_ptr<Events::SceneEvent>> events;
    // The full type name is put together from the kind, as in "WorldTrackingPlanesAddedEvent". The
    // events are held by their base class, since the six are of different types.
    for (const std::string& kind : kinds)
        events.push_back(t.make<Events::SceneEvent>("WorldTracking" + kind + "Event"));
    auto trackedPlane = plane(3);
    auto mesh = std::make_shared<BV::WorldTrackingMesh>();
    mesh->nativeId = 5;
    auto& world = t.data.world;
    // The steps build on each other. In the second the plane and mesh are still in the main lists,
    // yet the added events must stay quiet: they report what is new to the tracking system and not
    // everything it holds.
    const std::vector<std::pair<std::function<void()>, std::string>> steps{
        {[&] { world.planes = {trackedPlane}, world.meshes = {mesh}; }, "PlanesAdded MeshesAdded"},
        {[&] { world.planesUpdated = {trackedPlane}, world.meshesUpdated = {mesh}; }, "PlanesUpdated MeshesUpdated"},
        {[&] {
             // The main and updated lists are emptied before the deleted ones are filled, so the
             // last frame describes objects that are gone and the added and updated events have
             // nothing to report.
             world.planes.clear(), world.meshes.clear(), world.planesUpdated.clear(), world.meshesUpdated.clear();
             world.planesDeleted = {trackedPlane}, world.meshesDeleted = {mesh};
         },
         "PlanesRemoved MeshesRemoved"},
    };
    auto* tracking = t.scene->getSystem<Infrastructure::TrackingSystem>();
    for (std::size_t frame = 0; frame < steps.size(); ++frame) {
        steps[frame].first();
        // Starts at 1 because frame id 0 does not fire a fresh event, and grows by one so that
        // each step counts as a new world frame.
        t.data.worldFrameId = static_cast<int32_t>(frame) + 1;
        // One update serves all six events. Calling check() for each would update the system again
        // between them, and a plane that was new for the first event would already be known for
        // the next.
        tracking->update(&t.data);
        std::string fired;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const int before = t.fired;
            events[i]->update();
            if (t.fired == before)
                continue;
            fired += (fired.empty() ? "" : " ") + kinds[i];
            if (auto* planes = dynamic_cast<Events::WorldTrackingPlanesEvent*>(events[i].get())) {
                ASSERT_EQ(planes->getPlanes().size(), 1u) << kinds[i];
                EXPECT_EQ(planes->getPlanes()[0]->getId(), 3) << kinds[i];
            } else {
                // The cast to a reference throws if the event is neither a plane nor a mesh event,
                // so an unexpected type cannot slip through unnoticed.
                auto& meshes = dynamic_cast<Events::WorldTrackingMeshesEvent&>(*events[i]);
                ASSERT_EQ(meshes.getMeshes().size(), 1u) << kinds[i];
                EXPECT_EQ(meshes.getMeshes()[0]->getId(), 5) << kinds[i];
            }
        }
        // Released after the last event has run, because the events read their lists from the
        // system during update().
        tracking->releaseTrackingData();
        EXPECT_EQ(fired, steps[frame].second) << "frame " << frame + 1;
    }
}
