// Scripts reacting to sound through the audio trigger component: the level above its
// threshold on every such frame, each detected keyword once, queued for the scene's
// event manager; the keyword request it hands the engine; its stored form.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Components/Audio/AudioTriggerComponent.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingRecords.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using Components::AudioTriggerComponent;

namespace {

// Stands in for a tracked camera frame: no faces, no expressions, only audio. The analysis pointer
// refers to the frame's own member, so it is valid only while the frame lives.
class AudioFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    const BV::AudioAnalysisData* getAudioAnalysisData() const override { return &audio; }
    BV::AudioAnalysisData audio;
};

struct TriggerLens {
    // The component is created from script so that log and trigger stay reachable by later
    // scripts, and the chain ends in getTypeName() to give the evaluation a plain string result.
    // The same component is then looked up natively. If creation failed, the pointer stays null,
    // which tests must check before using it.
    TriggerLens() : scene(Testing::makeScene()) {
        eval(
            "(log = [], trigger = scene.createSceneObject('ears')"
            ".createComponent('Component.AudioTriggerComponent')).getTypeName()");
        for (const auto& component : scene->getComponents())
            if (auto* found = dynamic_cast<AudioTriggerComponent*>(component.get()))
                trigger = found;
    }
    std::string eval(const std::string& source) { return Testing::evalScript(*scene, source); }
    // One frame: the analysis handed to the scene, the component's update, then the queued calls.
    std::string frame(float level, std::vector<std::string> keywords = {}) {
        // The frame data is a local, so the tracking system is told to release it before this
        // method returns. The component update has to fall between the two calls, while the
        // analysis is still available.
        AudioFrame data;
        data.audio.dbLevel = level;
        data.audio.keywords = std::move(keywords);
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&data);
        trigger->update();
        scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
        // An empty log here proves that the update only queued the callbacks. They run in
        // runCallbacks() below.
        EXPECT_EQ(eval("log.length"), "0") << "posted, not run inside the update";
        scene->getEventManager()->runCallbacks();
        // splice() returns the entries and empties the log at once, so the next frame starts
        // clean. Two calls come back as, for example, "loud stop".
        return eval("log.splice(0, log.length).join(' ')");
    }
    std::unique_ptr<Scene> scene;
    AudioTriggerComponent* trigger = nullptr;
};

}  // namespace

