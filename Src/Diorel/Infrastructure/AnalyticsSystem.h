#pragma once
// Named values of a lens's custom analytics events, handed to its lens effect's analytics
// manager under the camera the effect runs on.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

class AnalyticsSystem final : public ScriptObject, public ISceneSystem {
public:
    explicit AnalyticsSystem(Scene* scene) : scene_(scene) {}
    bool isOfType(std::string_view name) const override { return name == "ScriptObject" || name == "AnalyticsSystem"; }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "AnalyticsSystem"; }

    // Nothing without a lens effect; the manager's limits throw BV::Exception.
    void setEventValue(const std::string& name, const std::string& value);
    void setEventValue(const std::string& name, int32_t value);
    // Six decimals, as "%f".
    void setEventValue(const std::string& name, double value);
    void setEventValue(const std::string& name, std::chrono::duration<double, std::milli> duration);

    static void bindScript(Scripting::Binder& binder);

private:
    Scene* scene_;
};

}  // namespace BV::Diorel::Infrastructure
