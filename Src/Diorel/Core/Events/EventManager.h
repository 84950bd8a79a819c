#pragma once
// One per scene: the registry of the scene's events, their creation by type name, the
// turn-on and turn-off broadcast, the tracking they ask for, and the queue of
// completions that engine services on any thread hand back to the script side.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Src/Common/Base/Callable.h"
#include "Src/Diorel/Core/ISceneSystem.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV {
class JsRef;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel {
class Scene;
}

namespace BV::Diorel::Events {

class SceneEvent;

class EventManager final : public ISceneSystem,
                           public Serialization::ISerializable,
                           public std::enable_shared_from_this<EventManager> {
public:
    // At most this many batches of queued callables run per call of runCallbacks.
    static constexpr int MAX_CALLBACK_BATCHES = 10;

    explicit EventManager(Scene* scene);
    ~EventManager() override;

    std::string_view systemName() const override { return "EventManager"; }
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext*) override {}

    // "UpdateEvent" and "SceneEvent.UpdateEvent" name the same kind; not registered yet.
    std::shared_ptr<SceneEvent> createEvent(const std::string& typeName, const BV::uid& id);
    // False (and the first kept) when the uid is there already.
    bool addEvent(const std::shared_ptr<SceneEvent>& event);
    // Nothing when no event has the uid (the event's own for the second form).
    void removeEvent(const BV::uid& id);
    void removeEvent(const std::shared_ptr<SceneEvent>& event);
    std::size_t getEventCount() const { return events_.size(); }

    void turnOn();
    void turnOff();
    // Registered events with a callback: the or of their requirements (0 when disabled).
    uint32_t getTrackingRequirements() const;
    uint32_t sceneTrackingRequirements() const override { return getTrackingRequirements(); }
    void updateTrackingParameters(TrackingParameters& parameters) const;
    void updateSceneTrackingParameters(TrackingParameters& parameters) const override {
        updateTrackingParameters(parameters);
    }

    // Any thread. Runs on the scene's thread in runCallbacks.
    void addCallback(Common::MoveOnlyCallable<void()> callable);
    // Up to MAX_CALLBACK_BATCHES batches. Every callable of a batch runs even when one
    // throws; the first exception leaves once the batch is done. Then, unless a callable
    // threw, the lens's API binder (when the host made one) is told of the frame.
    void runCallbacks();
    // The script clock's stamp, then the queued callables.
    void update();
    // Drops the queue unrun and empties the registry (the events keep their flag).
    void clearCallbacks();

private:
    void notifyLensApiBinder() const;

    Scene* scene_;
    std::unordered_map<BV::uid, std::shared_ptr<SceneEvent>> events_;
    std::unique_ptr<JsRef> globalObject_;
    std::vector<Common::MoveOnlyCallable<void()>> callbacks_;
    std::mutex callbacksMutex_;
};

}  // namespace BV::Diorel::Events
