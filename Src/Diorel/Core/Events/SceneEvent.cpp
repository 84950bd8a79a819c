/*
 * Implements the life of a scene event: entry in and removal from the scene's event manager, the
 * guarded update, and the call of the bound callback. update() runs the subclass's doUpdate(),
 * which for component events stores the frame time and then fires through invokeCallback(). That
 * passes a weak reference to the event to a script function or a native callable. An event must be
 * owned by a shared_ptr before it is registered or fired, since both use shared_from_this().
 */
#include "Src/Diorel/Core/Events/SceneEvent.h"

#include <duktape.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/ExceptionContext.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Time.h"

namespace BV::Diorel::Events {

namespace {
// Throws for a null scene as well as for a scene without a manager, so callers use the result
// unchecked.
EventManager* managerOf(Scene* scene) {
    EventManager* manager = scene ? servicesOf(scene)->getEventManager() : nullptr;
    if (!manager)
        throw Exception("EventManager is null");
    return manager;
}

// Calls the script function with the event (held weakly) as its one argument.
void callScript(const JsRef& function, const std::weak_ptr<IEventParameters>& event) {
    duk_context* ctx = function.context();
    if (!function.isLive())
        return;
    function.push();
    dukglue::detail::Pusher<std::weak_ptr<IEventParameters>>::push(ctx, event);
    auto* interrupt = dukglue::ExceptionContext::of(ctx);
    if (duk_pcall(ctx, 1) != DUK_EXEC_SUCCESS) {
        // A native exception raised inside the call wins over the script error it became.
        if (interrupt && interrupt->pendingException) {
            // The exception is copied out before clearPending() drops it, and the error value is
            // popped before the rethrow so that the script stack is left balanced.
            std::exception_ptr pending = interrupt->pendingException;
            interrupt->clearPending();
            duk_pop(ctx);
            std::rethrow_exception(pending);
        }
        JSErrorHandler::logAndThrowError(ctx);
    }
    // A script can catch the error that a native exception became and still return normally.
    // Clearing here keeps that old exception from being rethrown by a later call that fails for
    // another reason.
    if (interrupt)
        interrupt->clearPending();
    duk_pop(ctx);
}
}  // namespace

SceneEvent::SceneEvent(Scene* scene, const BV::uid& id, uint8_t mask, int32_t priority)
    : IEventParameters(id), priority_(priority), scene_(scene), specialTypeMask_(mask) {}

void SceneEvent::registerInManager() {
    if (registered_)
        return;
    registered_ = true;
    EventManager* manager = managerOf(scene_);
    auto self = std::static_pointer_cast<SceneEvent>(shared_from_this());
    manager->addEvent(self);
}

void SceneEvent::unRegister() {
    EventManager* manager = managerOf(scene_);
    if (registered_)
        manager->removeEvent(getUid());
    registered_ = false;
}

void SceneEvent::update() {
    // The flag is true exactly while doUpdate() runs; the catch block resets it so that a throwing
    // callback does not leave the event marked as updating.
    updating_ = true;
    try {
        doUpdate();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void SceneEvent::invokeCallback() {
    if (!callback_ || !enabled_)
        return;
    // The callback may rebind or drop this event while it runs.
    std::shared_ptr<EventCallback> callback = callback_;
    std::weak_ptr<IEventParameters> self = std::static_pointer_cast<IEventParameters>(shared_from_this());
    // The case numbers follow the order of the alternatives in EventCallback::target: 0 is empty,
    // 1 a script function, 2 a native callable. Reordering the variant means changing them here
    // too. An event with no callback object returns quietly above, while a callback object with an
    // empty target throws.
    switch (callback->target.index()) {
        case 1: {
            const auto& function = std::get<1>(callback->target);
            if (function)
                callScript(*function, self);
            return;
        }
        case 2: std::get<2>(callback->target)(self); return;
        case 0: throw Exception("Invalid callback type");
        default: throw Exception("Bad variant visited");
    }
}

// Cuts everything up to and including the prefix: "SceneEvent.ComponentEnabledEvent" has it at 0,
// so the text from 0 + 11 on remains, "ComponentEnabledEvent". A name without the prefix is
// returned whole.
std::string SceneEvent::getTypeNameWithoutPrefix() const {
    std::string name(getTypeName());
    auto at = name.find(EventNamePrefix);
    return at == std::string::npos ? name : name.substr(at + EventNamePrefix.size());
}

Scene* SceneEvent::copyScene(Serialization::ReferenceSerializationContext* context) const {
    return context ? context->getScene() : scene_;
}

// Throws when there is no component or it has no owner. The scene object is kept weakly, so an
// event does not prolong its life and getSceneObject() gives null once it has gone.
void SceneObjectEvent::init(Component* component) {
    SceneObject* owner = component ? component->getOwner() : nullptr;
    if (!owner)
        throw std::bad_weak_ptr();
    sceneObject_ = std::static_pointer_cast<SceneObject>(owner->shared_from_this());
}

void ComponentEvent::doUpdate() {
    Time* clock = getScene() ? servicesOf(getScene())->getTime() : nullptr;
    // Set before the callback fires, so a script that reads getDeltaTime() inside it sees this
    // update's value; it is 0 without a scene or clock.
    deltaTime_ = clock ? clock->delta() : 0.0f;
    invokeCallback();
}

// The caller receives a raw pointer and must take ownership of it. The priority is set separately
// because the constructor of component events starts it at 0.
SceneEvent* ComponentEnabledEvent::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new ComponentEnabledEvent(copyScene(context), BV::uid());
    copy->setPriority(getPriority());
    return copy;
}

SceneEvent* ComponentDisabledEvent::copy(SceneObject*, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new ComponentDisabledEvent(copyScene(context), BV::uid());
    copy->setPriority(getPriority());
    return copy;
}

void SceneEvent::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<IEventParameters, ScriptObject>("IEventParameters", PUBLIC);
    binder.endClass();
    binder.beginClass<SceneEvent, IEventParameters>("SceneEvent", PUBLIC);
    binder.addExternalMethod(
        "getTrackingRequirement", [](SceneEvent& e) { return e.getTrackingRequirement(); }, RESTRICTED);
    binder.addExternalMethod(
        "bind",
        [](SceneEvent& e, std::shared_ptr<Scripting::ScriptCallback> function) {
            // Each bind makes a new callback object and does not alter the old one, so a script
            // that rebinds the event from inside its own callback leaves the running call
            // untouched.
            auto callback = std::make_shared<EventCallback>();
            callback->target = function->function;
            e.bind(std::move(callback));
        },
        PUBLIC);
    binder.addProperty(
        "enabled", [](SceneEvent& e) { return e.isEnabled(); }, [](SceneEvent& e, bool v) { e.setEnabled(v); }, PUBLIC);
    binder.addExternalMethod(
        "getTypeName", [](SceneEvent& e) { return e.getTypeNameWithoutPrefix(); }, PUBLIC);
    binder.endClass();
}

void SceneObjectEvent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<SceneObjectEvent, SceneEvent>("SceneObjectEvent", PUBLIC);
    binder.addExternalMethod(
        "getSceneObject", [](SceneObjectEvent& e) { return e.getSceneObject(); }, PUBLIC);
    binder.endClass();
}

// The delta time is bound once on the base; the enabled and disabled events add no members of
// their own and reach it by inheritance.
void ComponentEvent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<ComponentEvent, SceneEvent>("ComponentEvent", INTERNAL);
    binder.addExternalMethod(
        "getDeltaTime", [](ComponentEvent& e) { return e.getDeltaTime(); }, INTERNAL);
    binder.endClass();
    binder.beginClass<ComponentEnabledEvent, ComponentEvent>("ComponentEnabledEvent", INTERNAL);
    binder.endClass();
    binder.beginClass<ComponentDisabledEvent, ComponentEvent>("ComponentDisabledEvent", INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Events
