// Face events read the frame's tracking results through the scene's tracking system; the
// tests hand it a frame made here in place of the face tracker.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/SceneEvents/FaceEvents.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

using namespace BV::Diorel;
using Events::ExpressionType;
using Infrastructure::ExpressionState;

namespace {

// The face tracker's results of one frame: faces, and per face the analysed expressions.
class FakeFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return faceCount; }
    // No value means the face or the expression was not analysed, which differs from an entry that
    // is present but inactive. Both an index past the analysed faces and a type without an entry
    // give it.
    std::optional<ExpressionState> getExpression(std::size_t face, int32_t type) const override {
        if (face >= expressions.size())
            return std::nullopt;
        auto found = expressions[face].find(type);
        return found == expressions[face].end() ? std::nullopt : std::optional<ExpressionState>(found->second);
    }
    // Kept apart from the size of `expressions`, so a test can show a face that is present but has
    // not been analysed yet.
    std::size_t faceCount = 0;
    std::vector<std::map<int32_t, ExpressionState>> expressions;
};

// Holds a scene, the frame handed to its tracking system and one counter shared by all events made
// here. The callbacks capture `this`, so the object must stay where it is while its events live.
struct FaceFrames {
    std::unique_ptr<Scene> scene = Testing::makeScene(25);
    FakeFrame data;
    int fired = 0;

    std::shared_ptr<Events::FaceTrackingEvent> make(const std::string& type, int32_t faceIndex = 0) {
        // `type` has to name a face tracking event, since the cast's result is used at once. The
        // event is not registered with the manager; check calls its update directly.
        auto event = std::dynamic_pointer_cast<Events::FaceTrackingEvent>(
            scene->getEventManager()->createEvent(type, BV::uid()));
        event->setFaceIndex(faceIndex);
        auto callback = std::make_shared<Events::EventCallback>();
        callback->target = Events::EventCallback::Native([this](std::weak_ptr<Events::IEventParameters>) { ++fired; });
        event->bind(callback);
        return event;
    }
    void faces(std::size_t count) {
        data.faceCount = count;
        // Faces that remain keep their expression states, dropped ones lose theirs, and new ones
        // start without entries.
        data.expressions.resize(count);
    }
    // One analysis of face 0's entries (which start inactive with a count of 1, as the
    // tracker's do): a kept flag counts on, a changed one restarts at 1.
    void analyse(std::initializer_list<std::pair<ExpressionType, bool>> entries) {
        for (const auto& [type, active] : entries) {
            ExpressionState& state = data.expressions.at(0)[static_cast<int32_t>(type)];
            // A count of 1 marks a flag that changed in this analysis. A new entry starts as
            // inactive with 1: analysed as inactive it goes to 2, so it does not look like a
            // change, and analysed as active it becomes active with 1, which does.
            if (state.active == active) {
                ++state.count;
            } else {
                state.active = active;
                state.count = 1;
            }
        }
    }
    // Runs one check with this frame's data; whether it fired.
    bool check(Events::SceneEvent& event, bool withData = true) {
        // Without data the tracking system has nothing to offer, because the previous check
        // released its frame.
        if (withData)
            scene->getSystem<Infrastructure::TrackingSystem>()->update(&data);
        // The counter is shared between events, so the result is whether it moved during this
        // update, not its value.
        const int before = fired;
        event.update();
        scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
        return fired != before;
    }
};

}  // namespace

TEST(FaceEvents, FoundAndLostFollowThePresenceOfTheirFace) {
    struct Case {
        const char* type;
        std::vector<int> faceCounts;
        std::vector<bool> fires;
    };
    // An event starts out taking its face as absent. Counts 1, 1 therefore fire the found event on
    // the first frame and not again, while 0, 0 never fires the lost event, since there was no
    // face to lose.
    const Case cases[] = {
        {"FaceFoundEvent", {0, 1, 1, 0, 1}, {false, true, false, false, true}},
        {"FaceFoundEvent", {1, 1}, {true, false}},
        {"FaceLostEvent", {0, 1, 0, 0, 1, 0}, {false, false, true, false, false, true}},
        {"FaceLostEvent", {0, 0}, {false, false}},
    };
    for (const auto& c : cases) {
        // Built afresh for each case, so no event remembers the presence seen in an earlier one.
        FaceFrames frames;
        auto event = frames.make(c.type);
        for (std::size_t i = 0; i < c.faceCounts.size(); ++i) {
            frames.faces(static_cast<std::size_t>(c.faceCounts[i]));
            EXPECT_EQ(frames.check(*event), c.fires[i]) << c.type << " frame " << i;
        }
    }
}

