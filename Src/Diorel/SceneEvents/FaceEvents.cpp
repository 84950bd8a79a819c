/*
 * Turns the per-frame results of face tracking into scene event callbacks and makes those events
 * available to scripts and scene files. Enabled events first add their needs to the tracking
 * parameters; later each doUpdate fetches the current frame, checks that its face is present and
 * invokes the callback on a change. Presence events remember the last state themselves, while
 * gesture and emotion events rely on the activity and count stored with each expression. The
 * emotion event also carries a model, whose file path is resolved when the model is set or its
 * reference is read, and is then passed on with the parameters.
 */
#include "Src/Diorel/SceneEvents/FaceEvents.h"

#include <algorithm>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Primitives/ModelAssets.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace BV::Diorel::Events {

namespace {
namespace Keys {
// The same keys serve reading and writing, so changing a string means that values in existing
// scene files are no longer found.
constexpr Serialization::Key FACE_INDEX("faceIndex");
constexpr Serialization::Key TARGET_EMOTION("targetEmotionType");
constexpr Serialization::Key MODEL("model");
}  // namespace Keys

// These bits are OR-ed into the shared request mask, so several events can add their needs without
// clearing each other's.
constexpr uint32_t FACE_TRACKING_BIT = 0x1;
constexpr uint32_t EMOTION_CLASSIFICATION_BIT = 0x200;

// Reading a scene file maps names to numbers with this table, and writing uses the reverse table
// below. Both must agree with each other and with the enum values bound for scripts, or a saved
// emotion would come back as a different one.
const Serialization::EnumNames& emotionNames() {
    static const Serialization::EnumNames NAMES{{"Neutral", 0}, {"Happy", 1}, {"Surprised", 2}, {"Any", 3}};
    return NAMES;
}
const Serialization::EnumValueNames& emotionTexts() {
    static const Serialization::EnumValueNames TEXTS{{0, "Neutral"}, {1, "Happy"}, {2, "Surprised"}, {3, "Any"}};
    return TEXTS;
}
}  // namespace

void FaceTrackingEvent::setFaceIndex(int32_t index) {
    // The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and is refused
    // like an index that is too large. MAX_FACE_INDEX itself is allowed.
    if (static_cast<uint32_t>(index) > static_cast<uint32_t>(MAX_FACE_INDEX))
        throw Exception("Face index is out of range");
    faceIndex_ = index;
}

