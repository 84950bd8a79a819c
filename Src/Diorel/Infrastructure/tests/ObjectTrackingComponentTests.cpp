// The object-tracking component over frames of 2D-tracker records made here: the index
// and label rules, the shared object-tracker table, the filtered object with its found
// and lost callbacks and auto enable, the screen placement, descriptor events and copies.

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Tracking/ObjectTracking.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/ScriptObjects/TrackedObject2D.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerRecords.h"

using namespace BV::Diorel;
using BV::Diorel::Components::ObjectTracking;
using BV::Diorel::Testing::StoreLens;
using BV::Tracking::ObjectTracking::TrackerData;
using TrackerParams = BV::Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams;
using Record = TrackedObject2D::Record;

namespace {

// A frame with no faces and no expressions, so that object-tracker results are the one thing that
// varies. A test fills `data` and can hide it with `withResults`.
class ObjectFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    // Null means a frame that exists but has no object-tracker results. That differs from passing
    // a null frame to the component, and the two have different effects in the tests below.
    const TrackerData* getObjectTrackingData() const override { return withResults ? &data : nullptr; }
    TrackerData data;
    bool withResults = true;
};

// Sets what the filter looks at and leaves the other fields at the record's defaults; the centre
// falls in the middle of the screen unless given.
std::shared_ptr<Record> record(int32_t id, const std::string& label, glm::vec2 center = glm::vec2(0.5f)) {
    auto made = std::make_shared<Record>();
    made->id = id;
    made->label = label;
    made->center = center;
    return made;
}

// A lens whose first object has a screen transform and an awake tracking component with a model.
struct TrackingLens {
    explicit TrackingLens(int32_t level = 25) {
        // The tests' names come from here: "cup" as label, "tip" as attachment point, "up" as
        // rotation label, "wave" and "ok" as events. It is written before the model is set.
        lens.folder.write("models/cups/ot_config.json",
                          R"({"event_labels": ["wave", "ok"], "labels": ["cup"], "landmark_labels": ["tip"],
                              "rotation_labels": ["up"]})");
        lens.open(nullptr, level);
        object = lens.scene->addSceneObject("follower");
        object->addComponent(screen);
        object->addComponent(component);
        component->onAwake();
        component->setModel(model());
        // `log` collects what the script callbacks report, and `follower` looks the component up
        // afresh on each call, so script bodies need no handle kept between runs.
        lens.run(
            "globalThis.log = []; globalThis.follower = function () {"
            " return scene.getRootObject(0).getComponent('Component.ObjectTracking'); };");
    }
    // Each call gives a separate asset for the same folder. Components with different assets can
    // therefore still name the same model.
    std::shared_ptr<Primitives::ObjectTrackingAsset> model() {
        return std::make_shared<Primitives::ObjectTrackingAsset>(
            lens.scene.get(), BV::uid(),
            std::make_shared<Resources::BinFileProvider>(
                lens.scene.get(),
                BV::IO::FileInfo("models/cups", lens.folder.path() + "/", Serialization::FileLocation::LENS_RELATIVE)));
    }
    // One tracking update with these objects for the model, then the callbacks.
    std::string frame(std::vector<std::shared_ptr<Record>> objects) {
        // Old results are dropped first, then the objects are filed under the component's own
        // tracker parameters, the place it reads them from.
        data.data.trackers.clear();
        data.data.getObjects(component->getTrackerParams()) = std::move(objects);
        component->onTrackingDataUpdated(&data);
        // Script callbacks are queued during the update and run here; reading the log before this
        // would miss them. splice(0) returns the entries and empties the log, so each frame
        // reports just its own.
        lens.runCallbacks();
        return lens.eval("log.splice(0).join('|')");
    }
    // Gives the body the component as `c`; the body may return a value.
    std::string script(const std::string& body) { return lens.run("var c = follower(); " + body); }

    StoreLens lens;
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<Components::ScreenTransform> screen = std::make_shared<Components::ScreenTransform>();
    std::shared_ptr<ObjectTracking> component = std::make_shared<ObjectTracking>();
    ObjectFrame data;
};

}  // namespace

