#pragma once
// The scene's owner of its multiplayer sessions: makes them from script options with a
// games client from the host's factory (or one that does nothing when the host has none),
// flushes their task queues once per frame and drops them once they have left.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Features/Multiplayer/MultiplayerCallbacks.h"
#include "Src/Diorel/Core/ISessionSystem.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

class BaseMultiplayerSessionOptions;

class MultiplayerSystem final : public ScriptObject,
                                public IUseSceneEvents,
                                public ISceneSystem,
                                public ISessionSystem {
public:
    explicit MultiplayerSystem(Scene* scene);
    ~MultiplayerSystem() override;
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "MultiplayerSystem";
    }
    std::string_view systemName() const override { return "MultiplayerSystem"; }

    // Throws "Options cannot be null"; a failing session construction leaves the list as it was.
    void createSession(const std::shared_ptr<BaseMultiplayerSessionOptions>& options, SessionCallback onSessionCreated);
    // Flushes every session, then drops those that have left (order kept).
    void update() override;
    void turnOff() override {}
    void leaveAll() override;
    const std::vector<std::shared_ptr<MultiplayerSession>>& getSessions() const { return sessions_; }

    static int32_t getVisibility();
    static void bindScript(Scripting::Binder& binder);

private:
    Scene* scene_;
    std::vector<std::shared_ptr<MultiplayerSession>> sessions_;
    SceneEntity sceneEntity_;
};

}  // namespace BV::Diorel::Infrastructure
