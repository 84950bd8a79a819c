/*
 * Presents a GLRenderBuffer through the INativeTexture interface, so code that handles textures
 * can also carry a render target. The object shares ownership of its buffer, and getRenderBuffer()
 * gives access to it for attaching. Its shape is fixed to a single mip level with no depth and no
 * array layers.
 */
#pragma once
// A texture face of a multisampled or depth-stencil render buffer: it can be
// rendered to (attached by the renderer) but never filled with data.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Rendering/OpenGL/GLObject.h"

#include <memory>

namespace BV::Diorel::Rendering {

class GLRenderBuffer;
class GLTexture;

class GLFramebufferTexture : public Graphics::INativeTexture, public GLObject {
public:
    explicit GLFramebufferTexture(std::shared_ptr<GLRenderBuffer> renderBuffer);
    ~GLFramebufferTexture() override;

    int getResourceType() const override { return 2; }
    int getTextureType() const override { return 0; }
    // Size, format and sample count are defined out of line because GLRenderBuffer is only
    // forward-declared here.
    unsigned getWidth() const override;
    unsigned getHeight() const override;
    unsigned getDepth() const override { return 0; }
    unsigned getMipmapCount() const override { return 1; }
    unsigned getArraySize() const override { return 0; }
    Format getFormat() const override;
    unsigned getSamples() const override;
    MipmapMode getMipmapMode() const override { return MipmapMode::Single; }
    void update(const void* data, unsigned level) override;
    void update(unsigned x, unsigned y, unsigned z, unsigned width, unsigned height, unsigned depth, const void* data,
                unsigned level) override;
    void invalidateMipmaps() override;

    // Returns a reference to the member, so copy the pointer to keep the buffer alive beyond this
    // object.
    const std::shared_ptr<GLRenderBuffer>& getRenderBuffer() const { return renderBuffer; }

private:
    std::shared_ptr<GLTexture> texture;
    std::shared_ptr<GLRenderBuffer> renderBuffer;
};

}  // namespace BV::Diorel::Rendering
