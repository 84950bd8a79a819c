#include "Src/Diorel/Components/Tracking/ObjectTracking.h"

#include <duktape.h>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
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
constexpr Serialization::Key MODEL_ASSET("modelAsset");
constexpr Serialization::Key ATTACH_OBJECT_INDEX("attachObjectIndex");
constexpr Serialization::Key ATTACH_OBJECT_LABEL("attachObjectLabel");
constexpr Serialization::Key ATTACH_OBJECT_LANDMARK_LABEL("attachObjectLandmarkLabel");
constexpr Serialization::Key ROTATION_VECTOR_LABEL("rotationVectorLabel");
}  // namespace Keys

using ::BV::Tracking::ObjectTracking::TrackerData;
using Record = TrackedObject2D::Record;

// The index-th of the model's objects with exactly this label.
std::shared_ptr<Record> filteredObject(const TrackerData& data,
                                       const ::BV::Tracking::ObjectTracking::TrackerParams& params,
                                       const std::string& label, std::int32_t index) {
    const auto found = data.trackers.find(params);
    if (found == data.trackers.end() || index < 0)
        return nullptr;
    std::int32_t seen = 0;
    for (const auto& object : found->second)
        if (object && object->label == label && seen++ == index)
            return object;
    return nullptr;
}

void queue(const ObjectTracking::Callback& callback) {
    if (callback)
        callback->callWithoutArguments();
}

void queueWithLabel(const std::vector<ObjectTracking::Callback>& callbacks, const std::string& label) {
    for (const auto& callback : callbacks) {
        if (!callback)
            continue;
        try {
            Events::postToScript(callback, [label](duk_context* ctx) {
                duk_push_lstring(ctx, label.data(), label.size());
                return 1;
            });
        } catch (const std::bad_weak_ptr&) {
            BV_LOG_WARNING("ObjectTracking: the script of an event callback is gone\n");
        }
    }
}

}  // namespace

ObjectTracking::ObjectTracking() : trackedObject_(std::make_shared<TrackedObject2D>()) {}
ObjectTracking::ObjectTracking(const BV::uid& id)
    : Component(id), trackedObject_(std::make_shared<TrackedObject2D>()) {}
ObjectTracking::~ObjectTracking() = default;

bool ObjectTracking::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

void ObjectTracking::onAwake() {
    registerForTracking(getScene());
    foundState_ = FoundState::Unset;
}

void ObjectTracking::onEnabled() { foundState_ = FoundState::Unset; }

void ObjectTracking::setObject(const std::shared_ptr<TrackedObject2D>&) {
    throw Exception("This is readonly property");
}

void ObjectTracking::setObjectIndex(std::int32_t index) {
    if (index >= 0 && index <= ObjectTrackingConstants::MAX_OBJECT_INDEX)
        objectIndex_ = index;
    trackerParams_.maxNumberOfObjectsToTrack = objectIndex_ + 1;
}

void ObjectTracking::setObjectLabel(const std::string& label) {
    if (!label.empty())
        objectLabel_ = label;
}

void ObjectTracking::setObjectAttachmentPointLabel(const std::string& label) {
    if (!label.empty())
        attachmentPointLabel_ = label;
}

void ObjectTracking::setObjectRotationLabel(const std::string& label) {
    if (!label.empty())
        rotationLabel_ = label;
}

void ObjectTracking::setModel(const std::shared_ptr<Primitives::ObjectTrackingAsset>& model) {
    model_ = model;
    updateTrackerParams();
}

void ObjectTracking::setModelBinAsset(const std::shared_ptr<Primitives::BinAsset>& asset) {
    setModel(asset ? std::make_shared<Primitives::ObjectTrackingAsset>(getScene(), BV::uid(), asset->getProvider())
                   : nullptr);
}

void ObjectTracking::updateTrackerParams() {
    const std::shared_ptr<Primitives::BinFile> file = model_ ? model_->acquire() : nullptr;
    trackerParams_.modelPath = file ? file->getFileName() : std::string();
    trackerParams_.modelKey = file ? file->getRelativeFileName() : std::string();
}