TEST(ObjectTrackingComponent, IndexAndLabelRulesAndOneTableEntryPerModel) {
    TrackingLens s;
    ObjectTracking& c = *s.component;
    EXPECT_EQ(c.getTrackingRequirement(), 0x4000000u);
    // Rows run in order, because a refused index keeps the one before it: 200 and -1 both leave 2
    // in place. 127 is still accepted. The tracker is asked for index + 1 objects, since index 2
    // needs at least three.
    const struct {
        int32_t given;
        int32_t index;
        int32_t requested;
    } indexes[] = {{2, 2, 3}, {200, 2, 3}, {-1, 2, 3}, {127, 127, 128}, {0, 0, 1}};
    for (const auto& row : indexes) {
        c.setObjectIndex(row.given);
        EXPECT_EQ(c.getObjectIndex(), row.index) << row.given;
        EXPECT_EQ(c.getTrackerParams().requestedObjectCount, row.requested) << row.given;
    }
    c.setObjectLabel("cup");
    // Empty strings are ignored: the label stays "cup", and the attachment point stays at its
    // initial "center".
    c.setObjectLabel("");
    c.setObjectAttachmentPointLabel("");
    EXPECT_EQ(c.getObjectLabel(), "cup");
    EXPECT_EQ(c.getObjectAttachmentPointLabel(), "center");

    // A second component with an asset of its own for the same folder. Both must end up in one
    // table entry.
    ObjectTracking second;
    second.setModel(s.model());
    // Both orders are tried because the entry has to keep the larger request whoever comes first:
    // indexes 0 and 3 ask for 1 and 4 objects, so it must say 4 each time.
    for (bool secondFirst : {false, true}) {
        c.setObjectIndex(0);
        second.setObjectIndex(3);
        // New parameters for each pass; otherwise the 4 from the first pass would hide a failure
        // in the second.
        BV::TrackingParameters parameters;
        if (secondFirst)
            second.updateTrackingParameters(parameters);
        c.updateTrackingParameters(parameters);
        if (!secondFirst)
            second.updateTrackingParameters(parameters);
        ASSERT_EQ(parameters.objectTrackingParameters->size(), 1u);
        const auto& entry = parameters.objectTrackingParameters->at("models/cups");
        EXPECT_EQ(entry.requestedObjectCount, 4) << secondFirst;
        // Keyed by the name within the lens, carrying the file's full name.
        EXPECT_NE(entry.modelPath, entry.modelKey);
        EXPECT_TRUE(entry.modelPath.ends_with("/models/cups")) << entry.modelPath;
    }

    // Without a model there is no entry to add, yet the request for stereo images goes out, so
    // depth estimation does not depend on the model.
    ObjectTracking withoutModel;
    withoutModel.setDepthEstimationEnabled(true);
    BV::TrackingParameters parameters;
    withoutModel.updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.objectTrackingParameters->empty());
    EXPECT_TRUE(parameters.isStereoImageRequired());
}

