#pragma once
// Everything one pipeline state needs fed on every draw: its uniform buffers
// (the values the next draw reads, copied into the renderer's uniform ring only
// when they changed since the slice the draw before read), every value uniform
// by name with its places in them, texture and sampler slots, one texture block
// per texture, cached sampler states and handles of the built-in uniforms.
//
// Every write is checked against the reflected member it lands in: its type,
// its size and its place inside the buffer. A write that does not fit is refused.

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlUniformRing.h"
#include "platform/metal/MetalTypes.h"

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Mtl {
class Buffer;
class Device;
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
struct Argument;
struct StructMember;
}  // namespace Mtl

namespace BV::Diorel::Components {
struct AmbientLightState;
struct CameraConfig;
}  // namespace BV::Diorel::Components

namespace BV::Diorel::Rendering {

class IMtlTexture;

class MtlShaderStateItem {
public:
    struct UniformBuffer;
    struct UniformLocation {
        PooledString name;
        std::int32_t bufferIndex = -1;
        UniformBuffer* buffer = nullptr;
        std::int32_t offset = 0;
        std::int32_t size = 0;
        Mtl::DataType type = Mtl::DataType::None;
    };
    using LocationList = std::vector<UniformLocation>;
    using Handle = const LocationList*;

    struct UniformBuffer {
        PooledString name;
        std::int32_t vertexIndex = -1;
        std::int32_t fragmentIndex = -1;
        std::int32_t size = 0;
        // What the next draw reads; values carry over from draw to draw.
        std::vector<std::uint8_t> values;
        // Whether a write changed the values since the last upload.
        bool changed = true;
        MtlUniformRing::Slice uploaded;
        std::uint64_t uploadedSerial = 0;

        // The slice holding the current values for a draw of command buffer `id`: the last
        // one while nothing changed and it belongs to that buffer, else a new copy.
        MtlUniformRing::Slice upload(MtlUniformRing& ring, std::uint32_t commandBufferId);
    };

    struct TextureUniform {
        PooledString name;
        std::int32_t vertexIndex = -1;
        std::int32_t fragmentIndex = -1;
        Mtl::TextureType textureType = Mtl::TextureType::Type2D;
    };
    struct SamplerItem {
        PooledString name;
        std::int32_t vertexIndex = -1;
        std::int32_t fragmentIndex = -1;
    };
    struct TextureBlock {
        PooledString name;
        TextureUniform* texture = nullptr;
        SamplerItem* sampler = nullptr;
        Handle transform = nullptr, uvMinMax = nullptr, borderColor = nullptr, size = nullptr, depth = nullptr,
               arrayCount = nullptr;
    };
    struct PointLight {
        Handle position = nullptr, color = nullptr;
    };
    struct AmbientLightUniforms {
        Handle color = nullptr;
        std::array<Handle, 9> sphericalHarmonics{};
        TextureBlock* diffuseEnvMap = nullptr;
        TextureBlock* specularEnvMap = nullptr;
        Handle exposure = nullptr, rotation = nullptr, intensity = nullptr, weight = nullptr;
    };

    MtlShaderStateItem();
    virtual ~MtlShaderStateItem();

    // Building, in this order: each function's arguments, then the two final steps.
    void processArguments(const std::vector<Mtl::Argument>& arguments, bool vertex);
    void finalizeUniformBuffers();
    void processUniforms();

    TextureBlock* tryGetTextureBlock(const PooledString& name);
    TextureUniform* tryGetTexture(const PooledString& name);
    SamplerItem* tryGetSampler(const PooledString& name);
    Handle tryGetUniform(const PooledString& name) const;

    void setTexture(Mtl::RenderCommandEncoder& encoder, const TextureUniform* uniform, IMtlTexture& texture);
    void setSampler(Mtl::RenderCommandEncoder& encoder, const SamplerItem* item, const Primitives::Sampler& sampler);
    // The same for the first texture or sampler of that name; nothing when there is none.
    void setTexture(Mtl::RenderCommandEncoder& encoder, const PooledString& name, IMtlTexture& texture) {
        setTexture(encoder, tryGetTexture(name), texture);
    }
    void setSampler(Mtl::RenderCommandEncoder& encoder, const PooledString& name, const Primitives::Sampler& sampler) {
        setSampler(encoder, tryGetSampler(name), sampler);
    }
    const std::shared_ptr<Mtl::SamplerState>& getSamplerState(const Primitives::Sampler& sampler);
    bool isFragmentTextureBinded(std::int32_t slot) const {
        return slot >= 0 && slot < 16 && fragmentTextureBound[static_cast<std::size_t>(slot)];
    }

