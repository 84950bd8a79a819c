#pragma once
// A lens's request for a haptic effect, passed with the lens's identifier to the host's
// haptic feedback delegate; without one it only logs.

#include <string>
#include <string_view>

#include "Src/Common/HapticFeedbackDelegate.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

class HapticFeedbackSystem final : public ScriptObject, public ISceneSystem {
public:
    explicit HapticFeedbackSystem(Scene* scene) : scene_(scene) {}
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "HapticFeedbackSystem";
    }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "HapticFeedbackSystem"; }

    void hapticFeedback(HapticFeedbackType type) const;

    static void bindScript(Scripting::Binder& binder);

private:
    Scene* scene_;
};

}  // namespace BV::Diorel::Infrastructure