bool ObjectTracking::isTracking() const { return trackedObject_ && trackedObject_->isTracking(); }

void ObjectTracking::updateTrackingParameters(TrackingParameters& parameters) {
    updateTrackerParams();
    if (!trackerParams_.modelPath.empty())
        parameters.upsertObjectTrackerParams(trackerParams_);
    if (depthEstimationEnabled_)
        parameters.setStereoImageRequired(true);
}

void ObjectTracking::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    if (!trackedObject_)
        throw Exception("TrackingObject does not exist, component is broken");
    bool tracking = false;
    if (frame) {
        // Tracking data without object-tracker results holds no object: lost.
        const TrackerData* data = frame->getObjectTrackingData();
        std::shared_ptr<Record> object =
            data ? filteredObject(*data, trackerParams_, objectLabel_, objectIndex_) : nullptr;
        if (object && attachmentPointLabel_ != ObjectTrackingConstants::CENTER && !attachmentPointLabel_.empty() &&
            !object->landmarks.count(attachmentPointLabel_))
            object = nullptr;
        if (object && object->id != trackedObject_->getId()) {
            trackedObject_->setId(object->id);
            trackedObject_->setLabel(object->label);
        }
        trackedObject_->updateTrackingSystemObject(object);
        const FoundState previous = foundState_;
        foundState_ = object ? FoundState::Found : FoundState::Lost;
        if (foundState_ != previous) {
            if (foundState_ == FoundState::Found)
                queue(onObjectFound_);
            else if (previous != FoundState::Unset)
                queue(onObjectLost_);
        }
        runDescriptorEvents();
        tracking = trackedObject_->isTracking();
    }
    if (SceneObject* owner = getOwner())
        owner->setSystemEnabled(tracking || !autoEnableWhenTracking_);
}

void ObjectTracking::runDescriptorEvents() {
    const auto& events = trackedObject_->getEvents();
    for (const auto& [label, callbacks] : endCallbacks_)
        if (activeEventLabels_.count(label) && !events.count(label))
            queueWithLabel(callbacks, label);
    std::unordered_set<std::string> active;
    for (const auto& [label, event] : events) {
        if (event.isActive) {
            active.insert(label);
            if (!activeEventLabels_.count(label))
                if (const auto found = startCallbacks_.find(label); found != startCallbacks_.end())
                    queueWithLabel(found->second, label);
        }
        if (event.justFinished)
            if (const auto found = endCallbacks_.find(label); found != endCallbacks_.end())
                queueWithLabel(found->second, label);
    }
    activeEventLabels_ = std::move(active);
}

bool ObjectTracking::isValidDescriptor(const std::string& label) const {
    if (!model_)
        return false;
    const auto& labels = model_->getEventLabels();
    if (std::find(labels.begin(), labels.end(), label) == labels.end())
        return false;
    const Scene* scene = getScene();
    const bool everyLens = scene && servicesOf(scene)->getLensContext() &&
                           servicesOf(scene)->getLensContext()->visibility == Infrastructure::VisibilityLevel::PUBLIC;
    return !(everyLens && label == "ok");
}

void ObjectTracking::registerDescriptorStart(const std::string& label, const Callback& callback) {
    if (!isValidDescriptor(label))
        throw Exception("Trying to register event start callback for unknown event label: " + label);
    startCallbacks_[label].push_back(callback);
}

void ObjectTracking::registerDescriptorEnd(const std::string& label, const Callback& callback) {
    if (!isValidDescriptor(label))
        throw Exception("Trying to register event end callback for unknown event label: " + label);
    endCallbacks_[label].push_back(callback);
}