TEST(FaceEvents, EachEventFollowsTheFaceAtItsIndex) {
    FaceFrames frames;
    auto first = frames.make("FaceFoundEvent", 0);
    auto second = frames.make("FaceLostEvent", 1);
    frames.faces(2);
    EXPECT_TRUE(frames.check(*first));
    EXPECT_FALSE(frames.check(*second));
    // Going from two faces to one removes index 1 and leaves index 0, so the lost event fires and
    // the found event, whose face never left, stays quiet.
    frames.faces(1);
    EXPECT_FALSE(frames.check(*first));
    EXPECT_TRUE(frames.check(*second));
    EXPECT_FALSE(frames.check(*second, false)) << "without tracking data nothing changes";

    // After a turn-on the found event reports a present face again; a disabled one still follows it.
    first->turnOn();
    first->setEnabled(false);
    EXPECT_FALSE(frames.check(*first));
    first->setEnabled(true);
    EXPECT_FALSE(frames.check(*first)) << "the change was seen while disabled";
    // The same turn-on as above, this time with the event enabled when it looks: the present face
    // counts as new and is reported.
    first->turnOn();
    EXPECT_TRUE(frames.check(*first));
}

TEST(FaceEvents, GesturesFireInTheFrameTheirEntryChanged) {
    FaceFrames frames;
    frames.faces(1);
    auto opened = frames.make("MouthOpenedEvent");
    auto closed = frames.make("MouthClosedEvent");
    auto normal = frames.make("BrowsReturnedToNormalEvent");
    auto lowered = frames.make("BrowsLoweredEvent");
    std::vector<std::string> log;
    // Every frame's analysis sets each entry: the ones listed active, the others not.
    auto frame = [&](std::initializer_list<ExpressionType> active) {
        // The analysis runs once per frame, before any event looks. Running it once per event
        // would raise the counts in between and hide the change from the later events.
        for (ExpressionType type : {ExpressionType::MouthOpen, ExpressionType::BrowsRaise, ExpressionType::BrowsFrown})
            frames.analyse({{type, std::find(active.begin(), active.end(), type) != active.end()}});
        std::string fired;
        // The names in a log line follow this list, so the expected strings depend on its order.
        for (auto* event : {opened.get(), closed.get(), normal.get(), lowered.get()})
            if (frames.check(*event))
                fired += event->getTypeNameWithoutPrefix() + " ";
        log.push_back(fired);
    };
    // Frame by frame: the mouth opens and the brows rise, but none of the four events reports a
    // raise; then all flags are kept and nothing fires. In the third frame mouth and raise end
    // while the frown begins, so brows returned to normal and brows lowered fire together. In the
    // fourth the frown ends, which is a return to normal again.
    frame({ExpressionType::MouthOpen, ExpressionType::BrowsRaise});
    frame({ExpressionType::MouthOpen, ExpressionType::BrowsRaise});
    frame({ExpressionType::BrowsFrown});
    frame({});
    EXPECT_EQ(log, (std::vector<std::string>{"MouthOpenedEvent ", "",
                                             "MouthClosedEvent BrowsReturnedToNormalEvent BrowsLoweredEvent ",
                                             "BrowsReturnedToNormalEvent "}));

    // The face count is still 1; just the analysis is gone. The closed event must not take a
    // missing entry for a shut mouth.
    frames.data.expressions.clear();
    EXPECT_FALSE(frames.check(*closed)) << "a face the analysis has not reached reports nothing";
}

