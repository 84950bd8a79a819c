/*
 * Drives a component through its life: initComponent() attaches it to an owner, then come awake(),
 * start(), the updates and finally destroy(). Flags guard the order, and calls out of turn throw
 * or return early. The component's own enabled flag and the one passed down from its owner are
 * stored apart, and the scene's lifecycle strategy hears of a change when the effective state
 * flips. Script entry points check the state first and then use the ordinary methods.
 */
#include "Src/Diorel/Core/Component.h"

#include <charconv>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/SceneLifecycleStrategy.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel {

namespace {
namespace Keys {
constexpr Serialization::Key UID("uid");
constexpr Serialization::Key TYPE("type");
constexpr Serialization::Key NAME("name");
constexpr Serialization::Key IS_ENABLED("isenabled");
constexpr Serialization::Key IS_INTERNAL("isInternal");
constexpr Serialization::Key UPDATE_PRIORITY("updatepriority");
constexpr Serialization::Key IN_SCENE_PRIORITY("inscenepriority");
}  // namespace Keys
}  // namespace

Component::Component() = default;
Component::Component(const BV::uid& id) : SerializableWithUID(id) {}

// Registration first, so the component leaves its lists before its record goes.
Component::~Component() {
    registration_.reset();
    sceneEntity_.reset();
}

bool Component::isOfType(std::string_view name) const {
    return name == "Component" || name == "ScriptObject" || name == "SerializableWithUID";
}

// The limit is exclusive: core version 76 gives false and 77 gives true. Without a scene or
// version checks the answer is false.
bool Component::shouldUseWeakPtr() const {
    auto* checks = scene_ ? scene_->getCoreVersionChecks() : nullptr;
    return checks && checks->coreVersion > 76;
}

std::string Component::toString() const {
    return std::string(getTypeName()) + (enabled_ ? " (Enabled)" : " (Disabled)");
}

// Works once per component and needs a non-null owner. The scene, transform and owner's enabled
// state are copied here, so later changes to that state must arrive through setOwnerEnabled().
void Component::initComponent(SceneObject* owner, Common::Detail::GuardPtr registration) {
    if (initialized_)
        throw Exception("SceneObject already initialized");
    initialized_ = true;
    owner_ = owner;
    scene_ = owner->getScene();
    transform_ = owner->getTransform().get();
    registration_ = std::move(registration);
    ownerEnabled_ = owner->isEnabledInHierarchy();
    if (scene_)
        inScenePriority_ = scene_->nextInScenePriority();
    sceneEntity_ = std::make_unique<Infrastructure::SceneEntity>();
}

void Component::awake() {
    if (!initialized_)
        throw Exception("Component not yet initialized");
    if (awake_)
        throw Exception("Component already awake");
    if (destroyed_)
        throw Exception("Component already destroyed");
    // Set before onAwake() runs, so a nested awake() call throws instead of running the hook
    // twice.
    awake_ = true;
    if (name_.empty() && scene_) {
        char digits[16];
        auto stop = std::to_chars(digits, digits + sizeof(digits), scene_->nextComponentNameNumber()).ptr;
        // to_chars writes no terminating zero, hence the explicit end pointer. The number 7 gives
        // "component_7"; a component that already has a name draws no number.
        name_ = "component_" + std::string(digits, stop);
    }
    phase_ = ComponentPhase::AWAKE;
    onAwake();
}

void Component::start() {
    if (!awake_)
        throw Exception("Component is not yet awake.");
    if (!initialized_)
        throw Exception("Component is not yet initialized.");
    // A disabled component leaves before started_ is set, so a later start() can still run
    // onStart(), which happens once.
    if (!isEffectivelyEnabled())
        return;
    phase_ = ComponentPhase::START;
    if (!started_) {
        started_ = true;
        onStart();
    }
}

void Component::timeStart() {
    onTimeStart();
    phase_ = ComponentPhase::AWAKE;
}

void Component::update() {
    // Returning here leaves phase_ at the last stage the component really entered.
    if (!isEffectivelyEnabled())
        return;
    phase_ = ComponentPhase::UPDATE;
    onUpdate();
}

void Component::lateUpdate() {
    if (!isEffectivelyEnabled())
        return;
    phase_ = ComponentPhase::LATE_UPDATE;
    onLateUpdate();
}

void Component::turnOn() {
    if (isEffectivelyEnabled())
        onTurnOn();
}

void Component::turnOff() {
    if (isEffectivelyEnabled())
        onTurnOff();
}

void Component::destroy() {
    if (destroyed_)
        return;
    disconnectAll();
    // Holds the component until this method ends, because dropping the registration could release
    // the last other reference. It requires that a shared pointer already owns the component.
    auto keepAlive = shared_from_this();
    // The hook runs while owner_ and the registration are still in place, so it can reach its
    // scene object.
    onDestroy();
    registration_.reset();
    if (sceneEntity_)
        sceneEntity_->clear();
    owner_ = nullptr;
    destroyed_ = true;
}

void Component::setInScenePriority(uint32_t priority) {
    if (priority == inScenePriority_)
        return;
    // The scene is told after the new value is stored, and not at all when the value is unchanged.
    inScenePriority_ = priority;
    if (scene_)
        scene_->componentOrderChanged();
}

void Component::setBaseUpdatePriority(int32_t priority) {
    if (priority == updatePriority_)
        return;
    updatePriority_ = priority;
    if (scene_)
        scene_->componentOrderChanged();
}

