#include "Src/Diorel/Events/JSStateCallback.h"

#include "Src/Diorel/Events/EventManager.h"
#include "Src/Diorel/Events/SceneEvent.h"
#include "Src/Diorel/Scene.h"

namespace BV::Diorel::Events {

JSStateCallbackBase::JSStateCallbackBase(std::shared_ptr<EventCallback> callback, Scene* scene)
    : callback_(std::move(callback)), scene_(scene) {
    if (auto* manager = scene ? scene->getEventManager() : nullptr)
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

}  // namespace BV::Diorel::Events