TEST(FaceEvents, EmotionEventReportsTheEmotionItSawChange) {
    FaceFrames frames;
    frames.faces(1);
    auto any = std::static_pointer_cast<Events::EmotionChangedEvent>(frames.make("EmotionChangedEvent"));
    auto happyOnly = std::static_pointer_cast<Events::EmotionChangedEvent>(frames.make("EmotionChangedEvent"));
    happyOnly->setTargetEmotionType(Events::EmotionType::Happy);
    // Until a change has been seen, the reported emotion is Any.
    EXPECT_EQ(any->getEmotionType(), Events::EmotionType::Any);
    frames.analyse({{ExpressionType::HappyEmotion, true}, {ExpressionType::NeutralEmotion, false}});
    EXPECT_TRUE(frames.check(*any));
    EXPECT_TRUE(frames.check(*happyOnly));
    EXPECT_EQ(any->getEmotionType(), Events::EmotionType::Happy);
    // Two entries change here: happy ends and neutral begins. Only a beginning counts, so `any`
    // reports Neutral and the event that waits for Happy does not fire on its end.
    frames.analyse({{ExpressionType::HappyEmotion, false}, {ExpressionType::NeutralEmotion, true}});
    EXPECT_TRUE(frames.check(*any));
    EXPECT_FALSE(frames.check(*happyOnly));
    EXPECT_EQ(any->getEmotionType(), Events::EmotionType::Neutral);
    frames.analyse({{ExpressionType::HappyEmotion, false}, {ExpressionType::NeutralEmotion, true}});
    EXPECT_FALSE(frames.check(*any)) << "an emotion that stays is not reported again";
    // The cast gets a number past the compiler that the setter does not accept, so the refusal has
    // to come at run time.
    EXPECT_THROW(any->setTargetEmotionType(static_cast<Events::EmotionType>(4)), BV::Exception);

    BV::TrackingParameters parameters;
    any->setModelPath("/models/emotion.bin");
    any->updateTrackingParameters(parameters);
    // The mask joins the 1 that a face found event also asks for with 0x200, which the emotion
    // event adds.
    EXPECT_EQ(parameters.faceParameters.requirementMask, 0x201u);
    EXPECT_EQ(parameters.faceParameters.expressionModelPath, "/models/emotion.bin");

    Serialization::ReferenceSerializationContext context(frames.scene.get(), false);
    // copy hands back a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<Events::SceneEvent> copy(happyOnly->copy(nullptr, &context));
    auto* emotionCopy = dynamic_cast<Events::EmotionChangedEvent*>(copy.get());
    ASSERT_NE(emotionCopy, nullptr);
    // The copy takes over the setting, Happy, but not what happened at run time: its last emotion
    // is Any again although the source has already fired, and the callback stays behind.
    EXPECT_EQ(emotionCopy->getTargetEmotionType(), Events::EmotionType::Happy);
    EXPECT_EQ(emotionCopy->getEmotionType(), Events::EmotionType::Any);
    EXPECT_FALSE(emotionCopy->getCallback());
}

