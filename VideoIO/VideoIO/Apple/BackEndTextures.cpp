/*
 * Wraps pixel buffers as textures of whichever back end is current and brackets drawing into them,
 * so that the pixels can be read afterwards. The back end is recognised by the dynamic type of its
 * resolver or renderer, and on any other than Metal the bracket does nothing.
 */
#include "VideoIO/VideoIO/Apple/internal/BackEndTextures.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlGLTexture.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"
#include "platform/metal/MetalCommands.h"

namespace BV::BackEndTextures {

namespace {
using Format = Graphics::INativeTexture::Format;
}

std::shared_ptr<Graphics::INativeTexture> wrapPixelBuffer(CVPixelBufferRef buffer) {
    return wrapPixelBuffer(std::make_shared<PixelBufferTexture>(buffer, 0));
}

std::shared_ptr<Graphics::INativeTexture> wrapPixelBuffer(const std::shared_ptr<PixelBufferTexture>& surface) {
    Diorel::Resolver& resolver = Diorel::Infrastructure::SharedResources::currentResolver();
    std::shared_ptr<Graphics::INativeTexture> texture;
    // The Metal case needs the shared texture type, since finish looks for exactly that type when
    // it copies back.
    if (dynamic_cast<const Diorel::Rendering::MtlResolver*>(&resolver))
        texture.reset(Diorel::Rendering::MtlGLTexture::create(surface, Format::RGBA8));
    else
        texture.reset(resolver.createPlatformTexture(surface, Format::RGBA8));
    if (!texture)
        throw Exception("The render back end cannot wrap a pixel buffer");
    return texture;
}

SurfaceDrawing::SurfaceDrawing(Diorel::Rendering::IRenderer& renderer) : renderer_(renderer) {
    // The drawing gets a command buffer that this object submits and waits for.
    if (auto* metal = dynamic_cast<Diorel::Rendering::MtlRenderer*>(&renderer_)) {
        // Remembered so that finish can leave the renderer as it was found, with a scope open or
        // without one.
        scopeWasOpen_ = metal->isScopeOpen();
        if (!scopeWasOpen_)
            metal->beginRenderScope();
    }
}

void SurfaceDrawing::finish(Graphics::INativeTexture& target) {
    auto* metal = dynamic_cast<Diorel::Rendering::MtlRenderer*>(&renderer_);
    if (!metal || !metal->isScopeOpen())
        return;
    // Taken before the scope ends, because the copy back below needs the buffer that held the
    // drawing and not the one of a reopened scope.
    const std::shared_ptr<Mtl::CommandBuffer> drawn = metal->getCommandBufferStates().main;
    metal->endRenderScope(Diorel::Rendering::MtlRenderer::CommandBufferWaitType::Completed);
    if (scopeWasOpen_)
        metal->beginRenderScope();
    if (auto* shared = dynamic_cast<Diorel::Rendering::MtlGLTexture*>(&target))
        shared->syncToGL(drawn);
}

}  // namespace BV::BackEndTextures