TEST(ObjectTrackingComponent, FollowsTheFilteredObjectAndLaysItsScreenTransformOverIt) {
    TrackingLens s;
    ObjectTracking& c = *s.component;
    c.setObjectLabel("cup");
    // The index counts among the objects that carry the label, so 1 means the second cup.
    c.setObjectIndex(1);
    c.setAutoEnableWhenTracking(false);
    s.script(
        "c.onObjectFound = function () { log.push('found'); };"
        "c.onObjectLost = function () { log.push('lost'); };");
    // One cup alone leaves index 1 empty. "lost" needs an earlier "found", so nothing is reported.
    EXPECT_EQ(s.frame({record(1, "cup")}), "") << "a missing object after awake fires nothing";
    EXPECT_FALSE(c.isTracking());
    EXPECT_TRUE(s.object->isSystemEnabled()) << "auto enable off";

    // Held by pointer and changed in place further down, so later frames see the new landmark
    // without a new record.
    auto second = record(5, "cup", {0.5f, 0.25f});
    second->size = {0.1f, 0.2f};
    second->directions["up"] = {-1.0f, 0.0f, 0.0f};
    c.setObjectRotationLabel("up");
    // The plate sits between the two cups and is skipped, which makes id 5 the second match
    // although it is third in the list.
    EXPECT_EQ(s.frame({record(1, "cup"), record(2, "plate"), second}), "found") << "the second cup";
    ASSERT_TRUE(c.isTracking());
    EXPECT_EQ(c.getObject()->getId(), 5);
    c.onUpdate();
    EXPECT_TRUE(s.screen->getRawMode());
    const glm::vec4 anchor = s.screen->getAnchor();
    // Left, bottom, right, top in a range of -1 to 1 with y pointing up, from a record in 0 to 1
    // with y pointing down. Centre x is 0.5 * 2 - 1 = 0 and centre y is 1 - 0.25 * 2 = 0.5. Half
    // of the size, doubled by the wider range, is the size itself: 0 ± 0.1 and 0.5 ± 0.2.
    const glm::vec4 expected(-0.1f, 0.3f, 0.1f, 0.7f);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(anchor[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(s.screen->getSpriteAnchor(), glm::vec4(0.0f));
    // The direction (-1, 0, 0) is the y axis turned by 90 degrees about z. A quaternion and its
    // negative are the same rotation, hence the absolute value of the dot product.
    EXPECT_NEAR(std::abs(glm::dot(s.screen->getRotation(), glm::angleAxis(1.5707964f, glm::vec3(0, 0, 1)))), 1.0f,
                1e-6f);

    c.setObjectAttachmentPointLabel("tip");
    // The cup is still in the frame, but without the requested point it counts as not found.
    EXPECT_EQ(s.frame({record(1, "cup"), second}), "lost") << "an attachment point the object lacks";
    EXPECT_FALSE(c.isTracking());
    second->landmarks["tip"] = {0.75f, 0.75f};
    EXPECT_EQ(s.frame({record(1, "cup"), second}), "found");
    EXPECT_TRUE(c.isTracking());
    EXPECT_EQ(s.frame({record(1, "cup"), second}), "") << "no change, no callback";

    c.setAutoEnableWhenTracking(true);
    s.frame({record(1, "cup")});
    EXPECT_FALSE(s.object->isSystemEnabled()) << "hidden while lost with auto enable";
    s.frame({record(1, "cup"), second});
    EXPECT_TRUE(s.object->isSystemEnabled());
    // Called directly because `frame` always passes a frame. The scene object is hidden, but the
    // tracked object is left untouched.
    c.onTrackingDataUpdated(nullptr);
    EXPECT_FALSE(s.object->isSystemEnabled()) << "a frame without data hides it";
    EXPECT_TRUE(c.getObject()->isTracking()) << "the object keeps its last record";

    s.data.withResults = false;
    // Here the frame exists and its results are missing, which does drop the record. The log holds
    // a single "lost" for this step and the null frame before it together.
    EXPECT_EQ(s.frame({second}), "lost") << "tracking data without object-tracker results";
    EXPECT_FALSE(c.getObject()->isTracking());
}

TEST(ObjectTrackingComponent, DescriptorEventsStartOnceAndEndOnceOrWhenFinished) {
    TrackingLens s;
    ObjectTracking& c = *s.component;
    c.setObjectLabel("cup");
    // The refused registration is the last one, so the three before it stay in force for the rest
    // of the test. "ok" has a callback but no frame reports it, which shows that events are
    // matched by label.
    EXPECT_EQ(s.script("c.registerDescriptorStart('wave', function (l) { log.push('start ' + l); });"
                       "c.registerDescriptorEnd('wave', function (l) { log.push('end ' + l); });"
                       "c.registerDescriptorStart('ok', function (l) { log.push('ok ' + l); });"
                       "try { c.registerDescriptorEnd('jump', function () {}); } catch (e) { return e.message; }"),
              "Trying to register event end callback for unknown event label: jump");
    // Builds a new record each time; the component has to carry the event state from frame to
    // frame itself.
    const auto waving = [](bool active, bool finished) {
        auto cup = record(1, "cup");
        cup->events["wave"].isActive = active;
        cup->events["wave"].justFinished = finished;
        return cup;
    };
    EXPECT_EQ(s.frame({waving(true, false)}), "start wave");
    EXPECT_EQ(s.frame({waving(true, false)}), "") << "still active";
    // A cup without an entry for "wave" ends it just as an inactive entry would. The next frame
    // looks the same and stays silent, because the end was already reported.
    EXPECT_EQ(s.frame({record(1, "cup")}), "end wave") << "its entry is gone";
    EXPECT_EQ(s.frame({record(1, "cup")}), "");
    // The frame before had no active event, so no start came first: justFinished alone is enough
    // for an end.
    EXPECT_EQ(s.frame({waving(false, true)}), "end wave") << "finished, active or not";

    // The same model folder at level 100 instead of 25. Both events are in the configuration, but
    // "ok" is valid at the lower level alone.
    TrackingLens everyLens(100);
    EXPECT_FALSE(everyLens.component->isValidDescriptor("ok"));
    EXPECT_TRUE(everyLens.component->isValidDescriptor("wave"));
    EXPECT_TRUE(c.isValidDescriptor("ok"));
    EXPECT_FALSE(ObjectTracking().isValidDescriptor("wave")) << "no model";
}

TEST(ObjectTrackingComponent, ACopyStartsTrackingWithTheSharedModelAndNoCallbacks) {
    TrackingLens s;
    ObjectTracking& c = *s.component;
    c.setObjectLabel("cup");
    c.setObjectIndex(2);
    c.setAutoEnableWhenTracking(false);
    // Compared with ===, so an unset callback has to read as null and not as undefined.
    const char* readCallbacks = "return (c.onObjectFound === null) + ' ' + (c.onObjectLost === null);";
    EXPECT_EQ(s.script(readCallbacks), "true true");
    s.script("c.onObjectFound = function () { log.push('found'); };");
    EXPECT_EQ(s.script(readCallbacks), "false true");
    // Index 2 needs three cups, and picks the one with id 3.
    s.frame({record(1, "cup"), record(2, "cup"), record(3, "cup")});
    ASSERT_TRUE(c.isTracking());

    auto target = s.lens.scene->addSceneObject("copy");
    auto* copy = dynamic_cast<ObjectTracking*>(c.copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    // No frame has been given to the copy: it takes over the tracking state at once, in an object
    // of its own that starts from the source's record.
    EXPECT_TRUE(copy->isTracking());
    EXPECT_NE(copy->getObject(), c.getObject());
    EXPECT_EQ(copy->getObject()->getId(), 3);
    EXPECT_EQ(copy->getModel(), c.getModel());
    EXPECT_EQ(copy->getObjectIndex(), 2);
    EXPECT_EQ(copy->getTrackerParams().requestedObjectCount, 3);
    EXPECT_EQ(copy->getObjectLabel(), "cup");
    // The source had this turned off, so the setting is not carried over and the copy has it on.
    // The found callback set above is left behind as well.
    EXPECT_TRUE(copy->getAutoEnableWhenTracking());
    EXPECT_EQ(copy->getOnObjectFoundCallback(), nullptr);
    EXPECT_EQ(s.script("return c.trackedObject.id + ' ' + c.trackedObject.label;"), "3 cup");
    EXPECT_EQ(s.script("try { c.trackedObject = null; } catch (e) { return e.message; }"), "This is readonly property");
    // Native code is refused a null object by an exception, and the object in use stays in place.
    const auto before = c.getObject();
    EXPECT_THROW(c.setObject(nullptr), BV::Exception);
    EXPECT_EQ(c.getObject(), before);
}
