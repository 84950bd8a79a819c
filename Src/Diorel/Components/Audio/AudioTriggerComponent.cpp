/*
 * Turns the audio analysis of a tracking frame into callbacks held in a map. Requests go out
 * through updateTrackingParameters, which hands over the model file path, the keywords and their
 * thresholds; results come back in onUpdate, which reads the frame's level and keywords and lets
 * fireEvent find the matching callback. Both read and the script property go through setModelPath,
 * so the stored asset and the resolved file path change together. Beyond the base fields, only the
 * model reference and the level threshold are serialized; keywords and callbacks are added at run
 * time through addKeyword and addEvent.
 */
#include "Src/Diorel/Components/Audio/AudioTriggerComponent.h"

#include <mutex>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Audio/KeywordDetector/VardellUtils.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingRecords.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key MODEL_PATH("modelPath");
constexpr Serialization::Key DB_LEVEL_THRESHOLD("dbLevelThreshold");
}  // namespace Keys

// Keyword models are read through the engine's file access, lens archives included.
void useEngineFilesForKeywordModels() {
    // The flag is shared by all instances, so the delegate is installed once per process. If two
    // threads construct their first components together, call_once makes the second wait until the
    // delegate is in place.
    static std::once_flag once;
    std::call_once(once, [] {
        VardellUtils::setOpenResourceDelegate(
            [](const char* path, const char* mode) { return Utils::openResourceFile(path, mode); });
    });
}
}  // namespace

// Both constructors install the delegate, so it is in place before a component can be given a
// model, whether it was created fresh or with a stored id.
AudioTriggerComponent::AudioTriggerComponent() { useEngineFilesForKeywordModels(); }
AudioTriggerComponent::AudioTriggerComponent(const BV::uid& id) : Component(id) { useEngineFilesForKeywordModels(); }
AudioTriggerComponent::~AudioTriggerComponent() = default;

bool AudioTriggerComponent::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

// Reached from onAwake and from read, so init can run more than once for the same component and
// has to tolerate that.
void AudioTriggerComponent::initAudioTriggerComponent() { init(getScene()); }

void AudioTriggerComponent::onAwake() { initAudioTriggerComponent(); }

// Each step towards the analysis may be absent (scene, tracking system, frame, audio data), and a
// missing one ends the update without firing anything.
void AudioTriggerComponent::onUpdate() {
    const Scene* scene = getScene();
    const auto* tracking = scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const auto* frame = tracking ? tracking->getTrackingData() : nullptr;
    const AudioAnalysisData* audio = frame ? frame->getAudioAnalysisData() : nullptr;
    if (!audio)
        return;
    // The comparison is strict and is made on each update, not only when the level crosses the
    // threshold. With a threshold of -20, a level of -12.5 fires again on each update that sees
    // it, while exactly -20 does not fire.
    if (audio->dbLevel > dbLevelThreshold_)
        fireEvent(Event::DBLevelThresholdReached, audio->dbLevel, std::string());
    // One call per entry in the frame's list, so two different keywords in one frame reach their
    // two callbacks in list order. A keyword nobody registered for is dropped in fireEvent.
    for (const std::string& keyword : audio->keywords)
        fireEvent(Event::KeywordDetected, 0.0f, keyword);
}

// Assigns the three fields instead of merging, so whatever the parameters held for them before is
// replaced.
void AudioTriggerComponent::updateTrackingParameters(TrackingParameters& parameters) const {
    parameters.audioKeywordParameters.modelPath = modelFilePath_;
    parameters.audioKeywordParameters.keywords = keywords_;
    parameters.audioKeywordParameters.keywordFactors = keywordThresholds_;
}

void AudioTriggerComponent::addEvent(Event event, float, Callback callback, const std::string& keyword) {
    // The pair is the whole key: the same event under two keywords makes two entries. An empty
    // callback is stored as well and replaces the earlier one, which silences that entry because
    // fireEvent skips it.
    events_[{event, keyword}] = std::move(callback);
}

// The two vectors are parallel: the threshold at index i belongs to the keyword at index i, so
// they must grow together. Adding "hello" with 0.5 and then "stop" with 0.7 gives {"hello",
// "stop"} and {0.5, 0.7}. A repeated keyword is appended again, not updated.
void AudioTriggerComponent::addKeyword(const std::string& keyword, float threshold) {
    keywords_.push_back(keyword);
    keywordThresholds_.push_back(threshold);
}

