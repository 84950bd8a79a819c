/*
 * Turns calls on shared texture assets into calls on the native forms each back end implements.
 * Reads go through a helper that looks up the scene's renderer and insists on a loaded texture,
 * while the whole-texture copy uses no renderer and leaves the loaded check to the rectangle form.
 */
#include "Src/Diorel/Graphics/IGraphics.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Graphics/CurrentGraphics.h"

namespace BV::Diorel::Rendering {

namespace {
IGraphicsTexture& textureOf(const std::shared_ptr<IGraphicsTexture>& texture) {
    if (!texture)
        throw Exception("texture cannot be nullptr");
    return *texture;
}

// A provider that draws on demand draws with the scene's renderer before it is read.
IGraphicsTexture::Source readable(const std::shared_ptr<IGraphicsTexture>& texture, Scene* scene) {
    // The null check runs before the renderer lookup, so a null texture is reported first even
    // when no renderer is installed.
    IGraphicsTexture::Source source = textureOf(texture).acquireForGraphics(currentRenderer(scene));
    if (!source.texture)
        throw Exception("texture should be loaded");
    return source;
}
}  // namespace

void IGraphics::copyTexture(const std::shared_ptr<IGraphicsTexture>& from,
                            const std::shared_ptr<IGraphicsTexture>& to) {
    IGraphicsTexture& source = textureOf(from);
    IGraphicsTexture& destination = textureOf(to);
    // With a null renderer a provider that draws on demand does not draw, so the copy takes what
    // its texture already holds.
    const glm::mat3 transform = source.acquireForGraphics(nullptr).transform;
    const IGraphicsTexture::Source whole = destination.acquireForGraphics(nullptr);
    // The destination's size sets the rectangle: a 512x256 destination is covered from 0, 0 to
    // 512, 256 whatever the source's size.
    copyTexture(source, destination, 0, 0, static_cast<std::int32_t>(whole.width),
                static_cast<std::int32_t>(whole.height), transform);
}

std::shared_ptr<ImageObjC> IGraphics::read(const std::shared_ptr<IGraphicsTexture>& texture,
                                           bool matchSourceColorSpace) {
    const IGraphicsTexture::Source source = readable(texture, scene);
    return read(*source.texture, static_cast<std::int32_t>(source.width), static_cast<std::int32_t>(source.height),
                source.transform, matchSourceColorSpace);
}

void IGraphics::readAsync(const std::shared_ptr<IGraphicsTexture>& texture, ReadCallback callback) {
    const IGraphicsTexture::Source source = readable(texture, scene);
    // The false argument turns colour space matching off, a choice that read leaves to its caller.
    readAsync(*source.texture, static_cast<std::int32_t>(source.width), static_cast<std::int32_t>(source.height),
              source.transform, false, std::move(callback));
}

}  // namespace BV::Diorel::Rendering
