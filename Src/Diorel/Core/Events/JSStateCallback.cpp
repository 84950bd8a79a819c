/*
 * Carries calls of a script or native callback, and the release of this object's hold on it, to
 * the scene's event manager as queued callables. The constructor keeps a weak reference to the
 * manager, and each later step locks it first, so nothing is queued once the manager has gone.
 */
#include "Src/Diorel/Core/Events/JSStateCallback.h"

#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"

#include <duktape.h>
#include <variant>

namespace BV::Diorel::Events {

JSStateCallbackBase::JSStateCallbackBase(std::shared_ptr<EventCallback> callback, Scene* scene)
    : callback_(std::move(callback)), scene_(scene) {
    // A null scene, or a scene without a manager, leaves manager_ empty, and later calls are then
    // dropped without an error.
    if (auto* manager = scene ? servicesOf(scene)->getEventManager() : nullptr)
        manager_ = manager->weak_from_this();
}

JSStateCallbackBase::~JSStateCallbackBase() {
    if (!callback_)
        return;
    // Without a manager the scene and its engine are gone or going; a script reference
    // whose heap has gone frees nothing.
    if (auto manager = manager_.lock())
        manager->addCallback([callback = std::move(callback_)]() mutable { callback.reset(); });
}

void JSStateCallbackBase::addCallback(Common::MoveOnlyCallable<void()> callable) const {
    if (auto manager = manager_.lock())
        manager->addCallback(std::move(callable));
}

void JSStateCallbackBase::callWithoutArguments() const {
    // The lambda holds its own share of the callback and not this object, so the queued call still
    // works if this object is destroyed before the queue runs.
    addCallback([callback = callback_]() {
        if (!callback)
            return;
        if (auto* native = std::get_if<EventCallback::Native>(&callback->target)) {
            (*native)(std::weak_ptr<IEventParameters>());
            return;
        }
        const auto* function = std::get_if<std::shared_ptr<JsRef>>(&callback->target);
        if (!function || !*function || !(*function)->isLive())
            return;
        duk_context* ctx = (*function)->context();
        (*function)->push();
        if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS)
            JSErrorHandler::logAndThrowError(ctx);
        duk_pop(ctx);
    });
}

}  // namespace BV::Diorel::Events
