#pragma once
// The composite that finishes a camera's colour target: the camera image drawn
// over the whole target, optionally anti-aliased (FXAA) and optionally mixed over
// a back texture by one channel (or all four) of a mask texture. Seven ready-made
// materials, one per combination of the switch, the mask and its channel.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Common/PooledString.h"
#include "Src/Diorel/Rendering/CameraEnums.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <memory>
#include <vector>

namespace BV::Diorel::Primitives {
class Material;
}
namespace BV::Diorel::Resources {
class ProxyTextureProvider;
class RenderObjectProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Rendering {

class IRenderer;

class FXAAMaskedEffect {
public:
    FXAAMaskedEffect();
    ~FXAAMaskedEffect();
    FXAAMaskedEffect(const FXAAMaskedEffect&) = delete;
    FXAAMaskedEffect& operator=(const FXAAMaskedEffect&) = delete;

    static std::shared_ptr<Primitives::Material> createMaterial(
        const PooledStringSet& defines, const std::shared_ptr<Resources::ProxyTextureProvider>& input,
        const std::shared_ptr<Resources::ProxyTextureProvider>& mask,
        const std::shared_ptr<Resources::ProxyTextureProvider>& back);

    // Draws into the renderer's current target; FXAA must be on or a mask given.
    void render(IRenderer* renderer, bool fxaa, const std::shared_ptr<Graphics::INativeTexture>& input,
                const std::shared_ptr<Graphics::INativeTexture>& mask,
                const std::shared_ptr<Graphics::INativeTexture>& back, const glm::vec4& backColorMult,
                const glm::vec2& inputSize, const glm::mat3& inputTransform, const glm::mat3& maskTransform,
                const glm::mat3& backTransform, Components::CameraMaskChannel channel);

    // The material a call with these settings draws with.
    const std::shared_ptr<Primitives::Material>& materialFor(bool fxaa, bool mask,
                                                             Components::CameraMaskChannel channel) const;
    // Whether any proxy still exposes a texture (none does between calls).
    bool holdsTextures() const;

private:
    std::shared_ptr<Primitives::Material> fxaaMaterial;
    std::vector<std::shared_ptr<Primitives::Material>> fxaaMaskMaterials;
    std::vector<std::shared_ptr<Primitives::Material>> maskMaterials;
    std::shared_ptr<Resources::RenderObjectProvider> quad;
    std::shared_ptr<Resources::ProxyTextureProvider> inputProxy;
    std::shared_ptr<Resources::ProxyTextureProvider> maskProxy;
    std::shared_ptr<Resources::ProxyTextureProvider> backProxy;
};

}  // namespace BV::Diorel::Rendering
