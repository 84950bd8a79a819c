// Tracked 2D objects and the scene's object tracking system: records read and defaulted,
// start and stop requests handed over once, found and lost objects posted to a lens
// script in order, and the model's configuration read once and rewritten in a scratch
// copy of the model folder of the system's own.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Infrastructure/ObjectTrackingSystem.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/ScriptObjects/TrackedObject2D.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerRecords.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using BV::Diorel::Infrastructure::ObjectTrackingSystem;
using BV::Diorel::Testing::StoreLens;
using BV::Tracking::ObjectTracking::TrackerData;
using TrackerParams = BV::Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams;
using Record = TrackedObject2D::Record;

namespace {

// A frame in which just the object-tracker results matter; faces and expressions are fixed at
// none.
class ObjectFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    // With `withData` off the frame still arrives but has no results, which the system must tell
    // apart from an empty list of objects.
    const TrackerData* getObjectTrackingData() const override { return withData ? &data : nullptr; }

    TrackerData data;
    bool withData = true;
};

// Id and label are what the system tells objects apart by and reports; the rest keeps the record's
// defaults.
std::shared_ptr<Record> record(int32_t id, const std::string& label) {
    auto made = std::make_shared<Record>();
    made->id = id;
    made->label = label;
    return made;
}

// Parameters that name a model and nothing else. They serve to file results under a key and to
// stand for another user of the same model.
TrackerParams keyed(const std::string& key) {
    TrackerParams params;
    params.modelKey = key;
    return params;
}

// Opens a lens with a model folder on disk. The system under test belongs to the scene, so there
// is no component to create; a model is set by each test that needs one.
struct ObjectLens {
    explicit ObjectLens(int32_t level = 25) {
        // The two files have separate jobs in the configuration test: this one is read and
        // rewritten, and net.dnn shows that the rest of the folder is copied along.
        lens.folder.write("models/cups/config.json", "{\"threshold\": 1}");
        lens.folder.write("models/cups/net.dnn", "weights");
        lens.open(nullptr, level);
    }
    // The scene lists its systems by a common base, so the right one is found by its type.
    // Throwing when there is none lets it return a reference.
    ObjectTrackingSystem& system() {
        for (const auto& system : lens.scene->getSystems())
            if (auto* found = dynamic_cast<ObjectTrackingSystem*>(system.get()))
                return *found;
        throw std::runtime_error("the scene has no object tracking system");
    }
    // The name is relative to the lens folder and may be a folder itself, as with "models/cups".
    std::shared_ptr<Primitives::BinAsset> asset(const std::string& name) {
        auto provider = std::make_shared<Resources::BinFileProvider>(
            lens.scene.get(),
            BV::IO::FileInfo(name, lens.folder.path() + "/", Serialization::FileLocation::LENS_RELATIVE));
        return std::make_shared<Primitives::BinAsset>(lens.scene.get(), BV::uid(), provider);
    }
    // One frame: the parameters the system hands over, then the frame's objects.
    BV::TrackingParameters frame(std::vector<std::shared_ptr<Record>> objects) {
        // The hand-over comes first and uses up pending start and stop requests, so calling this
        // just to deliver objects also consumes them.
        BV::TrackingParameters parameters;
        system().updateTrackingParameters(parameters);
        data.data.trackers.clear();
        // Filed under the system's current key; with no model set that key is empty.
        data.data.getObjects(keyed(system().getTrackerParams().modelKey)) = std::move(objects);
        system().onTrackingDataUpdated(&data);
        return parameters;
    }
    std::string log() {
        // Callbacks are queued during an update, so they have to run before the log is read.
        // Reading empties it, and each call returns what is new since the last one.
        lens.runCallbacks();
        return lens.eval("log.splice(0).join('|')");
    }

    StoreLens lens;
    ObjectFrame data;
};

}  // namespace

