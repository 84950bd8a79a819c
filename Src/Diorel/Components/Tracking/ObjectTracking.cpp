/*
 * Each frame passes through three steps that share the state in Impl. updateTrackingParameters
 * hands the tracker the model file, onTrackingDataUpdated picks this component's object out of the
 * results and stores its record in the TrackedObject2D, and onUpdate places the screen transform
 * from that stored record. Callbacks come out of the middle step, where the new record is compared
 * with the found state and the active event labels left by the frame before. Scripts, saved scenes
 * and copies set the same fields by different routes: script setters ignore empty labels, while
 * read and copy write them directly.
 */
#include "Src/Diorel/Components/Tracking/ObjectTracking.h"

#include <duktape.h>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/ScriptObjects/TrackedObject2D.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/TrackerRecords.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
// These names are used by both read and write, so changing one cuts off the values already saved
// under it. They are separate from the property names that bindScript gives to scripts.
constexpr Serialization::Key MODEL_ASSET("modelAsset");
constexpr Serialization::Key ATTACH_OBJECT_INDEX("attachObjectIndex");
constexpr Serialization::Key ATTACH_OBJECT_LABEL("attachObjectLabel");
constexpr Serialization::Key ATTACH_OBJECT_LANDMARK_LABEL("attachObjectLandmarkLabel");
constexpr Serialization::Key ROTATION_VECTOR_LABEL("rotationVectorLabel");
}  // namespace Keys

using Record = TrackedObject2D::Record;

// An unset callback reads as null in scripts.
std::optional<std::shared_ptr<JsRef>> storedFunction(const ObjectTracking::Callback& callback) {
    auto function = Events::scriptFunctionOf(callback);
    if (!function)
        return std::nullopt;
    return function;
}

// Takes the found and lost callbacks, which get no arguments; an unset one is skipped.
void queue(const ObjectTracking::Callback& callback) {
    if (callback)
        callback->callWithoutArguments();
}

// Posts the label as the single argument to the callbacks in the order they were registered.
void queueWithLabel(const std::vector<ObjectTracking::Callback>& callbacks, const std::string& label) {
    for (const auto& callback : callbacks) {
        if (!callback)
            continue;
        // The try sits inside the loop, so a callback whose script has ended does not keep the
        // later ones from being posted.
        try {
            // The lambda holds its own copy of the label, so it does not depend on the caller's
            // string still existing when it runs.
            Events::postToScript(callback, [label](duk_context* ctx) {
                // Pushing with an explicit length keeps the whole label even if it contains a zero
                // byte; the 1 matches the one value pushed.
                duk_push_lstring(ctx, label.data(), label.size());
                return 1;
            });
        } catch (const std::bad_weak_ptr&) {
            // The callback's script has ended: the event is dropped.
        }
    }
}

}  // namespace

struct ObjectTracking::Impl {
    explicit Impl(ObjectTracking* component) : owner(component) {}

    // The model file's names, or empty ones while there is no loaded file.
    void updateTrackerParams() {
        // The file is acquired anew on each call, so a file that loads after the model was set is
        // picked up later, and the names are emptied again if it is gone. The local pointer keeps
        // the file alive while both names are copied.
        const std::shared_ptr<Primitives::BinFile> file = model ? model->acquire() : nullptr;
        trackerParams.modelPath = file ? file->getFileName() : std::string();
        trackerParams.modelKey = file ? file->getRelativeFileName() : std::string();
    }
    void runDescriptorEvents();