void ObjectTracking::onUpdate() {
    const std::shared_ptr<Record>& record = trackedObject_ ? trackedObject_->getTrackingSystemObject() : nullptr;
    if (!record)
        return;
    glm::vec2 point;
    if (attachmentPointLabel_ == ObjectTrackingConstants::CENTER) {
        point = record->center;
    } else if (const auto found = record->landmarks.find(attachmentPointLabel_); found != record->landmarks.end()) {
        point = found->second;
    } else {
        return;
    }
    SceneObject* owner = getOwner();
    auto* screen =
        owner ? dynamic_cast<ScreenTransform*>(owner->getComponent(ScreenTransform::typeNameString).get()) : nullptr;
    if (!screen)
        return;
    screen->setRawMode(true);
    const float x = 2.0f * point.x - 1.0f;
    const float y = 1.0f - 2.0f * point.y;
    const glm::vec2 half = record->size;
    screen->setAnchor(glm::vec4(x - half.x, y - half.y, x + half.x, y + half.y));
    screen->setSpriteAnchor(glm::vec4(0.0f));
    if (const auto direction = record->directions.find(rotationLabel_); direction != record->directions.end()) {
        const float angle = std::atan2(-direction->second.x, -direction->second.y);
        screen->setRotation(glm::quat(std::cos(angle / 2.0f), 0.0f, 0.0f, std::sin(angle / 2.0f)));
    }
}

void ObjectTracking::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    context->readGenericReference(
        Keys::MODEL_ASSET,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto component = std::dynamic_pointer_cast<ObjectTracking>(self.lock()))
                component->setModel(std::dynamic_pointer_cast<Primitives::ObjectTrackingAsset>(object));
        },
        Primitives::ObjectTrackingAsset::typeNameString);
    setObjectIndex(context->readInt32(Keys::ATTACH_OBJECT_INDEX));
    objectLabel_ = context->readString(Keys::ATTACH_OBJECT_LABEL);
    attachmentPointLabel_ = context->readString(Keys::ATTACH_OBJECT_LANDMARK_LABEL);
    rotationLabel_ = context->readString(Keys::ROTATION_VECTOR_LABEL);
}

void ObjectTracking::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    context->writeReferenceGeneric(
        Keys::MODEL_ASSET,
        std::shared_ptr<Serialization::SerializableWithUID>(model_ ? model_->shared_from_this() : nullptr),
        std::string(Primitives::ObjectTrackingAsset::typeNameString));
    context->writeInt32(Keys::ATTACH_OBJECT_INDEX, objectIndex_);
    context->writeString(Keys::ATTACH_OBJECT_LABEL, objectLabel_);
    context->writeString(Keys::ATTACH_OBJECT_LANDMARK_LABEL, attachmentPointLabel_);
    context->writeString(Keys::ROTATION_VECTOR_LABEL, rotationLabel_);
}

Component* ObjectTracking::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new ObjectTracking(copyUid(context));
    registerCopy(target, clone);
    clone->setModel(model_);
    clone->setObjectIndex(objectIndex_);
    clone->objectLabel_ = objectLabel_;
    clone->attachmentPointLabel_ = attachmentPointLabel_;
    clone->rotationLabel_ = rotationLabel_;
    clone->trackedObject_ = std::make_shared<TrackedObject2D>(*trackedObject_);
    return clone;
}

void ObjectTracking::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::PUBLIC;
    using Self = ObjectTracking;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<Self, Component>("ObjectTracking", PUBLIC);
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
    binder.addProperty(
        "trackedObject", [](Self& s) { return s.getObject(); },
        [](Self& s, std::shared_ptr<TrackedObject2D> object) { s.setObject(object); }, INTERNAL);
    binder.addProperty(
        "model", [](Self& s) { return s.getModel(); },
        [](Self& s, std::shared_ptr<Primitives::ObjectTrackingAsset> model) { s.setModel(model); }, INTERNAL);
    binder.addProperty(
        "autoEnableWhenTracking", [](Self& s) { return s.getAutoEnableWhenTracking(); },
        [](Self& s, bool value) { s.setAutoEnableWhenTracking(value); }, PUBLIC);
    binder.addProperty(
        "onObjectFound", [](Self& s) { return Events::scriptFunctionOf(s.getOnObjectFoundCallback()); },
        [](Self& s, Function function) { s.setOnObjectFoundCallback(Events::holdScriptFunction(function)); }, PUBLIC);
    binder.addProperty(
        "onObjectLost", [](Self& s) { return Events::scriptFunctionOf(s.getOnObjectLostCallback()); },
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
