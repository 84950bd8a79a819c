#pragma once
// The bridge through which asynchronous engine services hand results back to scripts:
// a completion queued from any thread runs on the scene's thread at the end of a frame,
// or is dropped once the scene's event manager is gone.

#include <memory>
#include <utility>

#include "Src/Common/Base/Callable.h"

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Events {

class EventManager;
struct EventCallback;

class JSStateCallbackBase {
public:
    JSStateCallbackBase(std::shared_ptr<EventCallback> callback, Scene* scene);
    // The script function is released on the scene's thread (or not at all once the
    // scene is gone): a service may drop its callback on a worker thread.
    virtual ~JSStateCallbackBase();
    JSStateCallbackBase(const JSStateCallbackBase&) = delete;
    JSStateCallbackBase& operator=(const JSStateCallbackBase&) = delete;

    // Any thread.
    void addCallback(Common::MoveOnlyCallable<void()> callable) const;
    // Any thread: queues a call of the callback without arguments (a native callback gets
    // an empty event).
    void callWithoutArguments() const;
    const std::shared_ptr<EventCallback>& getCallback() const { return callback_; }
    Scene* getScene() const { return scene_; }

private:
    std::shared_ptr<EventCallback> callback_;
    std::weak_ptr<EventManager> manager_;
    Scene* scene_;
};

}  // namespace BV::Diorel::Events