void AudioTriggerComponent::setModelPath(std::shared_ptr<Primitives::BinAsset> asset) {
    modelPath_ = std::move(asset);
    // The file is only needed to build the path; this local handle is released when the method
    // returns, while modelPath_ keeps the asset itself.
    const auto file = modelPath_ ? modelPath_->acquire() : nullptr;
    if (!file) {
        // Clearing matters when an earlier asset had resolved: otherwise updateTrackingParameters
        // would go on handing out the path of the old model.
        modelFilePath_.clear();
        return;
    }
    // For a file name of "pack/words" the first candidate is "pack/words/model.x.3.bin" and the
    // fallback is "pack/words/model.x.3". The fallback is taken without checking that it exists.
    const std::string binary = file->getFileName() + "/model.x.3.bin";
    modelFilePath_ = FileUtils::checkFileExist(binary) ? binary : file->getFileName() + "/model.x.3";
}

void AudioTriggerComponent::fireEvent(Event event, float, const std::string& keyword) {
    // The lookup needs an exact match of event and keyword; no entry serves as a catch-all for
    // other keywords.
    const auto found = events_.find({event, keyword});
    if (found != events_.end() && found->second)
        found->second->callWithoutArguments();
}

void AudioTriggerComponent::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    initAudioTriggerComponent();
    // The reference callback holds the component weakly, so it does not extend the component's
    // life and does nothing if the component is gone by the time it runs.
    std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    const bool stored = context->readGenericReference(
        Keys::MODEL_PATH,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto component = std::dynamic_pointer_cast<AudioTriggerComponent>(self.lock()))
                component->setModelPath(std::dynamic_pointer_cast<Primitives::BinAsset>(object));
        },
        Primitives::BinAsset::typeNameString);
    // Without a stored reference the callback cannot supply a model, so the asset and the path are
    // cleared here, which also resets a component that is read a second time.
    if (!stored)
        setModelPath(nullptr);
    dbLevelThreshold_ = context->readFloat(Keys::DB_LEVEL_THRESHOLD);
}

void AudioTriggerComponent::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    // Without an asset a null reference is written under the static type name, so the key always
    // comes with a type.
    context->writeReferenceGeneric(
        Keys::MODEL_PATH,
        std::shared_ptr<Serialization::SerializableWithUID>(modelPath_ ? modelPath_->shared_from_this() : nullptr),
        modelPath_ ? modelPath_->getTypeName() : Primitives::BinAsset::typeNameString);
    context->writeFloat(Keys::DB_LEVEL_THRESHOLD, dbLevelThreshold_);
}

// The clone starts without callbacks or keywords; those have to be registered on it separately.
Component* AudioTriggerComponent::copy(SceneObject* target,
                                       Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new AudioTriggerComponent(copyUid(context));
    registerCopy(target, clone);
    clone->dbLevelThreshold_ = dbLevelThreshold_;
    clone->modelPath_ = modelPath_;
    return clone;
}

void AudioTriggerComponent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = AudioTriggerComponent;
    // The enum values are cast from the C++ enum, so a script constant and the Event that addEvent
    // receives stay the same number.
    binder.beginScope("AudioAnalysisEvent", INTERNAL);
    binder.addEnumValue("DBLevelThresholdReached", static_cast<int>(Event::DBLevelThresholdReached), INTERNAL);
    binder.addEnumValue("SpeechStarted", static_cast<int>(Event::SpeechStarted), INTERNAL);
    binder.addEnumValue("KeywordDetected", static_cast<int>(Event::KeywordDetected), INTERNAL);
    binder.endScope();
    binder.beginClass<Self, Component>("AudioTriggerComponent", INTERNAL);
    binder.addExternalMethod(
        "addEvent",
        [](Self& self, Event event, float value, std::shared_ptr<Scripting::ScriptCallback> function,
           std::string keyword) {
            // The script function is wrapped twice: EventCallback carries the function, and
            // JSStateCallbackBase ties it to the scene it came from. The result is what the event
            // map stores.
            auto callback = std::make_shared<Events::EventCallback>();
            callback->target = function->function;
            self.addEvent(event, value, std::make_shared<Events::JSStateCallbackBase>(callback, function->scene),
                          keyword);
        },
        INTERNAL);
    binder.addExternalMethod(
        "clearEvents", [](Self& self) { self.clearEvents(); }, INTERNAL);
    binder.addProperty(
        "modelPath", [](Self& self) { return self.getModelPath(); },
        [](Self& self, std::shared_ptr<Primitives::BinAsset> asset) { self.setModelPath(std::move(asset)); }, INTERNAL);
    binder.addExternalMethod(
        "addKeyword", [](Self& self, std::string keyword, float threshold) { self.addKeyword(keyword, threshold); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