TEST(AudioTriggerComponent, PostsTheLevelOnEveryLoudFrameAndEachDetectedKeyword) {
    TriggerLens lens;
    ASSERT_NE(lens.trigger, nullptr);
    lens.trigger->setDbLevelThreshold(-30.0f);
    EXPECT_EQ(
        lens.eval(
            "trigger.addEvent(AudioAnalysisEvent.DBLevelThresholdReached, 5, function () { log.push('loud'); }, '')"),
        "undefined");
    // Both this handler and the next one listen for 'hello'. The table expects only the later
    // one's word, so a second registration for the same keyword replaces the first.
    lens.eval("trigger.addEvent(AudioAnalysisEvent.KeywordDetected, 0, function () { log.push('first'); }, 'hello')");
    lens.eval("trigger.addEvent(AudioAnalysisEvent.KeywordDetected, 0, function () { log.push('hello'); }, 'hello')");
    lens.eval("trigger.addEvent(AudioAnalysisEvent.KeywordDetected, 0, function () { log.push('stop'); }, 'stop')");
    // Neither loudness nor keywords may set this handler off: no row below expects "speech".
    lens.eval("trigger.addEvent(AudioAnalysisEvent.SpeechStarted, 0, function () { log.push('speech'); }, '')");
    struct Case {
        float level;
        std::vector<std::string> keywords;
        const char* posted;
    };
    // Rows run in order on one component. In the sixth, -10 is above -30, so "loud" comes first,
    // then the keywords in detection order. "Hello" is dropped because matching is case-sensitive,
    // and the repeated "hello" is posted twice.
    const Case cases[] = {
        {-60.0f, {}, ""},
        {-20.0f, {}, "loud"},
        {-20.0f, {}, "loud"},  // no edge detection: again while above
        {-30.0f, {}, ""},      // strictly above
        {-60.0f, {"hello"}, "hello"},
        {-10.0f, {"stop", "Hello", "hello", "hello"}, "loud stop hello hello"},
        {-60.0f, {"unknown"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lens.frame(c.level, c.keywords), c.posted) << c.level << " " << c.posted;

    // Script errors come back as text. The message gives the zero-based position of the refused
    // argument.
    EXPECT_EQ(lens.eval("trigger.addEvent('loud', 0, function () {}, '')"),
              "ERROR: Argument 0: Value is not a number (enum)");
    EXPECT_EQ(lens.eval("trigger.addEvent(0, 'x', function () {}, '')"), "ERROR: Argument 1: Value is not a number");
    lens.eval("trigger.clearEvents()");
    // This frame is loud and carries a known keyword, so an empty result shows that both kinds of
    // handler are gone.
    EXPECT_EQ(lens.frame(-10.0f, {"hello"}), "");
}

TEST(AudioTriggerComponent, AsksForKeywordDetectionWithItsModelKeywordsAndThresholds) {
    TriggerLens lens;
    auto* tracking = lens.scene->getSystem<Infrastructure::TrackingSystem>();
    // The component must be active for its requirement to count in the scene's total, which is
    // checked at the end.
    lens.trigger->markActive();
    EXPECT_EQ(lens.trigger->getTrackingRequirement(), 0x400000u);
    // 'hello' is added twice with different factors. The entries are not merged: both appear
    // below, in the order they were added.
    EXPECT_EQ(lens.eval("trigger.addKeyword('hello', 0.5), trigger.addKeyword('stop', 0.25), "
                        "trigger.addKeyword('hello', 0.75)"),
              "undefined");

    // The model file: the binary form beside the asset's file when it is there, else the text name.
    QuorTesting::TempFolder folder;
    auto asset = std::make_shared<Primitives::BinAsset>(
        lens.scene.get(),
        std::make_shared<Resources::BinFileProvider>(
            lens.scene.get(), BV::IO::FileInfo("model", folder.path() + "/", Serialization::FileLocation::ABSOLUTE)));
    // Writing this file creates the model folder, still without the binary form, so the first
    // lookup falls back to the text name.
    folder.write("model/readme.txt", "a model folder");
    lens.trigger->setModelPath(asset);
    EXPECT_EQ(lens.trigger->getModelFilePath(), folder.path() + "/model/model.x.3");
    folder.write("model/model.x.3.bin", "binary");
    // The asset is assigned again once the binary file exists, so the test does not depend on
    // whether the path is resolved on assignment or on request.
    lens.trigger->setModelPath(asset);
    EXPECT_EQ(lens.trigger->getModelFilePath(), folder.path() + "/model/model.x.3.bin");
    EXPECT_EQ(lens.eval("trigger.modelPath === null"), "false");
    // Null from script clears the model, and the path becomes an empty string. The asset is set
    // again afterwards for the parameter check.
    lens.eval("trigger.modelPath = null");
    EXPECT_EQ(lens.trigger->getModelFilePath(), "");
    lens.trigger->setModelPath(asset);

    BV::TrackingParameters parameters;
    // A leftover entry shows that the component replaces the keyword list and does not append to
    // it.
    parameters.audioKeywordParameters.keywords = {"old"};
    lens.trigger->updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.audioKeywordParameters.modelPath, folder.path() + "/model/model.x.3.bin");
    EXPECT_EQ(parameters.audioKeywordParameters.keywords, (std::vector<std::string>{"hello", "stop", "hello"}));
    // Factors run parallel to the keywords by index: 0.75 belongs to the second "hello".
    EXPECT_EQ(parameters.audioKeywordParameters.keywordFactors, (std::vector<float>{0.5f, 0.25f, 0.75f}));

    // As a tracking user of the scene, active, it adds the keyword bit.
    EXPECT_EQ(tracking->getTrackingRequirements() & 0x400000u, 0x400000u);
}

// The stored form is the base's, the model asset and the threshold; callbacks and
// keywords stay with the original, as they do in a copy.
TEST(AudioTriggerComponent, ReadsAndCopiesTheThresholdAndTheModelOnly) {
    TriggerLens lens;
    lens.trigger->setDbLevelThreshold(-12.5f);
    lens.trigger->addKeyword("hello", 0.5f);
    lens.eval("trigger.addEvent(AudioAnalysisEvent.DBLevelThresholdReached, 0, function () { log.push('loud'); }, '')");
    // The copy is attached to another object of the same scene, and the raw pointer is not owned
    // here.
    auto* copy =
        static_cast<AudioTriggerComponent*>(lens.trigger->copy(lens.scene->addSceneObject("copy").get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDbLevelThreshold(), -12.5f);
    BV::TrackingParameters parameters;
    copy->updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.audioKeywordParameters.keywords.empty());

    // The component is written inside a named block, which the reader has to open under the same
    // name before it can rebuild the component.
    Serialization::BinarySerializer writer;
    writer.begin("trigger");
    lens.trigger->write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    Serialization::BinaryDeserializer reader(bytes, lens.scene.get());
    reader.begin("trigger");
    auto read = std::dynamic_pointer_cast<AudioTriggerComponent>(
        reader.deserializeSerializable(lens.scene->addSceneObject("read").get()));
    reader.end();
    // References are resolved only after the block has been read and closed.
    reader.resolveReferences();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getDbLevelThreshold(), -12.5f);
    // No model was set on the original, so the stored form has to read back as null.
    EXPECT_EQ(read->getModelPath(), nullptr);
    read->updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.audioKeywordParameters.keywords.empty());
    // A null serializer or deserializer is refused with an exception.
    EXPECT_ANY_THROW(lens.trigger->write(nullptr));
    EXPECT_ANY_THROW(lens.trigger->read(nullptr));
    // The type check also accepts the name of a base type, while an unrelated type name is
    // refused.
    EXPECT_TRUE(lens.trigger->isOfType("SerializableWithUID"));
    EXPECT_FALSE(lens.trigger->isOfType("Visual"));
}