    ObjectTracking* owner;
    std::shared_ptr<Primitives::ObjectTrackingAsset> model;
    // Created with the component and handed to scripts by getObject. A frame updates it in place
    // and does not replace it, so a pointer a script already holds follows the tracking.
    std::shared_ptr<TrackedObject2D> trackedObject = std::make_shared<TrackedObject2D>();
    // Stays within 0..MAX_OBJECT_INDEX, because setObjectIndex is the one place that writes it.
    std::int32_t objectIndex = 0;
    std::string objectLabel;
    // CENTER stands for the middle of the object's box; another text is looked up among the
    // record's landmarks.
    std::string attachmentPointLabel{ObjectTrackingConstants::CENTER};
    // While this matches none of the record's directions, onUpdate leaves the rotation as it is.
    std::string rotationLabel;
    ::BV::Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams trackerParams;
    bool depthEstimationEnabled = false;
    bool autoEnableWhenTracking = true;
    // Unset means that no frame has been judged since the component awoke or was enabled, which is
    // what keeps a first frame without the object from being reported as a loss.
    FoundState foundState = FoundState::Unset;
    Callback onObjectFound;
    Callback onObjectLost;
    // The labels active in the last frame handled by runDescriptorEvents; starts and
    // disappearances are found by comparing the new events with this set.
    std::unordered_set<std::string> activeEventLabels;
    // One label can hold several callbacks, and registering the same one twice makes it run twice.
    std::unordered_map<std::string, std::vector<Callback>> startCallbacks;
    std::unordered_map<std::string, std::vector<Callback>> endCallbacks;
};

ObjectTracking::ObjectTracking() : impl_(std::make_unique<Impl>(this)) {}
ObjectTracking::ObjectTracking(const BV::uid& id) : Component(id), impl_(std::make_unique<Impl>(this)) {}
// Defined here and not in the header, because unique_ptr needs the complete Impl to destroy it.
ObjectTracking::~ObjectTracking() = default;

bool ObjectTracking::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

void ObjectTracking::onAwake() {
    init(getScene());
    impl_->foundState = FoundState::Unset;
}

// Forgetting the old state means that an object still in view is reported as found again after
// enabling, while one that is missing is not reported as lost.
void ObjectTracking::onEnabled() { impl_->foundState = FoundState::Unset; }

std::int32_t ObjectTracking::getObjectIndex() const { return impl_->objectIndex; }
const std::string& ObjectTracking::getObjectLabel() const { return impl_->objectLabel; }
const std::string& ObjectTracking::getObjectAttachmentPointLabel() const { return impl_->attachmentPointLabel; }
const std::string& ObjectTracking::getObjectRotationLabel() const { return impl_->rotationLabel; }
const std::shared_ptr<Primitives::ObjectTrackingAsset>& ObjectTracking::getModel() const { return impl_->model; }
const std::shared_ptr<TrackedObject2D>& ObjectTracking::getObject() const { return impl_->trackedObject; }
bool ObjectTracking::getAutoEnableWhenTracking() const { return impl_->autoEnableWhenTracking; }
void ObjectTracking::setAutoEnableWhenTracking(bool value) { impl_->autoEnableWhenTracking = value; }
bool ObjectTracking::getDepthEstimationEnabled() const { return impl_->depthEstimationEnabled; }
void ObjectTracking::setDepthEstimationEnabled(bool value) { impl_->depthEstimationEnabled = value; }
const ObjectTracking::Callback& ObjectTracking::getOnObjectFoundCallback() const { return impl_->onObjectFound; }
void ObjectTracking::setOnObjectFoundCallback(const Callback& callback) { impl_->onObjectFound = callback; }
const ObjectTracking::Callback& ObjectTracking::getOnObjectLostCallback() const { return impl_->onObjectLost; }
void ObjectTracking::setOnObjectLostCallback(const Callback& callback) { impl_->onObjectLost = callback; }
const ::BV::Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams& ObjectTracking::getTrackerParams()
    const {
    return impl_->trackerParams;
}
ObjectTracking::FoundState ObjectTracking::getFoundState() const { return impl_->foundState; }

// Exists so that a script assigning the property gets an error; the argument is not looked at.
void ObjectTracking::setObject(const std::shared_ptr<TrackedObject2D>&) {
    throw Exception("This is readonly property");
}

void ObjectTracking::setObjectIndex(std::int32_t index) {
    if (index >= 0 && index <= ObjectTrackingConstants::MAX_OBJECT_INDEX)
        impl_->objectIndex = index;
    // Objects are counted from 0, so reaching index 3 takes four objects. Setting 200 after that
    // keeps index 3 and a count of 4.
    impl_->trackerParams.requestedObjectCount = impl_->objectIndex + 1;
}

