/*
 * Turns per-frame marker matches into transform changes and single found or lost events. Two paths
 * work separately: onTrackingDataUpdated takes the frame passed to it, refreshes the tracking
 * flags, calls the script callbacks on a change and switches the owner's system-enabled state,
 * while onUpdate fetches the scene's current frame and moves the transform. Both ask the marker
 * asset for the instance at markerIndex_, so without a marker the first counts as lost and the
 * second does nothing. foundState_ remembers the last outcome between tracking updates; onAwake
 * and onEnabled reset it to Unset, which makes the next match count as new.
 */
#include "Src/Diorel/Components/Tracking/MarkerTrackingComponent.h"

#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

#include <optional>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key MARKER("marker");
constexpr Serialization::Key INDEX("index");
constexpr Serialization::Key AUTO_ENABLED("autoEnabled");
constexpr Serialization::Key INVERT_TRANSFORM("invertTransform");
}  // namespace Keys

// An unset callback reads as null in scripts.
std::optional<std::shared_ptr<JsRef>> storedFunction(const MarkerTrackingComponent::Callback& callback) {
    auto function = Events::scriptFunctionOf(callback);
    if (!function)
        return std::nullopt;
    return function;
}

// An unset callback is skipped, so callers may pass the stored members without checking them.
void queue(const MarkerTrackingComponent::Callback& callback) {
    if (callback)
        callback->callWithoutArguments();
}
}  // namespace

MarkerTrackingComponent::MarkerTrackingComponent() = default;
MarkerTrackingComponent::MarkerTrackingComponent(const BV::uid& id) : Component(id) {}
MarkerTrackingComponent::~MarkerTrackingComponent() = default;

bool MarkerTrackingComponent::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

void MarkerTrackingComponent::onAwake() {
    init(getScene());
    // Unset differs from Lost: a first update without the marker then passes silently instead of
    // reporting a loss that had no find before it.
    foundState_ = FoundState::Unset;
}

// Re-enabling reports the marker as found afresh.
void MarkerTrackingComponent::onEnabled() { foundState_ = FoundState::Unset; }

uint32_t MarkerTrackingComponent::getTrackingRequirement() const {
    return marker_ ? marker_->getTrackingRequirement() : 0;
}

void MarkerTrackingComponent::updateTrackingParameters(TrackingParameters& parameters) const {
    if (marker_)
        marker_->updateTrackingParameters(parameters);
}

// Looks the system up on every call rather than caching it. The result is null without a scene,
// without a tracking system or while that system has no data, so callers must test it.
const Infrastructure::ITrackingFrame* MarkerTrackingComponent::getTrackingData() const {
    const Scene* scene = getScene();
    const Infrastructure::TrackingSystem* system =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    return system ? system->getTrackingData() : nullptr;
}

// Runs for frames with and without a match. A missing marker gives an empty instance, which clears
// both flags and, with auto-enable on, also system-disables the owner.
void MarkerTrackingComponent::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    const std::optional<Infrastructure::MarkerInstance> instance =
        marker_ ? marker_->getMatchingInstance(frame, markerIndex_) : std::nullopt;
    isTracking_ = instance.has_value();
    // Narrower than isTracking_: an instance can be matched while its own markerTracked flag is
    // false, so this can be false when isTracking_ is true.
    isMarkerTracking_ = instance && instance->markerTracked;

    // The old state is kept so that callbacks fire on a change, not on every frame. For example,
    // results no, yes, yes, no after a reset move the state Unset, Lost, Found, Found, Lost: the
    // first step is silent, the second calls onMarkerFound_, the third changes nothing and the
    // last calls onMarkerLost_.
    const FoundState previous = foundState_;
    foundState_ = isTracking_ ? FoundState::Found : FoundState::Lost;
    if (foundState_ != previous) {
        if (foundState_ == FoundState::Found)
            queue(onMarkerFound_);
        else if (previous != FoundState::Unset)
            queue(onMarkerLost_);
    }
    // Tracking updates follow the user-enabled state, so a hidden object comes back as
    // soon as its marker is found again.
    if (SceneObject* owner = getOwner())
        owner->setSystemEnabled(isTracking_ || !autoEnableWhenTracking_);
}

// Without a frame or a matching instance the transform is left alone, so the object stays at its
// last pose instead of jumping to the origin.
void MarkerTrackingComponent::onUpdate() {
    if (!marker_)
        return;
    const Infrastructure::ITrackingFrame* frame = getTrackingData();
    if (!frame)
        return;
    const std::optional<Infrastructure::MarkerInstance> instance = marker_->getMatchingInstance(frame, markerIndex_);
    if (!instance)
        return;
    // Inverting turns the marker's pose relative to the camera into the camera's pose relative to
    // the marker, which suits an object that should move as the camera does. The matrix replaces
    // the whole local transform, so local changes made elsewhere are overwritten while the marker
    // is matched.
    if (Transform* transform = getTransform())
        transform->setLocalTransform(invertTransform_ ? glm::inverse(instance->modelViewMatrix)
                                                      : instance->modelViewMatrix);
}