// The classifier model comes from a binary asset, a script or the scene file, and gives
// the event the path it asks the face tracker to classify with.
TEST(FaceEvents, EmotionEventTakesItsModelFromAnAssetAScriptOrTheSceneFile) {
    FaceFrames frames;
    auto event = std::static_pointer_cast<Events::EmotionChangedEvent>(frames.make("EmotionChangedEvent"));
    auto provider = std::make_shared<Resources::BinFileProvider>(
        frames.scene.get(), BV::IO::FileInfo("emotion.bin", "/models/", Serialization::FileLocation::ABSOLUTE));
    EXPECT_THROW(event->setModel(nullptr), BV::Exception);
    EXPECT_THROW(event->setModelBinAsset(nullptr), BV::Exception);
    // Both refused nulls leave the event without a model.
    EXPECT_FALSE(event->getModel());

    event->setModelBinAsset(std::make_shared<Primitives::BinAsset>(frames.scene.get(), provider));
    ASSERT_TRUE(event->getModel());
    EXPECT_EQ(event->getModel()->getProvider(), provider) << "the new model shares the asset's provider";
    EXPECT_EQ(event->getModelPath(), "/models/emotion.bin");
    BV::TrackingParameters parameters;
    event->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.faceParameters.expressionModelPath, "/models/emotion.bin");

    // A model without a file is kept, refused, and leaves the path as it was.
    auto empty = std::make_shared<Primitives::FacialExpressionModel>(frames.scene.get(), BV::uid());
    EXPECT_THROW(event->setModel(empty), BV::Exception);
    EXPECT_EQ(event->getModel(), empty);
    EXPECT_EQ(event->getModelPath(), "/models/emotion.bin");

    auto model = std::make_shared<Primitives::FacialExpressionModel>(frames.scene.get(), BV::uid(), provider);
    // The lambdas capture by reference, so what classifier() returns follows `model` when it is
    // assigned again further down.
    frames.scene->getScriptManager()->getBinder().addNativeFunction(
        "emotion", [&] { return event; }, Infrastructure::VisibilityLevel::PUBLIC);
    frames.scene->getScriptManager()->getBinder().addNativeFunction(
        "classifier", [&] { return model; }, Infrastructure::VisibilityLevel::PUBLIC);
    // The comma expression assigns first and then yields the comparison, so one script tests both
    // the setter and the getter; "false" means that a model came back.
    EXPECT_EQ(Testing::evalScript(*frames.scene, "(emotion().model = classifier(), emotion().model === null)"),
              "false");
    EXPECT_EQ(event->getModel(), model);
    // The C++ exception reaches the script as an error, which the helper returns as text after
    // "ERROR: ".
    EXPECT_EQ(Testing::evalScript(*frames.scene, "emotion().setModelBinAsset(null)"), "ERROR: asset cannot be null");

    Serialization::ReferenceSerializationContext context(frames.scene.get(), false);
    std::unique_ptr<Events::SceneEvent> copy(event->copy(nullptr, &context));
    auto* emotionCopy = dynamic_cast<Events::EmotionChangedEvent*>(copy.get());
    ASSERT_NE(emotionCopy, nullptr);
    EXPECT_EQ(emotionCopy->getModel(), model) << "copies share the model";
    EXPECT_EQ(emotionCopy->getModelPath(), "/models/emotion.bin");

    // Written with its model, read back with the reference resolved to the model read.
    auto lensModel = std::make_shared<Primitives::FacialExpressionModel>(
        frames.scene.get(), BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            frames.scene.get(), BV::IO::FileInfo("emotion.bin", "", Serialization::FileLocation::LENS_RELATIVE)));
    // The event and `model` must point to the same object, because `model` is what gets written:
    // the event's reference could not be resolved against a different one.
    event->setModel(lensModel);
    model = lensModel;
    Serialization::BinarySerializer writer;
    writer.begin("model");
    model->write(&writer);
    writer.end();
    writer.begin("event");
    // Events leave their uid and type to whoever holds them.
    writer.writeUid(Serialization::Key("uid"), event->getUid());
    writer.writeString(Serialization::Key("type"), event->getTypeName());
    event->write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    // Reading into a separate scene makes sure that the model found afterwards comes from the
    // bytes and not from the scene that wrote them.
    auto other = Testing::makeScene(25);
    Serialization::BinaryDeserializer reader(bytes, other.get());
    reader.begin("model");
    auto readModel = reader.deserializeSerializable(nullptr);
    reader.end();
    reader.begin("event");
    auto readEvent = std::dynamic_pointer_cast<Events::EmotionChangedEvent>(reader.deserializeSerializable(nullptr));
    reader.end();
    // Has to come after both sections are read; the event's model, and the path taken from it, are
    // checked only from here on.
    reader.resolveReferences();
    ASSERT_TRUE(readEvent);
    ASSERT_TRUE(readEvent->getModel());
    EXPECT_EQ(readEvent->getModel(), readModel);
    // The file was stored relative to the lens, so its full path depends on the reading scene. It
    // is compared with what the model's provider gives, and just the ending is spelled out.
    EXPECT_EQ(readEvent->getModelPath(), readEvent->getModel()->acquire()->getFileName());
    EXPECT_TRUE(readEvent->getModelPath().ends_with("/emotion.bin")) << readEvent->getModelPath();
}

TEST(FaceEvents, FaceIndexIsBoundedAndAsksForEnoughFaces) {
    FaceFrames frames;
    auto event = frames.make("FaceFoundEvent");
    // The values next to either end of the valid range, 0 to 127.
    for (int32_t bad : {128, -1}) {
        try {
            event->setFaceIndex(bad);
            ADD_FAILURE() << bad;
        } catch (const BV::Exception& e) {
            EXPECT_STREQ(e.what(), "Face index is out of range");
        }
    }
    // A refused index leaves the earlier one in place.
    EXPECT_EQ(event->getFaceIndex(), 0);
    // The highest index allowed. Counting from 0, it needs 127 + 1 = 128 faces.
    event->setFaceIndex(127);
    BV::TrackingParameters parameters;
    event->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.faceParameters.numberOfFaces, 128u);
    EXPECT_EQ(parameters.faceParameters.requirementMask, 1u);
}