void ObjectTracking::setObjectLabel(const std::string& label) {
    if (!label.empty())
        impl_->objectLabel = label;
}

void ObjectTracking::setObjectAttachmentPointLabel(const std::string& label) {
    if (!label.empty())
        impl_->attachmentPointLabel = label;
}

void ObjectTracking::setObjectRotationLabel(const std::string& label) {
    if (!label.empty())
        impl_->rotationLabel = label;
}

// The names are refreshed at once, so getTrackerParams matches the new model without waiting for
// the next frame. With a null model both become empty.
void ObjectTracking::setModel(const std::shared_ptr<Primitives::ObjectTrackingAsset>& model) {
    impl_->model = model;
    impl_->updateTrackerParams();
}

void ObjectTracking::setModelBinAsset(const std::shared_ptr<Primitives::BinAsset>& asset) {
    // A new wrapper with its own uid is made on each call, so getModel returns a different object
    // even when the same binary asset is set twice.
    setModel(asset ? std::make_shared<Primitives::ObjectTrackingAsset>(getScene(), BV::uid(), asset->getProvider())
                   : nullptr);
}

bool ObjectTracking::isTracking() const { return impl_->trackedObject && impl_->trackedObject->isTracking(); }

void ObjectTracking::updateTrackingParameters(TrackingParameters& parameters) const {
    // Repeated here because the file may have loaded since setModel. The method is const, yet it
    // can update the parameters because they live behind the impl_ pointer.
    impl_->updateTrackerParams();
    // An empty path means there is no loaded file, and then no tracker entry is added for this
    // component.
    if (!impl_->trackerParams.modelPath.empty())
        parameters.upsertObjectTrackerParams(impl_->trackerParams);
    // The flag is only ever raised here, so a component that does not need depth leaves a request
    // made elsewhere in place.
    if (impl_->depthEstimationEnabled)
        parameters.setStereoImageRequired(true);
}

// A null frame changes neither the record nor the found state and posts nothing; it merely counts
// as not tracking for the visibility step at the end.
void ObjectTracking::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    Impl& m = *impl_;
    if (!m.trackedObject)
        throw Exception("TrackingObject does not exist, component is broken");
    bool tracking = false;
    if (frame) {
        // Tracking data without object-tracker results holds no object: lost.
        const auto* data = frame->getObjectTrackingData();
        std::shared_ptr<Record> object =
            data ? data->findFilteredObject(m.trackerParams, m.objectLabel, m.objectIndex) : nullptr;
        // An object that lacks the chosen landmark counts as lost, since there would be no point
        // to attach to. With the label "tail" and a record holding only "nose", the record is
        // dropped; CENTER and an empty label need no landmark.
        if (object && m.attachmentPointLabel != ObjectTrackingConstants::CENTER && !m.attachmentPointLabel.empty() &&
            !object->landmarks.count(m.attachmentPointLabel))
            object = nullptr;
        // Id and label are rewritten together, and just when a different object is picked. When
        // nothing is found, the last id and label stay.
        if (object && object->id != m.trackedObject->getId()) {
            m.trackedObject->setId(object->id);
            m.trackedObject->setLabel(object->label);
        }
        // A null record is passed on as well, which is how the tracked object learns of the loss.
        // This has to come before runDescriptorEvents and isTracking, which read the tracked
        // object.
        m.trackedObject->updateTrackingSystemObject(object);
        const FoundState previous = m.foundState;
        m.foundState = object ? FoundState::Found : FoundState::Lost;
        // Only a change posts something. The frames missing, found, found, missing after Unset
        // give nothing, found, nothing, lost.
        if (m.foundState != previous) {
            if (m.foundState == FoundState::Found)
                queue(m.onObjectFound);
            else if (previous != FoundState::Unset)
                queue(m.onObjectLost);
        }
        m.runDescriptorEvents();
        tracking = m.trackedObject->isTracking();
    }
    // With auto-enable on, the scene object is enabled just while tracking; with it off, the
    // expression is true whatever the tracker says.
    if (SceneObject* owner = getOwner())
        owner->setSystemEnabled(tracking || !m.autoEnableWhenTracking);
}