void MarkerTrackingComponent::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    if (context->hasValue(Keys::MARKER)) {
        // The callback holds a weak pointer so that a pending reference neither keeps this
        // component alive nor touches it after it has been destroyed.
        std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
        context->readGenericReference(
            Keys::MARKER,
            [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
                // An object that is not a marker asset casts to null, which leaves the component
                // without a marker instead of raising an error.
                if (auto component = std::dynamic_pointer_cast<MarkerTrackingComponent>(self.lock()))
                    component->setMarker(std::dynamic_pointer_cast<Primitives::MarkerAsset>(object));
            },
            Primitives::MarkerAsset::typeNameString);
    } else {
        // Clears a marker set earlier, so reading into a used component does not keep the old one.
        marker_ = nullptr;
    }
    // A missing index falls back to 0, whereas the two flags below keep the values they have,
    // which are true and false on a new component.
    markerIndex_ = context->readInt32(Keys::INDEX, 0);
    autoEnableWhenTracking_ = context->readBool(Keys::AUTO_ENABLED, autoEnableWhenTracking_);
    invertTransform_ = context->readBool(Keys::INVERT_TRANSFORM, invertTransform_);
}

void MarkerTrackingComponent::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    // The reference is written even without a marker, as null, so the key is not left out.
    context->writeReferenceGeneric(
        Keys::MARKER,
        std::shared_ptr<Serialization::SerializableWithUID>(marker_ ? marker_->shared_from_this() : nullptr),
        std::string(Primitives::MarkerAsset::typeNameString));
    context->writeInt32(Keys::INDEX, markerIndex_);
    context->writeBool(Keys::AUTO_ENABLED, autoEnableWhenTracking_);
    context->writeBool(Keys::INVERT_TRANSFORM, invertTransform_);
}

// Copies the settings but not the script callbacks, tracking flags or found state: the clone
// starts Unset and its scripts must attach their own functions.
Component* MarkerTrackingComponent::copy(SceneObject* target,
                                         Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new MarkerTrackingComponent(copyUid(context));
    registerCopy(target, clone);
    // With a context the clone's field is handed over to be filled, so a copy that also duplicates
    // the marker can point to the duplicate; otherwise both components share one marker asset.
    if (context && marker_)
        context->copyReference(marker_, clone->marker_);
    else
        clone->marker_ = marker_;
    clone->markerIndex_ = markerIndex_;
    clone->autoEnableWhenTracking_ = autoEnableWhenTracking_;
    clone->invertTransform_ = invertTransform_;
    return clone;
}

void MarkerTrackingComponent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::PUBLIC;
    using Self = MarkerTrackingComponent;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<Self, Component>("MarkerTrackingComponent", PUBLIC);
    binder.addProperty(
        "marker", [](Self& s) { return s.getMarker(); },
        [](Self& s, std::shared_ptr<Primitives::MarkerAsset> marker) { s.setMarker(marker); }, PUBLIC);
    binder.addProperty(
        "markerIndex", [](Self& s) { return s.getMarkerIndex(); },
        [](Self& s, std::int32_t index) { s.setMarkerIndex(index); }, INTERNAL);
    binder.addProperty(
        "autoEnableWhenTracking", [](Self& s) { return s.getAutoEnableWhenTracking(); },
        [](Self& s, bool value) { s.setAutoEnableWhenTracking(value); }, PUBLIC);
    // Both callback properties convert in each direction: holdScriptFunction wraps the script's
    // function for storage, and storedFunction unwraps it on reading.
    binder.addProperty(
        "onMarkerFound", [](Self& s) { return storedFunction(s.getOnMarkerFoundCallback()); },
        [](Self& s, Function function) { s.setOnMarkerFoundCallback(Events::holdScriptFunction(function)); }, PUBLIC);
    binder.addProperty(
        "onMarkerLost", [](Self& s) { return storedFunction(s.getOnMarkerLostCallback()); },
        [](Self& s, Function function) { s.setOnMarkerLostCallback(Events::holdScriptFunction(function)); }, PUBLIC);
    binder.addExternalMethod(
        "isTracking", [](Self& s) { return s.isTracking(); }, PUBLIC);
    binder.addExternalMethod(
        "isMarkerTracking", [](Self& s) { return s.isMarkerTracking(); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
