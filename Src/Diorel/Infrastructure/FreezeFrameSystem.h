#pragma once
// Freezes a running lens: while on, only the "FreezeFrame" root (and the prefabs the host
// places under it) updates, in the scene-subtree lifecycle mode. Turning off tells the
// scripts, destroys the root and brings the previous mode back.

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/Signals/Signal.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {
class SceneObject;
enum class LensLifecycleMode : int32_t;
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

class FreezeFrameSystem final : public ScriptObject,
                                public ISceneSystem,
                                public std::enable_shared_from_this<FreezeFrameSystem> {
public:
    explicit FreezeFrameSystem(Scene* scene);
    ~FreezeFrameSystem() override;
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "FreezeFrameSystem";
    }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "FreezeFrameSystem"; }
    void sceneTurningOff() override { turnOff(); }

    // Throws "Cannot turn on freeze frame system if lifecycle is not Idle" mid-pass.
    void turnOn();
    bool isTurnedOn() const { return root_ != nullptr; }
    // Downloads the prefab and places it under the root if the system is still on then.
    void enablePrefab(const std::string& prefabAssetId);
    // Fires the turn-off signal (every callback once; scripts register again for the next
    // time), then always destroys the root and restores the mode. The first script error is
    // raised after that, so a failing callback never leaves the scene frozen.
    void turnOff();
    // Called without arguments, synchronously, when the system turns off.
    using TurnOffCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void>>;
    void registerTurnOffCallback(const TurnOffCallback& callback);

    static void bindScript(Scripting::Binder& binder);

private:
    Scene* scene_;
    LensLifecycleMode savedMode_;
    std::shared_ptr<SceneObject> root_;
    std::shared_ptr<Signals::Signal<>> turnOffSignal_;
    std::vector<Signals::Connection> turnOffConnections_;
    // The first error of the callbacks of the running turn-off.
    std::exception_ptr turnOffError_;
};

}  // namespace BV::Diorel::Infrastructure
