#pragma once
// Draws one to four native textures into the colour attachments of the bound
// target, or a depth-stencil texture into its depth attachment, through the
// renderer's ordinary path: a generated material, its flat pass and a render
// object. The textures of one draw are bound through proxies that the effect
// resets after the draw, so it holds none of them between draws.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Graphics/FlatIds.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace BV::Diorel::Primitives {
class Material;
class Texture;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Resources {
class ProxyTextureProvider;
class RenderObjectProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Rendering {

class IRenderer;

class ScreenTextureEffect {
public:
    static constexpr std::size_t MAX_COLOR_TARGETS = 4;

    struct ColorDescriptor {
        std::shared_ptr<Graphics::INativeTexture> texture;
        glm::vec4 color{1.0f};  // "color<i>" of a multi-target draw; a single-target draw ignores it
        glm::mat3 transform{1.0f};
        std::uint32_t lod = 0;
    };
    struct DepthDescriptor {
        std::shared_ptr<Graphics::INativeTexture> texture;  // D24_UNORM_S8_UINT
        glm::mat3 transform{1.0f};
        glm::vec2 currentProjectionMatrixTerms{0.0f};
        glm::vec2 inputProjectionMatrixTerms{0.0f};
    };

    ScreenTextureEffect();
    ~ScreenTextureEffect();
    ScreenTextureEffect(const ScreenTextureEffect&) = delete;
    ScreenTextureEffect& operator=(const ScreenTextureEffect&) = delete;

    // The colour material's pass for n targets; n must lie in 1 .. the back end's attachment count.
    FlatPassId getColorScreenRectMaterial(IRenderer* renderer, std::uint32_t count);
    void render(IRenderer* renderer, Resources::RenderObjectProvider* quad,
                const std::shared_ptr<Graphics::INativeTexture>& texture, const glm::mat3& transform,
                std::uint32_t level);
    void mrtRender(IRenderer* renderer, Resources::RenderObjectProvider* quad,
                   std::span<const ColorDescriptor> descriptors);
    FlatPassId getDepthScreenRectMaterial(IRenderer* renderer);
    void depthRender(IRenderer* renderer, Resources::RenderObjectProvider* quad, const DepthDescriptor& descriptor);

    // What a colour proxy exposes now; null between draws.
    const std::shared_ptr<Graphics::INativeTexture>& exposedColorTexture(std::size_t index) const;
    const std::shared_ptr<Primitives::Material>& getColorMaterial(std::size_t count) const {
        return colorMaterials.at(count - 1);
    }

private:
    void ensureColorProxy(std::size_t index);

    std::array<std::shared_ptr<Primitives::Material>, MAX_COLOR_TARGETS> colorMaterials;
    std::array<std::shared_ptr<Primitives::Texture>, MAX_COLOR_TARGETS> colorTextures;
    std::array<std::shared_ptr<Resources::ProxyTextureProvider>, MAX_COLOR_TARGETS> colorProxies;
    std::shared_ptr<Primitives::Material> depthMaterial;
    std::shared_ptr<Primitives::Texture> depthTexture;
    std::shared_ptr<Resources::ProxyTextureProvider> depthProxy;
};

}  // namespace BV::Diorel::Rendering
