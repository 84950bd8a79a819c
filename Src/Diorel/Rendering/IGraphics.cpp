/*
 * Implements the texture-object overloads of reading and copying on top of the overloads that take
 * native textures. Each one resolves a texture to its provider, obtains the loaded native texture
 * and passes on the provider's size and transform. Reads go through loadedTextureOf, which lets
 * on-demand providers draw first; the copies take what is loaded already. Missing textures,
 * providers or content are reported by exception before any graphics work starts.
 */
#include "Src/Diorel/Rendering/IGraphics.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/LensContext.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/IRenderer.h"
#include "Src/Diorel/Rendering/IUseRendering.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Scene.h"

namespace BV::Diorel::Rendering {

namespace {
Resources::TextureProvider& providerOf(const std::shared_ptr<Primitives::Texture>& texture) {
    if (!texture)
        throw Exception("texture cannot be nullptr");
    // The cast of a null provider gives null as well, so a texture without a provider and one
    // whose provider is of another kind share the exception below.
    auto* provider = dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get());
    if (!provider)
        throw Exception("provider cannot be nullptr");
    return *provider;
}

// Returns null instead of throwing, which lets each caller name the texture at fault in its own
// message.
Graphics::INativeTexture* loaded(Resources::TextureProvider& provider) {
    auto acquired = provider.acquire(Resources::NoArgs(), true);
    return acquired.status == Resources::LoadStatus::Loaded ? acquired.resource : nullptr;
}
}  // namespace

// The reference is borrowed from the provider and is good only as long as the provider keeps that
// native texture. The render step needs a scene, its lens context and a renderer; when one is
// absent the provider's present content is used.
Graphics::INativeTexture& IGraphics::loadedTextureOf(const std::shared_ptr<Primitives::Texture>& texture) {
    Resources::TextureProvider& provider = providerOf(texture);
    // A provider that renders on demand draws now, with the renderer of the scene's lens.
    if (auto* rendering = dynamic_cast<IUseRendering*>(&provider))
        if (scene && scene->getLensContext())
            if (IRenderer* renderer = scene->getLensContext()->getSharedResources().getRenderer())
                rendering->render(*renderer);
    Graphics::INativeTexture* native = loaded(provider);
    if (!native)
        throw Exception("texture should be loaded");
    return *native;
}

std::shared_ptr<ImageObjC> IGraphics::read(const std::shared_ptr<Primitives::Texture>& texture,
                                           bool matchSourceColorSpace) {
    Graphics::INativeTexture& native = loadedTextureOf(texture);
    // Size and transform are read after loadedTextureOf, so they are the values that hold once an
    // on-demand provider has drawn.
    Resources::TextureProvider& provider = providerOf(texture);
    return read(native, static_cast<std::int32_t>(provider.getWidth()), static_cast<std::int32_t>(provider.getHeight()),
                provider.getTransform(), matchSourceColorSpace);
}

void IGraphics::readAsync(const std::shared_ptr<Primitives::Texture>& texture, ReadCallback callback) {
    Graphics::INativeTexture& native = loadedTextureOf(texture);
    Resources::TextureProvider& provider = providerOf(texture);
    // The colour space argument is fixed to false here. The callback is moved on, so it belongs to
    // the native overload from this point.
    readAsync(native, static_cast<std::int32_t>(provider.getWidth()), static_cast<std::int32_t>(provider.getHeight()),
              provider.getTransform(), false, std::move(callback));
}

void IGraphics::copyTexture(const std::shared_ptr<Primitives::Texture>& from,
                            const std::shared_ptr<Primitives::Texture>& to, std::int32_t x, std::int32_t y,
                            std::int32_t width, std::int32_t height, const glm::mat3& transform) {
    Resources::TextureProvider& source = providerOf(from);
    Resources::TextureProvider& destination = providerOf(to);
    Graphics::INativeTexture* sourceTexture = loaded(source);
    if (!sourceTexture)
        throw Exception("'from' texture should be loaded");
    Graphics::INativeTexture* destinationTexture = loaded(destination);
    if (!destinationTexture)
        throw Exception("'to' texture should be loaded");
    // The clipping rectangle is packed as minimum in x and y and maximum in z and w, and is
    // unpacked into two corners for the native call. A source at 0.25 to 0.75 in both directions
    // gives the corners 0.25, 0.25 and 0.75, 0.75.
    const glm::vec4 uv = source.getUvClippingMinMax();
    // The copy holds the destination only while it draws; its provider keeps it alive.
    const std::shared_ptr<Graphics::INativeTexture> target(std::shared_ptr<Graphics::INativeTexture>(),
                                                           destinationTexture);
    copyTexture(*sourceTexture, target, x, y, width, height, transform, {uv.x, uv.y}, {uv.z, uv.w});
}

void IGraphics::copyTexture(const std::shared_ptr<Primitives::Texture>& from,
                            const std::shared_ptr<Primitives::Texture>& to) {
    Resources::TextureProvider& destination = providerOf(to);
    // Fills the whole destination from its corner, using the source's own transform. The
    // destination is resolved first, so when both textures are null the exception comes from that
    // one.
    copyTexture(from, to, 0, 0, static_cast<std::int32_t>(destination.getWidth()),
                static_cast<std::int32_t>(destination.getHeight()), providerOf(from).getTransform());
}

}  // namespace BV::Diorel::Rendering
