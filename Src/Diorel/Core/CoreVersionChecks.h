#pragma once
// The core version of the engine that wrote the scene file being run.

#include <cstdint>

#include "Src/Common/Environment.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Infrastructure {

namespace CoreVersion {
// The running engine's own core version.
constexpr int32_t ENGINE = Environment::CORE_VERSION;
// Assumed for scene files that do not record one.
constexpr int32_t UNRECORDED = 64;
}  // namespace CoreVersion

// Bits of the override flags: a lens script forces the newer behaviour whatever its version.
namespace CoreVersionOverride {
constexpr uint32_t FIXED_PIN_TO_MESH_INTERNAL_TRANSFORM = 1;
constexpr uint32_t FIXED_MESH_QUOR_INTERNAL_TRANSFORM = 2;
constexpr uint32_t WORLD_SPACE_RECT_FOR_TEXT = 4;
}  // namespace CoreVersionOverride

class CoreVersionChecks : public ScriptObject {
public:
    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "CoreVersionChecks";
    }
    bool shouldUseWeakPtr() const override { return false; }
    // Flags are only ever set.
    void overrideUseFixedPinToMeshInternalTransformBehavior() {
        secondary |= CoreVersionOverride::FIXED_PIN_TO_MESH_INTERNAL_TRANSFORM;
    }
    void overrideUseFixedMeshQuorInternalTransformBehavior() {
        secondary |= CoreVersionOverride::FIXED_MESH_QUOR_INTERNAL_TRANSFORM;
    }
    void overrideUseWorldSpaceRectForText() { secondary |= CoreVersionOverride::WORLD_SPACE_RECT_FOR_TEXT; }
    // DeviceInfoSystem.cpp.
    static void bindScript(Scripting::Binder& binder);

    int32_t coreVersion = 0;
    // The override flags.
    uint32_t secondary = 0;
};

}  // namespace BV::Diorel::Infrastructure