// Turns the event list of the current frame into start and end callbacks. For a label active in
// frames 1 and 2 and absent in frame 3, the start is posted in frame 1, nothing in frame 2 and the
// end in frame 3.
void ObjectTracking::Impl::runDescriptorEvents() {
    const auto& events = trackedObject->getEvents();
    // Covers events that vanished without a finishing frame, for instance when the object was
    // lost. It needs the label to be absent from the list, while the justFinished test below needs
    // it present, so one pass cannot post the same end twice.
    for (const auto& [label, callbacks] : endCallbacks)
        if (activeEventLabels.count(label) && !events.count(label))
            queueWithLabel(callbacks, label);
    std::unordered_set<std::string> active;
    for (const auto& [label, event] : events) {
        if (event.isActive) {
            active.insert(label);
            // Compared with the set of the previous frame, so a continuing event does not start
            // again. Adding to that set directly inside this loop would hide the starts.
            if (!activeEventLabels.count(label))
                if (const auto found = startCallbacks.find(label); found != startCallbacks.end())
                    queueWithLabel(found->second, label);
        }
        if (event.justFinished)
            if (const auto found = endCallbacks.find(label); found != endCallbacks.end())
                queueWithLabel(found->second, label);
    }
    // Replaced after both loops, since they still need the previous frame's labels.
    activeEventLabels = std::move(active);
}

// Without a model no label is valid, so a script has to set the model before it registers
// descriptor callbacks.
bool ObjectTracking::isValidDescriptor(const std::string& label) const {
    if (!impl_->model)
        return false;
    const auto& labels = impl_->model->getEventLabels();
    if (std::find(labels.begin(), labels.end(), label) == labels.end())
        return false;
    const Scene* scene = getScene();
    // True for a lens whose context has PUBLIC visibility. Without a scene or a lens context it is
    // false, and then "ok" is accepted like the model's other labels.
    const bool everyLens = scene && servicesOf(scene)->getLensContext() &&
                           servicesOf(scene)->getLensContext()->visibility == Infrastructure::VisibilityLevel::PUBLIC;
    return !(everyLens && label == "ok");
}

void ObjectTracking::registerDescriptorStart(const std::string& label, const Callback& callback) {
    if (!isValidDescriptor(label))
        throw Exception("Trying to register event start callback for unknown event label: " + label);
    // The callback is added behind those already registered for the label; nothing here takes one
    // out again, not even a change of model.
    impl_->startCallbacks[label].push_back(callback);
}

void ObjectTracking::registerDescriptorEnd(const std::string& label, const Callback& callback) {
    if (!isValidDescriptor(label))
        throw Exception("Trying to register event end callback for unknown event label: " + label);
    impl_->endCallbacks[label].push_back(callback);
}

