#pragma once
// The scene's "userInfoSystem": whether the host linked an avatar to the user, and the lens's wish for it, through
// the lens's avatar manager.

#include <string>
#include <string_view>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

class UserInfoSystem final : public ScriptObject, public ISceneSystem {
public:
    explicit UserInfoSystem(Scene* scene) : scene_(scene) {}
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "UserInfoSystem"; }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "UserInfoSystem"; }

    // "Available", "NotAvailable" or "Undefined" ("Undefined" without a manager); a status outside the table throws
    // std::out_of_range.
    std::string getAvatoonLinkStatus() const;
    void requestAvatoon(bool required);

    static void bindScript(Scripting::Binder& binder);

private:
    Scene* scene_;
};

}  // namespace BV::Diorel::Infrastructure
