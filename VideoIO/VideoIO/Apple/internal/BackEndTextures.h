#pragma once
// Pixel buffers as textures of the current render back end. OpenGL draws and
// samples the buffer's rectangle texture itself; the Metal back end (over
// Vulkan) works on a texture shared between both interfaces, whose drawing
// has to be handed back to the buffer before its pixels are read.

#include <memory>

#include "Src/Common/Graphics/INativeTexture.h"
#include "platform/coremediaio/CoreVideo.h"

namespace BV {
class PixelBufferTexture;
}

namespace BV::Diorel::Rendering {
class IRenderer;
}

namespace BV::BackEndTextures {

// Plane 0 of the buffer (retained by the result) as an RGBA texture of the current back end.
std::shared_ptr<Graphics::INativeTexture> wrapPixelBuffer(CVPixelBufferRef buffer);
std::shared_ptr<Graphics::INativeTexture> wrapPixelBuffer(const std::shared_ptr<PixelBufferTexture>& surface);

// Drawing into a wrapped buffer whose pixels are read afterwards. Made before the
// render target begins; `finish`, after it ended, makes the drawing reach the buffer's
// GL texture: on the Metal back end the renderer's work is submitted, waited for and
// copied back (a frame's open work goes on in a new command buffer); on OpenGL there
// is nothing to do.
class SurfaceDrawing {
public:
    explicit SurfaceDrawing(Diorel::Rendering::IRenderer& renderer);
    void finish(Graphics::INativeTexture& target);

private:
    Diorel::Rendering::IRenderer& renderer_;
    bool scopeWasOpen_ = false;
};

}  // namespace BV::BackEndTextures