// Works from the record stored by the last tracking update and returns early without one, which
// leaves the screen transform where it was.
void ObjectTracking::onUpdate() {
    const Impl& m = *impl_;
    // The conditional yields a temporary pointer whose life the reference extends, so the record
    // stays alive to the end of the method.
    const std::shared_ptr<Record>& record = m.trackedObject ? m.trackedObject->getTrackingSystemObject() : nullptr;
    if (!record)
        return;
    glm::vec2 point;
    if (m.attachmentPointLabel == ObjectTrackingConstants::CENTER) {
        point = record->center;
    } else if (const auto found = record->landmarks.find(m.attachmentPointLabel); found != record->landmarks.end()) {
        point = found->second;
    } else {
        return;
    }
    SceneObject* owner = getOwner();
    auto* screen =
        owner ? dynamic_cast<ScreenTransform*>(owner->getComponent(ScreenTransform::typeNameString).get()) : nullptr;
    // An owner without a ScreenTransform is allowed: tracking and callbacks go on, and just the
    // placement is left out.
    if (!screen)
        return;
    screen->setRawMode(true);
    // Maps the picture's 0..1 range with y pointing down to -1..1 with y pointing up. The point
    // (0.75, 0.25) becomes (0.5, 0.5).
    const float x = 2.0f * point.x - 1.0f;
    const float y = 1.0f - 2.0f * point.y;
    // A length doubles when 0..1 is stretched to -1..1, so half of the stretched box equals the
    // original size. With size (0.2, 0.1) around (0.5, 0.5) the anchor is (0.3, 0.4, 0.7, 0.6).
    const glm::vec2 half = record->size;
    screen->setAnchor(glm::vec4(x - half.x, y - half.y, x + half.x, y + half.y));
    screen->setSpriteAnchor(glm::vec4(0.0f));
    if (const auto direction = record->directions.find(m.rotationLabel); direction != record->directions.end()) {
        // Both signs are turned so that a direction pointing up in the picture, (0, -1), gives
        // angle 0. One pointing right, (1, 0), gives minus 90 degrees, a clockwise turn.
        const float angle = std::atan2(-direction->second.x, -direction->second.y);
        // The quaternion takes w first and uses half the angle; with x and y at zero it turns
        // about the z axis alone.
        screen->setRotation(glm::quat(std::cos(angle / 2.0f), 0.0f, 0.0f, std::sin(angle / 2.0f)));
    }
}

void ObjectTracking::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    // The reference is delivered through a callback, which holds the component weakly: if the
    // component is gone by then, the lock fails and nothing is set.
    std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    context->readGenericReference(
        Keys::MODEL_ASSET,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            // An object of another type casts to null, which clears the model.
            if (auto component = std::dynamic_pointer_cast<ObjectTracking>(self.lock()))
                component->setModel(std::dynamic_pointer_cast<Primitives::ObjectTrackingAsset>(object));
        },
        Primitives::ObjectTrackingAsset::typeNameString);
    // Goes through the setter so that a saved index outside the range is ignored and the requested
    // object count is brought up to date.
    setObjectIndex(context->readInt32(Keys::ATTACH_OBJECT_INDEX));
    // The labels are assigned directly because the setters ignore empty texts; this way a label
    // saved as empty is also empty after loading.
    impl_->objectLabel = context->readString(Keys::ATTACH_OBJECT_LABEL);
    impl_->attachmentPointLabel = context->readString(Keys::ATTACH_OBJECT_LANDMARK_LABEL);
    impl_->rotationLabel = context->readString(Keys::ROTATION_VECTOR_LABEL);
}

void ObjectTracking::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    const Impl& m = *impl_;
    // Without a model a null reference is written, so the key is present either way.
    context->writeReferenceGeneric(
        Keys::MODEL_ASSET,
        std::shared_ptr<Serialization::SerializableWithUID>(m.model ? m.model->shared_from_this() : nullptr),
        std::string(Primitives::ObjectTrackingAsset::typeNameString));
    context->writeInt32(Keys::ATTACH_OBJECT_INDEX, m.objectIndex);
    context->writeString(Keys::ATTACH_OBJECT_LABEL, m.objectLabel);
    context->writeString(Keys::ATTACH_OBJECT_LANDMARK_LABEL, m.attachmentPointLabel);
    context->writeString(Keys::ROTATION_VECTOR_LABEL, m.rotationLabel);
}

Component* ObjectTracking::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    const Impl& m = *impl_;
    auto* clone = new ObjectTracking(copyUid(context));
    registerCopy(target, clone);
    // Model and index go through their setters to fill the clone's own tracker parameters; the
    // labels are assigned directly so that empty ones carry over too.
    clone->setModel(m.model);
    clone->setObjectIndex(m.objectIndex);
    clone->impl_->objectLabel = m.objectLabel;
    clone->impl_->attachmentPointLabel = m.attachmentPointLabel;
    clone->impl_->rotationLabel = m.rotationLabel;
    // The clone gets its own tracked object; sharing the pointer would let two components
    // overwrite each other's record. Callbacks and active event labels are not taken over.
    clone->impl_->trackedObject = std::make_shared<TrackedObject2D>(*m.trackedObject);
    return clone;
}

