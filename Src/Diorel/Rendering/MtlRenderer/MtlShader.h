#pragma once
// One shader variant on the Metal back end: its library and the define set of
// one permutation key, with the render pipeline states built for it, one per
// pipeline key.

#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Graphics/INativeShader.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderLibrary.h"
#include "platform/metal/MetalTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Mtl {
struct RenderPipelineDescriptor;
}

namespace BV::Diorel::Rendering {

class MtlShaderStateItem;
class RenderObject;

struct PipelineStateKey {
    enum class CustomBlendMode : std::uint8_t { None = 0, Additive = 1, Multiplicative = 2 };

    std::uint32_t vertexLayoutId = 0;
    Primitives::BlendState blendState;
    CustomBlendMode customBlendMode = CustomBlendMode::None;
    std::uint8_t colorWriteMask = 0xF;
    std::vector<Mtl::PixelFormat> colorFormats;
    Mtl::PixelFormat depthStencilFormat = Mtl::PixelFormat::Invalid;
    std::uint32_t sampleCount = 1;

    // Every field a pipeline bakes in takes part, the whole blend state included.
    bool operator<(const PipelineStateKey& other) const;
    bool operator==(const PipelineStateKey& other) const;
};

class MtlShader final : public INativeShader {
public:
    static constexpr std::uint32_t VERTEX_BUFFER_INDEX = 14;
    static constexpr std::uint32_t CONSTANT_ATTRIBUTE_BUFFER_INDEX = 15;

    MtlShader(std::shared_ptr<MtlShaderLibrary> library, const MtlShaderLibrary::DefineSet& defines);
    ~MtlShader() override;

    const std::shared_ptr<MtlShaderStateItem>& getPipelineState(const RenderObject* renderObject,
                                                                const PipelineStateKey& key);
    std::size_t pipelineStateCount() const { return pipelineStates.size(); }

    static Mtl::BlendFactor getMtlBlendFactor(const Primitives::BlendFactor& factor);
    static Mtl::BlendOperation getMtlBlendOperation(const Primitives::BlendOperation& operation);
    static void setupBlendMode(const Primitives::BlendState& state, PipelineStateKey::CustomBlendMode custom,
                               Mtl::RenderPipelineDescriptor& descriptor, std::int32_t attachment);

private:
    std::shared_ptr<MtlShaderLibrary> library;
    std::map<PipelineStateKey, std::shared_ptr<MtlShaderStateItem>> pipelineStates;
    // The entry the last lookup found (map entries stay where they are).
    PipelineStateKey lastKey;
    const std::shared_ptr<MtlShaderStateItem>* lastState = nullptr;
    MtlShaderLibrary::DefineSet defines;
    MtlShaderLibrary::DefineSet functionDefines;
};

}  // namespace BV::Diorel::Rendering
