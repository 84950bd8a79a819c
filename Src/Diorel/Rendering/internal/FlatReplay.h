#pragma once
// Replay companions of the flat records that point at live engine objects: they
// keep values and replay ids instead of pointers. `assign` records a flat record,
// `bindResources` writes the recorded content back into one. Nothing in the frame
// path records or replays; these are the entry points a recorder and player use.

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Core/Replay/Replay.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace BV::Diorel::Rendering {

struct FlatPass;
struct FlatUseRendering;

struct FlatCameraReplay {
    static inline std::uint8_t kReplayPrimitiveType = 0;
    ReplayUid uid = NO_REPLAY_UID;

    static void registerSchema(ReplayReflect& reflect);
    void assign(ReplayUid camera) { uid = camera; }
};

struct FlatUseRenderingReplay {
    static inline std::uint8_t kReplayPrimitiveType = 0;
    ReplayUid uid = NO_REPLAY_UID;

    static void registerSchema(ReplayReflect& reflect);
    // Users of rendering are not replayed: the record never names one.
    void assign(const FlatUseRendering& record, ReplayResourceRegistry& registry);
    void bindResources(ReplayResourceLoader& loader, FlatUseRendering& out) const;
};

struct FlatPassReplay {
    static inline std::uint8_t kReplayPrimitiveType = 0;

    // One parameter value: its kind and up to sixteen 32-bit components.
    struct ParamValue {
        static inline std::uint8_t kReplayPrimitiveType = 0;
        // 0 none (textures and other kinds), 1 bool, 2 int, 3 float, 4 vec2, 5 vec3,
        // 6 vec4, 7 mat2, 8 mat3, 9 mat4.
        std::uint8_t kind = 0;
        std::array<std::uint32_t, 16> words{};

        static void registerSchema(ReplayReflect& reflect);
        void assign(const Primitives::Parameter& parameter);
        // A new parameter of the recorded kind holding the recorded value; null for kind 0.
        std::shared_ptr<Primitives::Parameter> makeParameter(const PooledString& name) const;
    };
    struct Param {
        static inline std::uint8_t kReplayPrimitiveType = 0;
        std::string name;
        ParamValue value;

        static void registerSchema(ReplayReflect& reflect);
        void assign(std::string&& parameterName, const Primitives::Parameter& parameter);
    };
    struct Define {
        static inline std::uint8_t kReplayPrimitiveType = 0;
        std::string name;

        static void registerSchema(ReplayReflect& reflect);
    };

    std::vector<Param> params;
    std::vector<Define> defines;
    // Rebuilt by bindResources; a bound flat pass refers to them, so it must not outlive this record.
    mutable Primitives::Pass::ParameterMap boundParameters;
    mutable Primitives::Pass::DefineSet boundDefines;

    static void registerSchema(ReplayReflect& reflect);
    // The material pass and the registry take no part: every value is in the flat pass.
    void assign(const FlatPass& pass, const Primitives::Pass* source, ReplayResourceRegistry& registry);
    void bindResources(ReplayResourceLoader& loader, FlatPass& pass) const;
};

}  // namespace BV::Diorel::Rendering