void ObjectTracking::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::PUBLIC;
    using Self = ObjectTracking;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<Self, Component>("ObjectTracking", PUBLIC);
    // These four helpers bind the same accessors under more than one name, so both names read and
    // write one field. They capture the binder by reference and are used within this method alone.
    const auto index = [&](const char* name, Scripting::Binder::Visibility level) {
        binder.addProperty(
            name, [](Self& s) { return s.getObjectIndex(); }, [](Self& s, std::int32_t i) { s.setObjectIndex(i); },
            level);
    };
    const auto label = [&](const char* name) {
        binder.addProperty(
            name, [](Self& s) { return s.getObjectLabel(); }, [](Self& s, std::string text) { s.setObjectLabel(text); },
            INTERNAL);
    };
    const auto rotation = [&](const char* name) {
        binder.addProperty(
            name, [](Self& s) { return s.getObjectRotationLabel(); },
            [](Self& s, std::string text) { s.setObjectRotationLabel(text); }, INTERNAL);
    };
    const auto attachment = [&](const char* name) {
        binder.addProperty(
            name, [](Self& s) { return s.getObjectAttachmentPointLabel(); },
            [](Self& s, std::string text) { s.setObjectAttachmentPointLabel(text); }, INTERNAL);
    };
    index("objectIndex", PUBLIC);
    binder.addExternalMethod(
        "isTracking", [](Self& s) { return s.isTracking(); }, PUBLIC);
    label("objectLabel");
    rotation("objectRotationLabel");
    attachment("objectAttachmentPointLabel");
    // The setter is bound even though setObject throws, so an assignment in a script fails with
    // that message.
    binder.addProperty(
        "trackedObject", [](Self& s) { return s.getObject(); },
        [](Self& s, std::shared_ptr<TrackedObject2D> object) { s.setObject(object); }, INTERNAL);
    binder.addProperty(
        "model", [](Self& s) { return s.getModel(); },
        [](Self& s, std::shared_ptr<Primitives::ObjectTrackingAsset> model) { s.setModel(model); }, INTERNAL);
    binder.addProperty(
        "autoEnableWhenTracking", [](Self& s) { return s.getAutoEnableWhenTracking(); },
        [](Self& s, bool value) { s.setAutoEnableWhenTracking(value); }, PUBLIC);
    // The setter wraps the script function with holdScriptFunction, and the getter unwraps it with
    // storedFunction, so a script reads back a function and not the wrapper.
    binder.addProperty(
        "onObjectFound", [](Self& s) { return storedFunction(s.getOnObjectFoundCallback()); },
        [](Self& s, Function function) { s.setOnObjectFoundCallback(Events::holdScriptFunction(function)); }, PUBLIC);
    binder.addProperty(
        "onObjectLost", [](Self& s) { return storedFunction(s.getOnObjectLostCallback()); },
        [](Self& s, Function function) { s.setOnObjectLostCallback(Events::holdScriptFunction(function)); }, PUBLIC);
    binder.addProperty(
        "depthEstimationEnabled", [](Self& s) { return s.getDepthEstimationEnabled(); },
        [](Self& s, bool value) { s.setDepthEstimationEnabled(value); }, INTERNAL);
    binder.addExternalMethod(
        "registerDescriptorStart",
        [](Self& s, std::string text, Function function) {
            s.registerDescriptorStart(text, Events::holdScriptFunction(function));
        },
        PUBLIC);
    binder.addExternalMethod(
        "registerDescriptorEnd",
        [](Self& s, std::string text, Function function) {
            s.registerDescriptorEnd(text, Events::holdScriptFunction(function));
        },
        PUBLIC);
    // Second names for the properties bound above: writing attachIndex also changes objectIndex.
    // Here the index is INTERNAL, while objectIndex is PUBLIC.
    index("attachIndex", INTERNAL);
    label("attachLabel");
    rotation("rotationVectorLabel");
    attachment("attachLandmarkLabel");
    binder.addExternalMethod(
        "setModelAsset", [](Self& s, std::shared_ptr<Primitives::BinAsset> asset) { s.setModelBinAsset(asset); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
