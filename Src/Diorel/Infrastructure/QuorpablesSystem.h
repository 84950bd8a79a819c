#pragma once
// The scene's entry to its multi-user session: made lazily from the lens's launch data,
// announced to the host once per system ("app://quorpables/init"), and handed to the host
// when the lens turns off ("app://quorpables/send").

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {
class Scene;
class QuorpablesSession;
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

namespace QuorpablesUris {
inline constexpr const char* INIT = "app://quorpables/init";
inline constexpr const char* SEND = "app://quorpables/send";
}  // namespace QuorpablesUris

class QuorpablesSystem final : public ScriptObject,
                               public ISceneSystem,
                               public std::enable_shared_from_this<QuorpablesSystem> {
public:
    explicit QuorpablesSystem(Scene* scene);
    ~QuorpablesSystem() override;
    std::string_view systemName() const override { return "QuorpablesSystem"; }
    void sceneTurnedOff() override { turnOff(); }
    int sceneTurnedOffStage() const override { return TURN_OFF_SESSIONS; }
    bool isOfType(std::string_view name) const override { return name == "QuorpablesSystem" || name == "ScriptObject"; }

    // Made from the launch data's session on first use; a constructor that throws leaves
    // no session and sends nothing.
    std::shared_ptr<QuorpablesSession> getActiveSession();
    // An empty session in place of the active one (which is dropped unsent).
    std::shared_ptr<QuorpablesSession> startNewSession();
    bool finalizeActiveSession();
    // Finalizes and drops the active session. A session that cannot be encoded is logged
    // and dropped all the same, so that the rest of the scene's turn-off goes on.
    void turnOff();
    void sendInit();
    std::string getUserId() const;

    static void bindScript(Scripting::Binder& binder);

private:
    bool initSent_ = false;
    Scene* scene_;
    std::shared_ptr<QuorpablesSession> activeSession_;
};

}  // namespace BV::Diorel::Infrastructure
