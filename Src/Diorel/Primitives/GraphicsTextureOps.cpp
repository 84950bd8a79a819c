#include "Src/Diorel/Primitives/GraphicsTextureOps.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Graphics/CurrentGraphics.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"

namespace BV::Diorel::Primitives {

namespace {
struct Acquired {
    Resources::TextureProvider* provider;
    Graphics::INativeTexture* texture;
};

Resources::TextureProvider& providerOf(const std::shared_ptr<Texture>& texture) {
    if (!texture)
        throw Exception("texture cannot be nullptr");
    Resources::TextureProvider* provider = texture->getRefProvider().get();
    if (!provider)
        throw Exception("provider cannot be nullptr");
    return *provider;
}

Graphics::INativeTexture* loaded(Resources::TextureProvider& provider) {
    auto acquired = provider.acquire(Resources::NoArgs(), true);
    return acquired.status == Resources::LoadStatus::Loaded ? acquired.resource : nullptr;
}

Acquired acquireForReading(Rendering::IGraphics& graphics, const std::shared_ptr<Texture>& texture) {
    Resources::TextureProvider& provider = providerOf(texture);
    if (auto* onDemand = dynamic_cast<Rendering::IUseRendering*>(&provider))
        if (Rendering::IRenderer* renderer = Rendering::currentRenderer(graphics.getScene()))
            onDemand->render(*renderer);
    Graphics::INativeTexture* native = loaded(provider);
    if (!native)
        throw Exception("texture should be loaded");
    return {&provider, native};
}
}  // namespace

Rendering::IGraphics& requireGraphics(Scene* scene) {
    Rendering::IGraphics* graphics = scene ? servicesOf(scene)->getGraphics() : nullptr;
    if (!graphics)
        throw Exception("Graphics cannot be nullptr");
    return *graphics;
}

std::shared_ptr<ImageObjC> readTexture(Rendering::IGraphics& graphics, const std::shared_ptr<Texture>& texture,
                                       bool matchSourceColorSpace) {
    Acquired source = acquireForReading(graphics, texture);
    return graphics.read(*source.texture, static_cast<std::int32_t>(source.provider->getWidth()),
                         static_cast<std::int32_t>(source.provider->getHeight()), source.provider->getTransform(),
                         matchSourceColorSpace);
}

void readTextureAsync(Rendering::IGraphics& graphics, const std::shared_ptr<Texture>& texture,
                      Rendering::IGraphics::ReadCallback callback) {
    Acquired source = acquireForReading(graphics, texture);
    graphics.readAsync(*source.texture, static_cast<std::int32_t>(source.provider->getWidth()),
                       static_cast<std::int32_t>(source.provider->getHeight()), source.provider->getTransform(), false,
                       std::move(callback));
}

void copyTexture(Rendering::IGraphics& graphics, const std::shared_ptr<Texture>& from,
                 const std::shared_ptr<Texture>& to) {
    Resources::TextureProvider& source = providerOf(from);
    Resources::TextureProvider& destination = providerOf(to);
    Graphics::INativeTexture* sourceTexture = loaded(source);
    if (!sourceTexture)
        throw Exception("'from' texture should be loaded");
    Graphics::INativeTexture* destinationTexture = loaded(destination);
    if (!destinationTexture)
        throw Exception("'to' texture should be loaded");
    const glm::vec4 uv = source.getUvClippingMinMax();
    // The copy holds the destination only while it draws; its provider keeps it alive.
    const std::shared_ptr<Graphics::INativeTexture> target(std::shared_ptr<Graphics::INativeTexture>(),
                                                           destinationTexture);
    graphics.copyTexture(*sourceTexture, target, 0, 0, static_cast<std::int32_t>(to->getWidth()),
                         static_cast<std::int32_t>(to->getHeight()), source.getTransform(), {uv.x, uv.y}, {uv.z, uv.w});
}

}  // namespace BV::Diorel::Primitives