    // Typed writes to every location of a handle; false (and nothing written) when the
    // handle is null or a location does not take that type.
    bool write(Handle handle, bool value);
    bool write(Handle handle, std::int32_t value);
    bool write(Handle handle, float value);
    bool write(Handle handle, const glm::vec2& value);
    bool write(Handle handle, const glm::vec3& value);
    bool write(Handle handle, const glm::vec4& value);
    bool write(Handle handle, const glm::mat2& value);
    bool write(Handle handle, const glm::mat3& value);
    bool write(Handle handle, const glm::mat4& value);

    void setTime(float time, float delta);
    void setGeometryInfo(std::uint32_t primitives, std::uint32_t instances);
    void setCamera(const Components::CameraConfig& config, const glm::vec3& position);
    void setPointLight(std::size_t index, const glm::vec3& position, const glm::vec4& color);
    void setDirectionalLight(std::size_t index, const glm::vec3& direction, const glm::vec4& color);
    void setAmbientLight(std::size_t index, const Components::AmbientLightState& state, float weight);

    // Binds every uniform buffer's current values for a draw of command buffer `id`.
    void bindUniformBuffers(Mtl::RenderCommandEncoder& encoder, MtlUniformRing& ring, std::uint32_t commandBufferId);
    void commandBufferCompleted(std::uint32_t commandBufferId);

    std::shared_ptr<Mtl::RenderPipelineState> pipelineState;
    std::int32_t vertexBufferIndex = 0;
    std::int32_t constantAttributeBufferIndex = -1;
    std::map<PooledString, std::int32_t, PooledString::PtrComparator> vertexBufferArguments;
    std::unordered_map<PooledString, LocationList, PooledString::Hasher> uniforms;
    std::vector<TextureUniform> textures;
    std::vector<SamplerItem> samplers;
    std::vector<std::unique_ptr<UniformBuffer>> uniformBuffers;
    Primitives::BlendState blendState;
    std::map<Primitives::Sampler, std::shared_ptr<Mtl::SamplerState>> samplerStates;
    std::vector<TextureBlock> textureBlocks;
    std::shared_ptr<Mtl::Device> device;

    Handle modelViewProjectionMatrix = nullptr, modelViewProjectionMatrixInverse = nullptr;
    Handle viewMatrix = nullptr, viewMatrixInverse = nullptr;
    Handle projectionMatrix = nullptr, projectionMatrixInverse = nullptr;
    Handle modelViewMatrix = nullptr, modelViewMatrixInverse = nullptr;
    Handle normalMatrix = nullptr, normalMatrixInverse = nullptr;
    Handle viewNormalMatrix = nullptr, viewNormalMatrixInverse = nullptr;
    Handle modelMatrix = nullptr, modelMatrixInverse = nullptr;
    Handle viewProjectionMatrix = nullptr, viewProjectionMatrixInverse = nullptr;
    Handle time = nullptr, geometryInfo = nullptr;
    Handle cameraPosition = nullptr, cameraAspect = nullptr, cameraClipPlanes = nullptr;
    std::vector<PointLight> pointLights;
    std::vector<PointLight> directionalLights;
    std::vector<AmbientLightUniforms> ambientLights;
    TextureBlock* envmapDiffuse = nullptr;
    TextureBlock* envmapSpecular = nullptr;
    Handle envmapRotation = nullptr, envmapExposure = nullptr;
    std::array<Handle, 9> sphericalHarmonics{};
    Handle sphericalHarmonicsIntensity = nullptr;
    Handle shadowColor = nullptr, shadowDensity = nullptr, projectorMatrix = nullptr;
    TextureBlock* screenTexture = nullptr;
    TextureBlock* shadowTexture = nullptr;
    std::array<bool, 16> fragmentTextureBound{};
    // Writes refused since the item was built.
    std::uint32_t refusedWrites = 0;

private:
    void walkMembers(const std::vector<Mtl::StructMember>& members, const std::string& prefix, std::int32_t base);
    void addValue(const std::string& name, std::int32_t offset, Mtl::DataType type, std::int32_t size);
    bool writeBytes(Handle handle, Mtl::DataType type, const void* bytes, std::size_t size);
};

}  // namespace BV::Diorel::Rendering
