#pragma once
// Scripts read parameters of the host's experiments: named texts the host may supply to
// the engine, empty when it supplies none.

#include <string>
#include <string_view>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

// The scene holds it (HeldSceneSystem.h) and publishes it to scripts.
class ExperimentSystem final : public ScriptObject {
public:
    bool isOfType(std::string_view name) const override { return name == "ExperimentSystem" || name == "ScriptObject"; }

    // The engine's experiment provider's value; empty without a provider or a value.
    std::string getExperimentParameter(const std::string& experiment, const std::string& parameter) const;

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Infrastructure
