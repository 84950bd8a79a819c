/*
 * Hands out OpenGL textures to callers that know only the native-texture interface, either from
 * the shared texture pool or by wrapping an existing engine texture. Both routes first look up the
 * resolver of the current lens context and give null without one, so callers must be ready for an
 * empty result.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLNativeTextureSource.h"

#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/TexturePool.h"

namespace BV::Diorel::Rendering::OpenGL {

namespace {
using Format = Graphics::INativeTexture::Format;

// The framework's OpenGL resolver, made when a context is current; null without one.
Resolver* glResolver() {
    // A null context is tested before its resolver is asked for, so a non-null result also proves
    // that a context is current.
    DiorelContext* context = DiorelContext::current();
    return context ? context->getGLResolver() : nullptr;
}
}  // namespace

bool GLNativeTextureSource::pools(Format format) {
    return format == Format::R8 || format == Format::RGBA8 || format == Format::RGB10A2;
}

std::shared_ptr<Graphics::INativeTexture> GLNativeTextureSource::pooledTexture(unsigned width, unsigned height,
                                                                               Format format) const {
    // Passing this check is what makes it valid to dereference the current context at the end of
    // the method.
    if (!pools(format) || !glResolver())
        return nullptr;
    Infrastructure::TexturePoolKey key;
    key.width = static_cast<std::int32_t>(width);
    key.height = static_cast<std::int32_t>(height);
    key.format = format;
    key.hints = TextureCreationHints::Shared;
    key.mipmapMode = Graphics::INativeTexture::MipmapMode::None;
    return DiorelContext::current()->getGLSharedResources().texturePool().get(key);
}

std::shared_ptr<Graphics::INativeTexture> GLNativeTextureSource::platformTexture(
    const std::shared_ptr<TextureBase>& texture, Format format) const {
    Resolver* resolver = glResolver();
    if (!resolver)
        return nullptr;
    // The resolver returns a raw pointer, and the shared pointer takes ownership of it here.
    return std::shared_ptr<Graphics::INativeTexture>(resolver->createPlatformTexture(texture, format));
}

}  // namespace BV::Diorel::Rendering::OpenGL
