#pragma once
// The core version of the engine that wrote the scene file being run.

#include <cstdint>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

namespace CoreVersion {
// The running engine's own core version.
constexpr int32_t ENGINE = 134;
// Assumed for scene files that do not record one.
constexpr int32_t UNRECORDED = 64;
}  // namespace CoreVersion

class CoreVersionChecks : public ScriptObject {
public:
    bool isOfType(const std::string& name) const override {
        return name == "ScriptObject" || name == "CoreVersionChecks";
    }
    int32_t coreVersion = 0;
    int32_t secondary = 0;
};

}  // namespace BV::Diorel::Infrastructure
