/*
 * Keeps a scene's events in a map by uid and carries completions from other threads to the scene's
 * thread. Creating an event only builds it through the shared factory; addEvent must follow before
 * broadcasts and tracking queries reach it. Once a frame, update lets the script engine run first
 * and then drains the queue in batches. The mutex guards the queue alone, so the event map has to
 * stay on one thread.
 */
#include "Src/Diorel/Core/Events/EventManager.h"

#include <exception>

#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/LensApiBinding.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Scripting/Duk/JavaScriptEngine.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/Factory.h"

namespace BV::Diorel::Events {

EventManager::EventManager(Scene* scene) : scene_(scene) {
    if (auto* scripts = scene ? scene->getScriptManager() : nullptr)
        globalObject_ = scripts->getEngine()->getGlobalTable();
}

// Events and queued callables go while globalObject_ still exists; plain member destruction, in
// reverse order of declaration, would release it before events_.
EventManager::~EventManager() {
    clearCallbacks();
    globalObject_.reset();
}

std::shared_ptr<SceneEvent> EventManager::createEvent(const std::string& typeName, const BV::uid& id) {
    std::string name = typeName.find(SceneEvent::EventNamePrefix) != std::string::npos
                           ? typeName
                           : std::string(SceneEvent::EventNamePrefix) + typeName;
    auto* context = DiorelContext::current();
    if (!context)
        throw Exception("DiorelContext cannot be nullptr.");
    return std::shared_ptr<SceneEvent>(context->getFactory().create<SceneEvent>(name, scene_, id));
}

bool EventManager::addEvent(const std::shared_ptr<SceneEvent>& event) {
    // The event must not be null, since its uid is the key.
    return events_.emplace(event->getUid(), event).second;
}

void EventManager::removeEvent(const BV::uid& id) { events_.erase(id); }

void EventManager::removeEvent(const std::shared_ptr<SceneEvent>& event) {
    if (event)
        events_.erase(event->getUid());
}

void EventManager::turnOn() {
    // The map's order is unspecified, and turnOn must not add or remove events, which could
    // invalidate this loop's iterator.
    for (auto& [id, event] : events_)
        event->turnOn();
}

void EventManager::turnOff() {
    for (auto& [id, event] : events_)
        event->turnOff();
}

uint32_t EventManager::getTrackingRequirements() const {
    uint32_t requirements = 0;
    // An event without a callback asks for nothing: with requirements 1 and 4 on events that have
    // one, the result is 5.
    for (const auto& [id, event] : events_)
        if (event->getCallback())
            requirements |= event->getTrackingRequirement();
    return requirements;
}

void EventManager::updateTrackingParameters(TrackingParameters& parameters) const {
    for (const auto& [id, event] : events_)
        if (event->getCallback())
            event->updateTrackingParameters(parameters);
}

void EventManager::addCallback(Common::MoveOnlyCallable<void()> callable) {
    std::lock_guard<std::mutex> lock(callbacksMutex_);
    callbacks_.push_back(std::move(callable));
}

void EventManager::runCallbacks() {
    // A callable queued by a running one lands in the next batch of the same call. The limit stops
    // one that always requeues itself from looping forever; after ten batches the rest waits for
    // the next call.
    for (int batch = 0; batch < MAX_CALLBACK_BATCHES; ++batch) {
        std::vector<Common::MoveOnlyCallable<void()>> taken;
        {
            std::lock_guard<std::mutex> lock(callbacksMutex_);
            if (callbacks_.empty())
                break;
            // The lock covers only the swap, so a running callable can call addCallback without
            // deadlocking on the non-recursive mutex.
            taken.swap(callbacks_);
        }
        // One failing completion must not cost the others theirs: all run, the first
        // failure is reported once the batch is done.
        std::exception_ptr failure;
        for (auto& callable : taken) {
            try {
                callable();
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        // Callables are destroyed before the rethrow and outside the lock, as their destructors
        // may queue more work. After a rethrow, anything queued meanwhile stays for the next call.
        while (!taken.empty())
            taken.pop_back();
        if (failure)
            std::rethrow_exception(failure);
    }
    notifyLensApiBinder();
}

void EventManager::notifyLensApiBinder() const {
    const auto* lens = scene_ ? scene_->getLensContext().get() : nullptr;
    if (auto* binder = lens && lens->delegates ? lens->delegates->getLensApiBinder() : nullptr)
        binder->onFrame();
}

void EventManager::update() {
    if (auto* scripts = scene_ ? scene_->getScriptManager() : nullptr)
        scripts->getEngine()->update();
    runCallbacks();
}

void EventManager::clearCallbacks() {
    std::vector<Common::MoveOnlyCallable<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        dropped.swap(callbacks_);
    }
    // Destroyed outside the lock: a callable's destructor may queue again.
    while (!dropped.empty())
        dropped.pop_back();
    events_.clear();
}

}  // namespace BV::Diorel::Events
