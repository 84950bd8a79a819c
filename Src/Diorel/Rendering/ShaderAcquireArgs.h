#pragma once
// The shader permutation key: the value that names one compiled variant of a shader
// source. A key built per draw borrows the pass's define set and the renderer's sampler
// descriptors through pointers and allocates nothing; a deep copy owns copies of both
// (what a variant cache stores). Whoever fills the fields stores Hash::hash last:
// equality and hash tables go by the cached hash first.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Rendering/RenderingEnums.h"
#include "Src/Diorel/Rendering/SamplerDescriptor.h"

namespace BV::Diorel::Resources {

struct ShaderAcquireArgs {
    using DefineSet = PooledStringSet;
    using SamplerDescriptors = std::vector<Rendering::SamplerDescriptor>;
    static constexpr std::size_t MAX_AMBIENT_LIGHTS = 8;
    struct DeepCopyTag {};

    ShaderAcquireArgs();
    ShaderAcquireArgs(const DefineSet& defines, uint32_t skinBonesCount);
    ShaderAcquireArgs(DeepCopyTag, const ShaderAcquireArgs& source);
    // A copy owns copies of whatever the source owns, and borrows what it borrows.
    ShaderAcquireArgs(const ShaderAcquireArgs& other);
    ShaderAcquireArgs& operator=(const ShaderAcquireArgs& other);
    ShaderAcquireArgs(ShaderAcquireArgs&&) noexcept = default;
    ShaderAcquireArgs& operator=(ShaderAcquireArgs&&) noexcept = default;

    // The cached hashes first (the cheap reject), then every field the shader source
    // depends on, the define set and the sampler descriptors included, by value.
    bool operator==(const ShaderAcquireArgs& other) const;
    bool operator!=(const ShaderAcquireArgs& other) const { return !(*this == other); }

    // Appends an ambient light mode; modes beyond MAX_AMBIENT_LIGHTS are dropped.
    void addAmbientLightMode(Components::AmbientLightMode mode);
    // Computes and stores the hash of the current fields.
    void updateHash() { hash = Hash::hash(*this); }

    std::string toString() const;

    struct Hash {
        static uint64_t hash(const ShaderAcquireArgs& key);
        std::size_t operator()(const ShaderAcquireArgs& key) const { return static_cast<std::size_t>(key.hash); }
    };

    static const DefineSet emptyDefines;
    static const SamplerDescriptors emptySamplerDescriptors;

    int32_t exporterVersion = 0;
    bool canUseFramebufferfetch = false;
    Primitives::RenderingSpace renderingSpace = Primitives::RenderingSpace::ObjectSpace;
    Rendering::BlendShapesMode blendShapesMode = Rendering::BlendShapesMode::None;
    Rendering::ShadowMode shadowMode = Rendering::ShadowMode::None;
    Components::DepthBufferMode depthBufferMode = Components::DepthBufferMode::Regular;
    uint32_t skinBonesCount = 0;
    uint32_t pointLightCount = 0;
    uint32_t directionalLightCount = 0;
    bool hasDiffuseEnvmap = false;
    std::array<Components::AmbientLightMode, MAX_AMBIENT_LIGHTS> ambientLightModes{};
    uint64_t ambientLightModeCount = 0;
    Primitives::BlendMode blendMode = Primitives::BlendMode::Disabled;
    bool enableStippleTest = false;
    bool enableInstancingFallback = false;
    bool enableStereo = false;
    uint32_t fragDataCount = 1;
    std::unique_ptr<DefineSet> ownedDefines;
    std::unique_ptr<SamplerDescriptors> ownedSamplerDescriptors;
    const DefineSet* defines = &emptyDefines;
    const SamplerDescriptors* samplerDescriptors = &emptySamplerDescriptors;
    uint64_t hash = 0;

private:
    void copyFrom(const ShaderAcquireArgs& other, bool deep);
};

}  // namespace BV::Diorel::Resources