TEST(TrackedObject2D, ReadsItsRecordAndFixedDefaultsWithoutOne) {
    TrackedObject2D object(7, "cup");
    // Run twice, before the first record and after the record is taken away, to show that nothing
    // of the old record lingers.
    const auto defaults = [&] {
        EXPECT_FALSE(object.isTracking());
        EXPECT_EQ(object.getBoundingBoxCenter(), glm::vec2(0.0f));
        EXPECT_EQ(object.getBoundingBoxSize(), glm::vec2(0.0f));
        EXPECT_EQ(object.getScale(), 0.0f);
        // Scale falls back to 0 but depth to -1, so a missing depth cannot be mistaken for a
        // distance of zero.
        EXPECT_EQ(object.getDepth(), -1.0f);
        EXPECT_EQ(object.getBoundingBoxRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        // Without a record an unknown name gives zeros. With a record the same kind of lookup
        // throws, as the table below checks.
        EXPECT_EQ(object.getLandmark("unknown"), glm::vec2(0.0f));
        EXPECT_EQ(object.getRootRelative3dLandmark("unknown"), glm::vec3(0.0f));
        EXPECT_EQ(object.getRotationVector("unknown"), glm::vec3(0.0f));
        EXPECT_TRUE(object.getEvents().empty());
    };
    defaults();

    // Id 99 and another label, so a getter reading them from the record would be noticed.
    auto tracked = record(99, "another label");
    tracked->center = {0.2f, 0.3f};
    tracked->size = {0.4f, 0.5f};
    // The record holds x, y, z, w, while the constructor of glm::quat takes w first: {0.1, 0.2,
    // 0.3, 0.9} has to read back as quat(0.9, 0.1, 0.2, 0.3).
    tracked->boundingBoxRotation = {0.1f, 0.2f, 0.3f, 0.9f};
    tracked->scale = 2.0f;
    tracked->depth = 1.5f;
    tracked->landmarks["nose"] = {0.6f, 0.7f};
    tracked->rootRelative3dLandmarks["wrist"] = {0.5f, 0.25f, -2.0f};
    tracked->directions["up"] = {0.0f, 1.0f, 0.0f};
    tracked->events["wave"].isActive = true;
    object.updateTrackingSystemObject(tracked);
    EXPECT_TRUE(object.isTracking());
    EXPECT_EQ(object.getBoundingBoxCenter(), glm::vec2(0.2f, 0.3f));
    EXPECT_EQ(object.getBoundingBoxSize(), glm::vec2(0.4f, 0.5f));
    EXPECT_EQ(object.getBoundingBoxRotation(), glm::quat(0.9f, 0.1f, 0.2f, 0.3f));
    EXPECT_EQ(object.getScale(), 2.0f);
    EXPECT_EQ(object.getDepth(), 1.5f);
    EXPECT_EQ(object.getLandmark("nose"), glm::vec2(0.6f, 0.7f));
    // Read scaled by 100: 0.5, 0.25 and -2 become 50, 25 and -200. The flat landmarks above come
    // through unscaled.
    EXPECT_EQ(object.getRootRelative3dLandmark("wrist"), glm::vec3(50.0f, 25.0f, -200.0f));
    EXPECT_EQ(object.getRotationVector("up"), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(object.getEvents().at("wave").isActive);
    EXPECT_EQ(object.getId(), 7) << "the id and label are the object's own";
    EXPECT_EQ(object.getLabel(), "cup");

    // "nose" exists among the flat landmarks but not among the 3D ones, so the second row also
    // shows that the two tables are searched separately.
    const struct {
        std::function<void()> read;
        const char* message;
    } missing[] = {
        {[&] { object.getLandmark("nose tip"); }, "[TrackedObject2D] landmark nose tip not found"},
        {[&] { object.getRootRelative3dLandmark("nose"); }, "[TrackedObject2D] rootRelative3dLandmarks nose not found"},
        {[&] { object.getRotationVector("down"); }, "[TrackedObject2D] rotationVector down not found"},
    };
    for (const auto& lookup : missing) {
        try {
            lookup.read();
            // Reached when the lookup returned without throwing; otherwise such a row would pass
            // unnoticed.
            ADD_FAILURE() << "no error for " << lookup.message;
        } catch (const BV::Exception& error) {
            EXPECT_EQ(std::string(error.what()), lookup.message);
        }
    }

    object.updateTrackingSystemObject(nullptr);
    defaults();
    EXPECT_EQ(object.getId(), 7);
}

TEST(TrackedObject2D, ACopyOwnsACopyOfTheRecordWithoutItsPoseEstimates) {
    TrackedObject2D object(3, "hand");
    auto tracked = record(3, "hand");
    tracked->center = {0.1f, 0.9f};
    tracked->size = {0.2f, 0.3f};
    tracked->landmarks["thumb"] = {0.3f, 0.4f};
    tracked->rootRelative3dLandmarks["wrist"] = {0.5f, 0.25f, -2.0f};
    tracked->directions["palm"] = {0.0f, 0.0f, 1.0f};
    tracked->boundingBoxRotation = {0.0f, 0.6f, 0.0f, 0.8f};
    tracked->scale = 2.5f;
    tracked->depth = 40.0f;
    tracked->segmentation.position = {0.1f, 0.2f, 0.3f, 0.4f};
    object.updateTrackingSystemObject(tracked);

    const TrackedObject2D copy(object);
    // The source's record is changed after the copy was made. If the two shared it, the centre
    // would read 0.5, 0.5 below and "thumb" would be missing.
    tracked->center = {0.5f, 0.5f};
    tracked->landmarks.clear();
    ASSERT_TRUE(copy.isTracking());
    EXPECT_NE(copy.getTrackingSystemObject(), tracked);
    EXPECT_EQ(copy.getBoundingBoxCenter(), glm::vec2(0.1f, 0.9f));
    EXPECT_EQ(copy.getBoundingBoxSize(), glm::vec2(0.2f, 0.3f));
    EXPECT_EQ(copy.getLandmark("thumb"), glm::vec2(0.3f, 0.4f));
    EXPECT_EQ(copy.getRootRelative3dLandmark("wrist"), glm::vec3(50.0f, 25.0f, -200.0f));
    EXPECT_EQ(copy.getRotationVector("palm"), glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(copy.getId(), 3);
    EXPECT_EQ(copy.getLabel(), "hand");
    // The source's pose estimates and mask are not carried: the copy reads the record's defaults.
    EXPECT_EQ(copy.getBoundingBoxRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    // 1 and 0 are the defaults of a record, not the 0 and -1 an object gives without one: the copy
    // does track, but with pose values nobody filled in.
    EXPECT_EQ(copy.getScale(), 1.0f);
    EXPECT_EQ(copy.getDepth(), 0.0f);
    EXPECT_EQ(copy.getTrackingSystemObject()->segmentation.position.right, 0.0f);
    EXPECT_EQ(object.getScale(), 2.5f) << "the source keeps its own values";
    // Copying an object without a record makes none up.
    EXPECT_FALSE(TrackedObject2D(TrackedObject2D()).isTracking());

    // Moving a record keeps everything; assigning one copies by the same rule as the copy.
    Record moved(std::move(*tracked));
    EXPECT_EQ(moved.scale, 2.5f);
    Record assigned;
    // Set beforehand to tell three outcomes apart: 7 would mean the field was left alone, 40 that
    // it was copied, and 0 that it was put back to its default, which is the rule.
    assigned.depth = 7.0f;
    assigned = moved;
    EXPECT_EQ(assigned.depth, 0.0f);
    EXPECT_EQ(assigned.size, glm::vec2(0.2f, 0.3f));
}

TEST(ObjectTrackingSystem, StartAndStopRequestsLeaveWithOneHandOver) {
    ObjectLens s;
    ObjectTrackingSystem& system = s.system();
    EXPECT_EQ(system.getTrackingRequirement(), 0u);
    // Both requests are made before there is a model. The stop id is kept until a model arrives
    // and accounts for the first 4 in the list checked later.
    s.lens.eval("objectTrackingSystem.startTrackingFromPoint(new vec2(0.1, 0.1))");
    s.lens.eval("objectTrackingSystem.stopTrackingObjectId(4)");
    EXPECT_TRUE(s.frame({}).objectTrackingParameters->empty()) << "nothing leaves without a model";

    system.setModelAsset(s.asset("models/cups"));
    EXPECT_EQ(system.getTrackingRequirement(), 0x4000000u);
    EXPECT_EQ(system.getTrackerParams().modelKey, "models/cups");
    s.lens.eval("objectTrackingSystem.startTrackingFromPoint(new vec2(0.5, 0.5))");
    // A second script name for the same system: its stop request lands in the same list.
    s.lens.eval("objectTracker2DSystem.stopTrackingObjectId(4)");
    const BV::TrackingParameters first = s.frame({});
    ASSERT_EQ(first.objectTrackingParameters->count("models/cups"), 1u);
    const TrackerParams& sent = first.objectTrackingParameters->at("models/cups");
    EXPECT_EQ(sent.modelPath, s.lens.folder.path() + "/models/cups");
    // x, y, width, height. A start from a point gets a box of 0.25 by 0.25 centred on it, so the
    // corner is 0.5 - 0.125 = 0.375. The earlier point 0.1, 0.1 has been replaced.
    EXPECT_EQ(sent.boundingBox, (std::array<float, 4>{0.375f, 0.375f, 0.25f, 0.25f})) << "the last start request";
    EXPECT_EQ(sent.objectIdsToStopTracking, (std::vector<int32_t>{4, 4})) << "stop ids accumulate, repeats kept";
    // The system asks for no particular number of objects; this unset count is what makes its
    // entry give way further down.
    EXPECT_FALSE(sent.requestedObjectCount);

    // Taken by value, since the parameters returned by `frame` are a temporary that ends with this
    // statement.
    const TrackerParams second = s.frame({}).objectTrackingParameters->at("models/cups");
    EXPECT_FALSE(second.boundingBox) << "one-shot requests are cleared by the hand-over";
    EXPECT_TRUE(second.objectIdsToStopTracking.empty());

    s.lens.eval("objectTrackingSystem.startTrackingFromPointWithSize(new vec2(0.5, 0.4), new vec2(0, 0))");
    // Prepares a table in which another user of the model already asked for two objects, then lets
    // the system add its own entry under the same key.
    BV::TrackingParameters shared;
    TrackerParams earlier = keyed("models/cups");
    earlier.requestedObjectCount = 2;
    shared.upsertObjectTrackerParams(earlier);
    system.updateTrackingParameters(shared);
    EXPECT_EQ(shared.objectTrackingParameters->at("models/cups").requestedObjectCount, 2)
        << "an earlier entry of the same model wins over a copy without a ranking";
    EXPECT_FALSE(system.getTrackerParams().boundingBox) << "cleared whether or not the copy was taken";
    // The previous request was dropped with the entry that lost out, so it has to be made again to
    // be seen.
    s.lens.eval("objectTrackingSystem.startTrackingFromPointWithSize(new vec2(0.5, 0.4), new vec2(0, 0))");
    // A size of zero is passed on as it is. Half of it is zero too, so the corner of the box is
    // the point itself.
    EXPECT_EQ(s.frame({}).objectTrackingParameters->at("models/cups").boundingBox,
              (std::array<float, 4>{0.5f, 0.4f, 0.0f, 0.0f}));

    system.setModelAsset(nullptr);
    // Removing the model takes away the requirement along with the key.
    EXPECT_EQ(system.getTrackingRequirement(), 0u);
    EXPECT_TRUE(system.getTrackerParams().modelKey.empty());
}

TEST(ObjectTrackingSystem, PostsLostBeforeFoundAndKeepsOneObjectPerId) {
    ObjectLens s;
    ObjectTrackingSystem& system = s.system();
    EXPECT_EQ(s.lens.eval("objectTrackingSystem.activeTrackedObjects.length"), "0");
    system.setModelAsset(s.asset("models/cups"));
    // Makes id 1 known before any callback exists. It stays in the later frames and must not be
    // announced then.
    s.frame({record(1, "early")});
    // `seen` keeps the objects themselves, so the script can look at them after they are lost.
    // Depth is logged on loss because -1 there shows that the record was already gone when the
    // callback ran.
    s.lens.run(
        "globalThis.log = []; globalThis.seen = {};"
        "objectTrackingSystem.onObjectFound = function (o) { seen[o.id] = o; log.push('found ' + o.id + ' ' + "
        "o.label + ' ' + o.isTracking()); };"
        "objectTrackingSystem.onObjectLost = function (o) { log.push('lost ' + o.id + ' ' + o.label + ' ' + "
        "o.isTracking() + ' ' + o.boundingBoxDepth); };");
    EXPECT_EQ(s.log(), "") << "objects found before a callback was set are not posted later";
    EXPECT_EQ(s.lens.eval("typeof objectTrackingSystem.onObjectFound"), "function");

    auto cup = record(7, "cup");
    cup->depth = 2.0f;
    // Two records share id 7, and id 1 is known already, so a single "found" is expected.
    s.frame({cup, record(7, "duplicate"), record(1, "early")});
    EXPECT_EQ(s.log(), "found 7 cup true");
    auto active = system.getActiveTrackedObjects();
    ASSERT_EQ(active.size(), 2u);
    // Searched by id, so the test does not depend on the order in which the system lists its
    // objects.
    std::shared_ptr<TrackedObject2D> kept;
    for (const auto& object : active)
        if (object->getId() == 7)
            kept = object;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getTrackingSystemObject(), cup) << "the first record of an id counts";
    // The script's object reads the record's depth, so it follows the same data as the native one.
    EXPECT_EQ(s.lens.eval("seen[7].boundingBoxDepth"), "2");
    // Assignments read the value as the property's type before they are refused.
    for (const auto& [script, expected] : std::vector<std::pair<std::string, std::string>>{
             {"seen[7].id = 5", "ERROR: Property is read-only"},
             {"seen[7].boundingBoxScale = 'x'", "ERROR: Argument 0: Value is not a number"},
             {"seen[7].label = 3", "ERROR: Argument 0: Value is not a string"},
             {"seen[7].boundingBoxCenter = 1", "ERROR: Argument 0: Value is not a native object"},
         })
        EXPECT_EQ(s.lens.eval(script), expected) << script;
    EXPECT_EQ(kept->getId(), 7);

    // A new record with another label for an id still in use. The object stays, takes the record
    // and keeps the label it was created with.
    auto moved = record(7, "renamed");
    moved->depth = 3.0f;
    s.frame({moved, record(1, "early")});
    EXPECT_EQ(s.log(), "") << "a known id only gets its new record";
    EXPECT_EQ(kept->getTrackingSystemObject(), moved);
    EXPECT_EQ(kept->getLabel(), "cup");

    s.frame({record(11, "plate")});
    const std::string order = s.log();
    // Both objects are lost and one is found. The two losses may come in either order, so the text
    // after the last "|" is compared for the find and the losses are searched for in the whole.
    EXPECT_EQ(order.substr(order.rfind('|') + 1), "found 11 plate true") << order;
    EXPECT_NE(order.find("lost 7 cup false -1"), std::string::npos) << order;
    EXPECT_NE(order.find("lost 1 early false -1"), std::string::npos) << order;
    // Holders of a lost object can go on using it: id and label remain, while the tracked values
    // fall back to their defaults.
    EXPECT_FALSE(kept->isTracking());
    EXPECT_EQ(s.lens.eval("seen[7].id + ' ' + seen[7].isTracking()"), "7 false");

    // No data is not the same as no objects. An empty list would lose id 11 here, whereas missing
    // results leave it active.
    s.data.withData = false;
    s.frame({});
    EXPECT_EQ(system.getActiveTrackedObjects().size(), 1u) << "a frame without object data changes nothing";
    s.data.withData = true;
    s.frame({record(7, "cup again")});
    // Id 7 was dropped when it was lost, so its return creates a new object that takes the new
    // label, and the plate is reported lost ahead of it.
    EXPECT_EQ(s.log(), "lost 11 plate false -1|found 7 cup again true") << "a returning id is a new object";
}

// Engine code may set native callbacks: they get the object itself, queued like a script's.
TEST(ObjectTrackingSystem, NativeCallbacksGetTheObjectAtTheScenesNextCallbacks) {
    ObjectLens s;
    ObjectTrackingSystem& system = s.system();
    system.setModelAsset(s.asset("models/cups"));
    using Callback = ObjectTrackingSystem::ObjectCallback::element_type;
    // Filled through references captured by both callbacks. It is not emptied between frames, so
    // the second comparison holds the first entry as well.
    std::vector<std::string> calls;
    std::shared_ptr<TrackedObject2D> found, lost;
    system.setOnObjectFoundCallback(Callback::fromNative([&](const std::shared_ptr<TrackedObject2D>& object) {
        found = object;
        calls.push_back("found " + object->getLabel() + (object->isTracking() ? " tracking" : ""));
    }));
    system.setOnObjectLostCallback(Callback::fromNative([&](const std::shared_ptr<TrackedObject2D>& object) {
        // The label carries no " tracking" on loss, because the record has been removed by the
        // time this runs.
        lost = object;
        calls.push_back("lost " + object->getLabel() + (object->isTracking() ? " tracking" : ""));
    }));
    s.frame({record(7, "cup")});
    // The update queues the callback and returns; native code, like a script, is called when the
    // scene runs its callbacks.
    EXPECT_TRUE(calls.empty()) << "nothing runs inside the update";
    s.lens.runCallbacks();
    EXPECT_EQ(calls, (std::vector<std::string>{"found cup tracking"}));
    s.frame({});
    s.lens.runCallbacks();
    EXPECT_EQ(calls, (std::vector<std::string>{"found cup tracking", "lost cup"}));
    ASSERT_NE(found, nullptr);
    // One object from found to lost, so callers may recognise it by its pointer.
    EXPECT_EQ(lost, found) << "the object lost is the one found";
    EXPECT_EQ(s.lens.eval("objectTrackingSystem.onObjectFound == null"), "true") << "no script function to read back";
}

TEST(ObjectTrackingSystem, ScriptMembersCheckTheirArguments) {
    ObjectLens s;
    // Two of the rows assign to the read-only list: an empty array passes the type check and is
    // then refused as read-only, while 3 fails the type check first. Reading `config` is an error
    // as long as no model gives it a folder.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"objectTrackingSystem.onObjectFound = null", "ERROR: Argument 0: expected EventCallback"},
        {"objectTrackingSystem.onObjectLost = 3", "ERROR: Argument 0: expected EventCallback"},
        {"objectTrackingSystem.onObjectFound == null", "true"},
        {"objectTrackingSystem.activeTrackedObjects = []", "ERROR: Property is read-only"},
        {"objectTrackingSystem.activeTrackedObjects = 3", "ERROR: Argument 0: Value is not an array"},
        {"objectTrackingSystem.stopTrackingObjectId('a')", "ERROR: Argument 0: Value is not a number"},
        {"objectTrackingSystem.config", "ERROR: Config directory path not set"},
        {"objectTrackingSystem.setModelAsset(null) === undefined", "true"},
        {"objectTrackingSystem.toString()", "ObjectTrackingSystem"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(s.lens.eval(c.script), c.expected) << c.script;

    // At level 26, one above the fixture's default, neither the system nor its object type is
    // there for scripts. typeof gives "undefined" for an undeclared name without throwing, and the
    // two results are joined without a space.
    ObjectLens beyond(26);
    EXPECT_EQ(beyond.lens.eval("typeof objectTrackingSystem + typeof TrackedObject2D"), "undefinedundefined");
}

// Anything but a model asset clears the model, as null does; a model asset sets it.
TEST(ObjectTrackingSystem, SetModelAssetTakesAnyOtherValueAsNoAsset) {
    ObjectLens s;
    auto& binder = s.lens.scene->getScriptManager()->getBinder();
    // Hands the script a real model asset through a function, since a literal cannot make one;
    // `tracked` below does so for a native object of another type.
    binder.addNativeFunction(
        "model", [asset = s.asset("models/cups")] { return asset; }, Infrastructure::VisibilityLevel::PUBLIC);
    binder.addNativeFunction(
        "tracked", [] { return std::make_shared<TrackedObject2D>(1, "cup"); }, Infrastructure::VisibilityLevel::PUBLIC);
    // Covers the empty values, plain script values, and with tracked() a native object that is not
    // an asset.
    for (const char* value : {"null", "undefined", "3", "'models/cups'", "{}", "tracked()"}) {
        SCOPED_TRACE(value);
        // Set again for each value. After the first pass the model would already be gone, and the
        // later values would seem to clear it without doing so.
        s.system().setModelAsset(s.asset("models/cups"));
        EXPECT_EQ(s.lens.eval(std::string("objectTrackingSystem.setModelAsset(") + value + ") === undefined"), "true");
        EXPECT_TRUE(s.system().getTrackerParams().modelKey.empty());
        EXPECT_TRUE(s.system().getTrackerParams().modelPath.empty());
    }
    EXPECT_EQ(s.lens.eval("objectTrackingSystem.setModelAsset(model()) === undefined"), "true");
    EXPECT_EQ(s.system().getTrackerParams().modelKey, "models/cups");

    // A model asset whose native object is gone is still refused.
    auto gone = s.asset("models/other");
    // The function returns a weak pointer, so neither the binder nor the script's value keeps the
    // asset alive.
    binder.addNativeFunction(
        "gone", [weak = std::weak_ptr<Primitives::BinAsset>(gone)] { return weak; },
        Infrastructure::VisibilityLevel::PUBLIC);
    // The script takes its handle while the asset still exists; the reset after it then drops the
    // asset, leaving `held` with nothing behind it.
    s.lens.eval("globalThis.held = gone()");
    gone.reset();
    EXPECT_EQ(s.lens.eval("objectTrackingSystem.setModelAsset(held)"), "ERROR: Argument 0: Native object was null");
    // The call fails as a whole: unlike a value of another kind, the dead asset leaves the current
    // model set.
    EXPECT_EQ(s.system().getTrackerParams().modelKey, "models/cups");
}

TEST(ObjectTrackingSystem, ConfigIsReadOnceAndRewrittenInAScratchCopyOfItsOwn) {
    ObjectLens s;
    ObjectTrackingSystem& system = s.system();
    system.setModelAsset(s.asset("models/cups"));
    // Read before the first assignment, which fixes the text that later reads return.
    EXPECT_EQ(s.lens.eval("objectTrackingSystem.config"), "{\"threshold\": 1}");
    // The first assignment copies the model folder to the scratch folder and writes the new text
    // there, leaving the lens's own file alone.
    s.lens.eval("objectTrackingSystem.config = '{\"threshold\": 2}'");
    const std::string scratch = system.getScratchFolder();
    // rfind with position 0 can match at the very start alone, so a result of 0 means that the
    // path begins with the cache path.
    ASSERT_EQ(scratch.rfind(BV::Utils::getCachePath(), 0), 0u) << scratch;
    EXPECT_NE(scratch.find("/ObjectTrackingSystem_Scratch/"), std::string::npos) << scratch;
    // The tracker is sent to the copy from now on.
    EXPECT_EQ(system.getTrackerParams().modelPath, scratch);
    EXPECT_EQ(system.getTrackerParams().modelKey, "models/cups") << "objects stay filed under the same key";
    EXPECT_TRUE(system.getTrackerParams().didResetConfig);
    EXPECT_EQ(BV::IO::File::openRead(scratch + "/config.json").readAllText(), "{\"threshold\": 2}");
    // The other files have to come along, because the tracker now reads its whole model from this
    // folder.
    EXPECT_EQ(BV::IO::File::openRead(scratch + "/net.dnn").readAllText(), "weights");
    EXPECT_EQ(s.lens.eval("objectTrackingSystem.config"), "{\"threshold\": 1}") << "the first read stays cached";

    // Added to the lens's folder after the copy was made. A second copy would bring it into the
    // scratch folder.
    s.lens.folder.write("models/cups/added.txt", "later");
    // Not JSON on purpose: the text is written as given, without being parsed.
    s.lens.eval("objectTrackingSystem.config = 'third'");
    EXPECT_FALSE(BV::FileUtils::checkFileExist(scratch + "/added.txt")) << "the folder is copied once";
    EXPECT_EQ(BV::IO::File::openRead(scratch + "/config.json").readAllText(), "third");
    // The flag goes out with one hand-over and is then cleared in the system, in the same way as
    // the start and stop requests.
    EXPECT_TRUE(s.frame({}).objectTrackingParameters->at("models/cups").didResetConfig);
    EXPECT_FALSE(system.getTrackerParams().didResetConfig);

    // A second lens with the same model key and the same cache path. Sharing a scratch folder
    // would let it overwrite the first system's configuration, which the check on "third" rules
    // out.
    ObjectLens other;
    other.system().setModelAsset(other.asset("models/cups"));
    other.lens.eval("objectTrackingSystem.config = 'other'");
    EXPECT_NE(other.system().getScratchFolder(), scratch) << "one scratch folder per system";
    EXPECT_EQ(BV::IO::File::openRead(scratch + "/config.json").readAllText(), "third");

    // Setting a model asset again, even for the same folder, goes back to the lens's unmodified
    // files.
    system.setModelAsset(s.asset("models/cups"));
    EXPECT_EQ(system.getTrackerParams().modelPath, s.lens.folder.path() + "/models/cups");
    EXPECT_TRUE(BV::FileUtils::isDirectory(scratch)) << "kept until the system goes";
    // Destroying the scene destroys the system, and with it the folder. `system` refers to nothing
    // after this line, which is why the path was saved as a string.
    s.lens.scene.reset();
    EXPECT_FALSE(BV::FileUtils::checkPathExists(scratch));
}

// Checks the folder maker by itself, without a lens. An empty cache path and the root both throw,
// so a scratch folder cannot end up directly under the root.
TEST(ObjectTrackingSystem, ScratchFoldersAreRefusedWithoutACacheFolder) {
    for (const char* cache : {"", "/"})
        EXPECT_THROW(ObjectTrackingSystem::makeScratchFolder(cache), BV::Exception) << cache;
    QuorTesting::TempFolder cache;
    const std::string first = ObjectTrackingSystem::makeScratchFolder(cache.path());
    // The same start-of-string test as above, now against a temporary folder that stands for the
    // cache.
    EXPECT_EQ(first.rfind(cache.path() + "/ObjectTrackingSystem_Scratch/", 0), 0u) << first;
    // A trailing slash on the cache path is accepted, and a second call gives a different folder.
    // That is what keeps two systems apart.
    EXPECT_NE(ObjectTrackingSystem::makeScratchFolder(cache.path() + "/"), first);
}