void Component::setEnabled(bool value) {
    if (value == enabled_)
        return;
    if (destroyed_) {
        enabled_ = value;
        return;
    }
    // Compares the effective state before and after. If something else keeps the component
    // disabled, flipping enabled_ leaves both results false and the strategy is not called.
    bool before = isEffectivelyEnabled();
    enabled_ = value;
    if (before != isEffectivelyEnabled())
        if (auto* strategy = lifecycleStrategy())
            strategy->componentEnabledChanged(this);
}

void Component::setOwnerEnabled(bool value) {
    if (value == ownerEnabled_)
        return;
    if (destroyed_) {
        ownerEnabled_ = value;
        return;
    }
    bool before = isEffectivelyEnabled();
    ownerEnabled_ = value;
    // Outside Fixed mode the new owner state is stored without telling the strategy.
    if (before != isEffectivelyEnabled() && scene_ && scene_->getLensLifecycleMode() == LensLifecycleMode::Fixed)
        if (auto* strategy = lifecycleStrategy())
            strategy->componentEnabledChanged(this);
}

// Picks the hook from the current state, so the flags must be updated before this is called.
void Component::onEnabledChanged() {
    if (isEffectivelyEnabled())
        onEnabled();
    else
        onDisabled();
}

// Asks the owner directly instead of using the stored ownerEnabled_. The null test has to come
// before the owner calls, as destroy() and detachFromDeletedOwner() clear owner_.
bool Component::isUserEnabledInHierarchy() const {
    return !destroyed_ && enabled_ && owner_ && owner_->isUserEnabled() && owner_->isParentEnabled();
}

Infrastructure::SceneLifecycleStrategy* Component::lifecycleStrategy() const {
    return scene_ ? scene_->getLifecycleStrategy() : nullptr;
}

std::shared_ptr<SceneObject> Component::getSceneObjectRef() const {
    if (!owner_)
        throw std::bad_weak_ptr();
    return std::static_pointer_cast<SceneObject>(owner_->shared_from_this());
}

void Component::throwInvalidState() const {
    if (!initialized_)
        throw Exception("component is not yet initialized");
    // Tested before the owner because destroy() also clears owner_; the last message is left for a
    // component whose owner was deleted.
    if (destroyed_)
        throw Exception("component destroyed");
    if (!owner_)
        throw Exception("attach to sceneObject first");
}

std::shared_ptr<SceneObject> Component::getSceneObjectRefScript() const {
    throwInvalidState();
    return getSceneObjectRef();
}

std::weak_ptr<Transform> Component::getTransformRefScript() const {
    throwInvalidState();
    return owner_->getTransformRefScript();
}

bool Component::isEnabledScript() const {
    throwInvalidState();
    return enabled_;
}

void Component::setEnabledScript(bool value) {
    throwInvalidState();
    setEnabled(value);
}

void Component::write(Serialization::ISerializationContext* context) {
    context->writeUid(Keys::UID, getUid());
    context->writeString(Keys::TYPE, getTypeName());
    context->writeString(Keys::NAME, name_);
    // A destroyed component is saved as disabled, whatever its flag holds.
    context->writeBool(Keys::IS_ENABLED, !destroyed_ && enabled_);
    context->writeBool(Keys::IS_INTERNAL, isInternal_);
    context->writeInt32(Keys::UPDATE_PRIORITY, updatePriority_);
    if (scene_ && scene_->getLensLifecycleMode() != LensLifecycleMode::Legacy)
        context->writeUInt32(Keys::IN_SCENE_PRIORITY, inScenePriority_);
}

void Component::read(Serialization::IDeserializationContext* context) {
    // Loading must come before awake(), which gives a generated name to a component whose loaded
    // name is empty.
    if (awake_)
        throw Exception("Component already awake");
    name_ = context->readString(Keys::NAME, std::string());
    // Sets the flag directly, so loading does not notify the lifecycle strategy.
    enabled_ = context->readBool(Keys::IS_ENABLED, true);
    isInternal_ = context->readBool(Keys::IS_INTERNAL, false);
    updatePriority_ = context->readInt32(Keys::UPDATE_PRIORITY, updatePriority_);
    // The current value is passed as the fallback because write() leaves this key out in Legacy
    // mode or without a scene.
    inScenePriority_ = context->readUInt32(Keys::IN_SCENE_PRIORITY, inScenePriority_);
    if (scene_)
        scene_->componentOrderChanged();
}

void Component::registerCopy(SceneObject* newOwner, Component* copy) const {
    copy->setName(getName());
    // A copy not yet initialised has no scene, so this call and the next store their values
    // without reaching a strategy.
    copy->setEnabled(isEnabled());
    copy->setOwnerEnabled(isOwnerEnabled());
    registerClonedComponent(newOwner, copy);
}

// Takes ownership of the raw pointer, so the caller must not delete the clone or have it in
// another shared pointer. If the new owner keeps no reference, the clone dies on return.
void Component::registerClonedComponent(SceneObject* newOwner, Component* clone) {
    // When its control block cannot be made, the shared pointer deletes the clone itself.
    std::shared_ptr<Component> owned(clone);
    newOwner->initComponent(owned);
}

// Unlike destroy(), this runs no hook and leaves destroyed_ unset; it drops the registration and
// the pointers into the deleted owner.
void Component::detachFromDeletedOwner() {
    registration_.reset();
    owner_ = nullptr;
    transform_ = nullptr;
}

}  // namespace BV::Diorel
