/*
 * Reads textures back to images and copies one texture into another, given texture objects rather
 * than native ones. Both readers and the copy obtain their source through one helper, which first
 * lets an on-demand provider draw itself and then insists on a loaded native texture. A null
 * texture, a null provider or an unloaded texture ends in an exception, so the graphics calls
 * receive real textures.
 */
#include "Src/Diorel/Rendering/internal/GraphicsTextureOps.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/IRenderer.h"
#include "Src/Diorel/Rendering/IUseRendering.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Scene.h"

namespace BV::Diorel::Rendering {

namespace {
// Both pointers are borrowed. The caller's texture has to stay alive while they are in use.
struct Acquired {
    Resources::TextureProvider* provider;
    Graphics::INativeTexture* texture;
};

Acquired acquireForReading(const std::shared_ptr<Primitives::Texture>& texture) {
    if (!texture)
        throw Exception("texture cannot be nullptr");
    Resources::TextureProvider* provider = texture->getRefProvider().get();
    if (!provider)
        throw Exception("provider cannot be nullptr");
    // Rendering comes before acquire, so the texture handed out carries the newly drawn content.
    // Without a current renderer this step is skipped and the provider's present content is used.
    if (auto* onDemand = dynamic_cast<IUseRendering*>(provider))
        if (IRenderer* renderer = Infrastructure::SharedResources::current().getRenderer())
            onDemand->render(*renderer);
    auto acquired = provider->acquire(Resources::NoArgs(), true);
    if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource)
        throw Exception("texture should be loaded");
    return {provider, acquired.resource};
}
}  // namespace

IGraphics& requireGraphics(Scene* scene) {
    // A null scene and a scene without graphics end in the same exception.
    IGraphics* graphics = scene ? scene->getGraphics() : nullptr;
    if (!graphics)
        throw Exception("Graphics cannot be nullptr");
    return *graphics;
}

std::shared_ptr<ImageObjC> readTexture(IGraphics& graphics, const std::shared_ptr<Primitives::Texture>& texture,
                                       bool matchSourceColorSpace) {
    Acquired source = acquireForReading(texture);
    return graphics.read(*source.texture, static_cast<std::int32_t>(source.provider->getWidth()),
                         static_cast<std::int32_t>(source.provider->getHeight()), source.provider->getTransform(),
                         matchSourceColorSpace);
}

void readTextureAsync(IGraphics& graphics, const std::shared_ptr<Primitives::Texture>& texture,
                      IGraphics::ReadCallback callback) {
    Acquired source = acquireForReading(texture);
    // The false is the colour space argument: unlike readTexture, this call does not offer
    // matching to the source.
    graphics.readAsync(*source.texture, static_cast<std::int32_t>(source.provider->getWidth()),
                       static_cast<std::int32_t>(source.provider->getHeight()), source.provider->getTransform(), false,
                       std::move(callback));
}

void copyTexture(IGraphics& graphics, const std::shared_ptr<Primitives::Texture>& from,
                 const std::shared_ptr<Primitives::Texture>& to) {
    Acquired source = acquireForReading(from);
    if (!to || !to->getRefProvider())
        throw Exception("provider cannot be nullptr");
    auto target = to->getRefProvider()->acquire(Resources::NoArgs(), true);
    if (target.status != Resources::LoadStatus::Loaded || !target.resource)
        throw Exception("texture should be loaded");
    // The destination is owned by its provider for the call.
    std::shared_ptr<Graphics::INativeTexture> destination(std::shared_ptr<Graphics::INativeTexture>(), target.resource);
    // The copy starts at 0, 0 and covers the destination's full size, while the transform is the
    // source's, so a source of another size is scaled to fit. The destination pointer shares no
    // ownership and must not be kept after the call.
    graphics.copyTexture(*source.texture, destination, 0, 0, static_cast<std::int32_t>(to->getWidth()),
                         static_cast<std::int32_t>(to->getHeight()), source.provider->getTransform());
}

}  // namespace BV::Diorel::Rendering
