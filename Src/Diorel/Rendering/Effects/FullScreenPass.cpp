/*
 * Gives full-screen effects their common parts: the fixed pass state, textures to draw into, and
 * the rectangle to draw. The textures and the rectangle come from the current SharedResources.
 */
#include "Src/Diorel/Rendering/Effects/FullScreenPass.h"

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/TexturePool.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"

namespace BV::Diorel::Rendering {

void setPassDefaults(Primitives::Pass* pass) {
    // With blending and depth testing off and both faces drawn, the quad overwrites what it covers
    // whatever its winding or the depth buffer holds.
    pass->setBlendMode(Primitives::BlendMode::Disabled);
    pass->setTwoSided(true);
    pass->setDepthWrite(false);
    pass->setDepthTest(false);
    pass->setColorMask(glm::bvec4(true));
}

std::shared_ptr<Primitives::Texture> createTexture(Scene* scene, std::uint32_t width, std::uint32_t height,
                                                   Graphics::INativeTexture::Format format) {
    Infrastructure::TexturePoolKey key;
    key.width = static_cast<std::int32_t>(width);
    key.height = static_cast<std::int32_t>(height);
    key.format = format;
    // The proxy provider lets a pooled native texture be used wherever a Texture is expected.
    auto provider = std::make_shared<Resources::ProxyTextureProvider>(scene);
    provider->update(Infrastructure::SharedResources::current().texturePool().get(key));
    return std::make_shared<Primitives::Texture>(scene, std::move(provider));
}

// The rectangle is shared, and callers do not own the pointer.
Resources::RenderObjectProvider* getScreenRectangle() {
    return Infrastructure::SharedResources::current().screenRectangle();
}

}  // namespace BV::Diorel::Rendering