// Gives null without a scene, without a tracking system or when that system has no data. The frame
// is borrowed, so each doUpdate fetches it anew and does not store it.
const Infrastructure::ITrackingFrame* FaceTrackingEvent::frame() const {
    auto* tracking = getScene() ? servicesOf(getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    return tracking ? tracking->getTrackingData() : nullptr;
}

bool FaceTrackingEvent::isPresent(const Infrastructure::ITrackingFrame& frame) const {
    // A negative index (only a scene file can give one) is never a face.
    return faceIndex_ >= 0 && static_cast<std::size_t>(faceIndex_) < frame.getFaceCount();
}

// The count must be exactly 1, so a state whose count has gone on to 2 is not reported again. The
// index is cast without a check, so callers must have run isPresent first.
bool FaceTrackingEvent::changedTo(const Infrastructure::ITrackingFrame& frame, ExpressionType type, bool active) const {
    auto state = frame.getExpression(static_cast<std::size_t>(faceIndex_), static_cast<int32_t>(type));
    return state && state->count == 1 && state->active == active;
}

void FaceTrackingEvent::updateTrackingParameters(TrackingParameters& parameters) const {
    if (!isEnabled())
        return;
    auto& request = parameters.faceParameters;
    request.requirementMask |= FACE_TRACKING_BIT;
    // Read from a scene file without the setter's bound: never ask for more than 128 faces.
    const auto wanted = static_cast<uint64_t>(std::clamp(faceIndex_, 0, MAX_FACE_INDEX)) + 1;
    // The number is only ever raised. An event for index 2 asks for 3 faces, and a later one for
    // index 0, which needs 1, leaves the 3 in place.
    if (request.numberOfFaces < wanted)
        request.numberOfFaces = wanted;
}

void FaceTrackingEvent::read(Serialization::IDeserializationContext* context) {
    // A missing key means face 0. A negative index survives the unsigned format, as -1 is stored
    // as 4294967295 and cast back to -1; isPresent and updateTrackingParameters are written to
    // cope with it.
    faceIndex_ = static_cast<int32_t>(context->readUInt32(Keys::FACE_INDEX, 0));
}

void FaceTrackingEvent::write(Serialization::ISerializationContext* context) {
    context->writeUInt32(Keys::FACE_INDEX, static_cast<uint32_t>(faceIndex_));
}

// Assigns the index directly, so a value that came from a file and that the setter would refuse
// can still be copied without an exception. What an event has observed so far is not passed on.
void FaceTrackingEvent::copySettingsTo(FaceTrackingEvent& copy) const {
    copy.setPriority(getPriority());
    copy.faceIndex_ = faceIndex_;
}

// State 2 means the face was there at the last check, and 1 or less that it was not. For the
// frames absent, present, present, absent, the found variant fires on the second and the lost
// variant on the fourth.
void FacePresenceEvent::doUpdate() {
    const Infrastructure::ITrackingFrame* tracked = frame();
    // Without tracking data the state stays as it was, so a gap in the data does not count as a
    // lost face.
    if (!tracked)
        return;
    const bool present = isPresent(*tracked);
    if (reportsFound_) {
        if (!present) {
            faceState_ = 1;
        } else if (faceState_ <= 1) {
            // The state changes before the callback runs, so an update started from inside the
            // callback would not report the same face twice.
            faceState_ = 2;
            invokeCallback();
        }
        return;
    }
    if (!present) {
        // Only a face that was seen can be lost: an event that starts with no face in view stays
        // silent.
        if (faceState_ == 2) {
            faceState_ = 1;
            invokeCallback();
        }
    } else if (faceState_ <= 1) {
        faceState_ = 2;
    }
}

// The expression to watch and the direction of the change both come from fields, so one check
// serves the start as well as the end of a gesture.
void FaceGestureEvent::doUpdate() {
    const Infrastructure::ITrackingFrame* tracked = frame();
    if (tracked && isPresent(*tracked) && changedTo(*tracked, expression_, active_))
        invokeCallback();
}

void BrowsReturnedToNormalEvent::doUpdate() {
    const Infrastructure::ITrackingFrame* tracked = frame();
    if (!tracked || !isPresent(*tracked))
        return;
    // The end of either movement counts, and the two tests share one condition so that both ending
    // in the same frame still give a single callback.
    if (changedTo(*tracked, ExpressionType::BrowsRaise, false) ||
        changedTo(*tracked, ExpressionType::BrowsFrown, false))
        invokeCallback();
}

void EmotionChangedEvent::setTargetEmotionType(EmotionType type) {
    // The cast to unsigned also refuses negative numbers; 3, which stands for Any, is the highest
    // value accepted.
    if (static_cast<uint32_t>(type) > 3u)
        throw Exception("N\\A");
    targetEmotionType_ = type;
}

// The entry is read in place, one lookup per emotion: the check runs every frame and
// must not build a face's expressions to ask one question.
bool EmotionChangedEvent::changedTo(const Infrastructure::ITrackingFrame& frame, EmotionType emotion) const {
    // Any is not an expression to look up. doUpdate splits it into the three concrete emotions
    // before calling this.
    const auto type = static_cast<int32_t>(emotionExpressionMap().at(emotion));
    const auto state = frame.getExpression(static_cast<std::size_t>(getFaceIndex()), type);
    // Not analysed: the entry is as new, which never reports a change.
    return state && FaceExpressions::becameActive(state->count, state->active);
}

void EmotionChangedEvent::doUpdate() {
    const Infrastructure::ITrackingFrame* tracked = frame();
    if (!tracked || !isPresent(*tracked))
        return;
    // An emotion is reported when the analysis switched the face to it this frame, as the
    // face's expressions tell it.
    EmotionType changed = EmotionType::Any;
    // Any doubles as the marker for "nothing found", which works because the loop tries only
    // concrete emotions. If two switched in the same frame, the earlier in the list wins, so
    // Neutral goes before Happy.
    if (targetEmotionType_ == EmotionType::Any) {
        for (EmotionType emotion : {EmotionType::Neutral, EmotionType::Happy, EmotionType::Surprised}) {
            if (changedTo(*tracked, emotion)) {
                changed = emotion;
                break;
            }
        }
        if (changed == EmotionType::Any)
            return;
    } else {
        if (!changedTo(*tracked, targetEmotionType_))
            return;
        changed = targetEmotionType_;
    }
    // Stored before the callback so that a script calling getEmotionType from it gets the emotion
    // just reported. With the target Any and a switch to Happy this holds Happy, not Any.
    emotionType_ = changed;
    invokeCallback();
}

void EmotionChangedEvent::updateTrackingParameters(TrackingParameters& parameters) const {
    FaceTrackingEvent::updateTrackingParameters(parameters);
    // The base method's early return ends only that method, so the enabled check is needed again
    // here.
    if (!isEnabled())
        return;
    parameters.faceParameters.requirementMask |= EMOTION_CLASSIFICATION_BIT;
    // Unlike the mask, the path is assigned and not merged, so among several enabled emotion
    // events the last one to run decides it.
    parameters.faceParameters.expressionModelPath = modelPath_;
}

void EmotionChangedEvent::setModel(std::shared_ptr<Primitives::FacialExpressionModel> model) {
    if (!model)
        throw Exception("N\\A");
    model_ = std::move(model);
    auto file = model_->acquire();
    if (!file)
        throw Exception("N\\A");
    // The path is worked out once and kept, so building the tracking parameters does not have to
    // acquire the model file again.
    modelPath_ = Utils::filesystemPathFromResourcePath(file->getFileName().c_str());
}

void EmotionChangedEvent::setModelBinAsset(const std::shared_ptr<Primitives::BinAsset>& asset) {
    if (!asset)
        fail("asset cannot be null");
    // Wraps the asset's provider in a new model with its own uid, then takes the same route as a
    // model set directly, including the check that its file can be acquired.
    setModel(std::make_shared<Primitives::FacialExpressionModel>(getScene(), BV::uid(), asset->getProvider()));
}

void EmotionChangedEvent::read(Serialization::IDeserializationContext* context) {
    FaceTrackingEvent::read(context);
    targetEmotionType_ = static_cast<EmotionType>(context->readEnum(Keys::TARGET_EMOTION, emotionNames()));
    // The reference resolves after the whole file has been read. A model whose file is not
    // there leaves the event without a path rather than failing the scene.
    const auto self = weak_from_this();
    context->readGenericReference(Keys::MODEL, [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
        auto event = std::dynamic_pointer_cast<EmotionChangedEvent>(self.lock());
        if (!event)
            return;
        // An object of another type becomes null in the cast, which leaves the event without a
        // model and its path unchanged.
        event->model_ = std::dynamic_pointer_cast<Primitives::FacialExpressionModel>(object);
        if (event->model_)
            if (auto file = event->model_->acquire())
                event->modelPath_ = Utils::filesystemPathFromResourcePath(file->getFileName().c_str());
    });
}

void EmotionChangedEvent::write(Serialization::ISerializationContext* context) {
    FaceTrackingEvent::write(context);
    context->writeEnum(Keys::TARGET_EMOTION, static_cast<int32_t>(targetEmotionType_), emotionTexts());
    // Only the reference to the model is saved. The path is not written, since read derives it
    // again from the model.
    context->writeReferenceGeneric(Keys::MODEL, std::static_pointer_cast<Serialization::SerializableWithUID>(model_),
                                   Primitives::FacialExpressionModel::typeNameString);
}

// Defines copy() for one event class: a new object with a fresh uid in the scene chosen by the
// context, returned as a raw pointer for the caller to own. Extra arguments become statements that
// run after the common settings are copied.
#define QUOR_COPY_FACE_EVENT(Class, ...)                                                                 \
    SceneEvent* Class::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const { \
        auto* copy = new Class(copyScene(context), BV::uid());                                           \
        copySettingsTo(*copy);                                                                           \
        __VA_ARGS__;                                                                                     \
        return copy;                                                                                     \
    }

// The emotion event at the end of this list needs its own fields copied as well. Its copy shares
// the model object and takes over the resolved path, but not the last reported emotion.
QUOR_COPY_FACE_EVENT(FaceFoundEvent)
QUOR_COPY_FACE_EVENT(FaceLostEvent)
QUOR_COPY_FACE_EVENT(MouthOpenedEvent)
QUOR_COPY_FACE_EVENT(MouthClosedEvent)
QUOR_COPY_FACE_EVENT(BrowsRaisedEvent)
QUOR_COPY_FACE_EVENT(BrowsLoweredEvent)
QUOR_COPY_FACE_EVENT(BrowsReturnedToNormalEvent)
QUOR_COPY_FACE_EVENT(SmileStartedEvent)
QUOR_COPY_FACE_EVENT(SmileFinishedEvent)
QUOR_COPY_FACE_EVENT(KissStartedEvent)
QUOR_COPY_FACE_EVENT(KissFinishedEvent)
QUOR_COPY_FACE_EVENT(EmotionChangedEvent, copy->targetEmotionType_ = targetEmotionType_; copy->model_ = model_;
                     copy->modelPath_ = modelPath_)

void bindFaceEvents(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<FaceTrackingEvent, SceneEvent>("FaceTrackingEvent", PUBLIC);
    // Scripts go through the checked setter, so an index out of range raises the exception there.
    // The events bound below inherit this property and add no members of their own.
    binder.addProperty(
        "faceIndex", [](FaceTrackingEvent& e) { return e.getFaceIndex(); },
        [](FaceTrackingEvent& e, int32_t index) { e.setFaceIndex(index); }, PUBLIC);
    binder.endClass();
// The script name is the class name turned into a string, so renaming a class in C++ also renames
// it for scripts.
#define QUOR_BIND_FACE_EVENT(Class)                              \
    binder.beginClass<Class, FaceTrackingEvent>(#Class, PUBLIC); \
    binder.endClass();
    QUOR_BIND_FACE_EVENT(FaceFoundEvent)
    QUOR_BIND_FACE_EVENT(FaceLostEvent)
    QUOR_BIND_FACE_EVENT(MouthOpenedEvent)
    QUOR_BIND_FACE_EVENT(MouthClosedEvent)
    QUOR_BIND_FACE_EVENT(BrowsRaisedEvent)
    QUOR_BIND_FACE_EVENT(BrowsLoweredEvent)
    QUOR_BIND_FACE_EVENT(BrowsReturnedToNormalEvent)
    QUOR_BIND_FACE_EVENT(KissStartedEvent)
    QUOR_BIND_FACE_EVENT(KissFinishedEvent)
    QUOR_BIND_FACE_EVENT(SmileStartedEvent)
    QUOR_BIND_FACE_EVENT(SmileFinishedEvent)
#undef QUOR_BIND_FACE_EVENT
    binder.beginScope("EmotionType", INTERNAL);
    // These numbers repeat those of the two name tables above and have to change together with
    // them.
    binder.addEnumValue("Neutral", 0, INTERNAL);
    binder.addEnumValue("Happy", 1, INTERNAL);
    binder.addEnumValue("Surprised", 2, INTERNAL);
    binder.addEnumValue("Any", 3, INTERNAL);
    binder.endScope();
    binder.beginClass<EmotionChangedEvent, FaceTrackingEvent>("EmotionChangedEvent", INTERNAL);
    // The getter hands out a plain number, while the setter takes the enum and refuses values
    // above 3.
    binder.addProperty(
        "targetEmotionType", [](EmotionChangedEvent& e) { return static_cast<int32_t>(e.getTargetEmotionType()); },
        [](EmotionChangedEvent& e, EmotionType type) { e.setTargetEmotionType(type); }, INTERNAL);
    binder.addProperty(
        "model", [](EmotionChangedEvent& e) { return e.getModel(); },
        [](EmotionChangedEvent& e, std::shared_ptr<Primitives::FacialExpressionModel> model) {
            e.setModel(std::move(model));
        },
        INTERNAL);
    // Offered as a method without a setter, because the value is a result that doUpdate stores
    // just before the callback.
    binder.addExternalMethod(
        "getEmotionType", [](EmotionChangedEvent& e) { return static_cast<int32_t>(e.getEmotionType()); }, INTERNAL);
    binder.addExternalMethod(
        "setModelBinAsset",
        [](EmotionChangedEvent& e, std::shared_ptr<Primitives::BinAsset> asset) { e.setModelBinAsset(asset); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Events
