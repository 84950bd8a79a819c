#pragma once
// What the texture providers of a camera's targets share: the renderer's render target
// they own (made on first need and given their size, mipmap switch and format), the input
// texture that starts a pass, and the resolve after a camera drew into it.

#include "Src/Common/Geometry/Size.h"
#include "Src/Diorel/Rendering/IResolvable.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

#include <memory>

namespace BV::Diorel::Primitives {
class Texture;
}
namespace BV::Diorel::Serialization {
class IDeserializationContext;
}
namespace BV::Serialization {
class SerializationKey;
}

namespace BV::Diorel::Rendering {

class ForwardRendererRenderTarget;

class BaseRenderTargetProvider : public Resources::TextureProvider, public Resources::IResolvable {
public:
    ~BaseRenderTargetProvider() override;

    void load(Resources::LoadHint) override {}
    void clear() override {}
    // Loaded once the render target has its texture.
    Resources::LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override;
    const glm::mat3& getTransform() override;
    void resolve(IRenderer* renderer) override;

    // The render target, created on first use and configured for this provider.
    virtual ForwardRendererRenderTarget* getRenderTarget() = 0;

    Format getTextureFormat() const { return textureFormat_; }
    bool getEnableMipmaps() const { return mipmaps_; }
    void setEnableMipmaps(bool value) { mipmaps_ = value; }
    const std::shared_ptr<Primitives::Texture>& getInputTexture() const { return inputTexture_; }
    void setInputTexture(std::shared_ptr<Primitives::Texture> texture) { inputTexture_ = std::move(texture); }

protected:
    BaseRenderTargetProvider(Scene* scene, Format format);

    void ensureRenderTarget();
    // The render target, made if need be, given `size`, the mipmap switch and the format.
    ForwardRendererRenderTarget* configuredRenderTarget(const Size<unsigned>& size);
    // Takes a size a texture can have ("Wrong camera texture width." / "...height." otherwise)
    // and passes it on to the texture description and a render target already made.
    void applyResolution(const Size<unsigned>& resolution);
    // The texture a stored reference under `key` names becomes the input texture once resolved.
    void readInputTexture(Serialization::IDeserializationContext* context,
                          const BV::Serialization::SerializationKey& key);

    Format textureFormat_;
    Size<unsigned> resolution_{0, 0};
    bool mipmaps_ = false;
    std::shared_ptr<Primitives::Texture> inputTexture_;
    std::shared_ptr<ForwardRendererRenderTarget> renderTarget_;
};

}  // namespace BV::Diorel::Rendering
