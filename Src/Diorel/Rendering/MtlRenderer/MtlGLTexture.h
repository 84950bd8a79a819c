#pragma once
// A picture both graphics interfaces see: an OpenGL texture and a Metal
// texture of the same size kept consistent across them. OpenGL writes reach
// Metal through updateFromGLSource (after a GL fence), Metal's reach OpenGL
// through syncToGL (after the frame's command buffer completed). On this
// platform the two sides are two images joined by a synchronised copy: the GL
// driver's memory-object import is not used.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"

#include <glm/mat3x3.hpp>

#include <memory>

namespace Mtl {
class CommandBuffer;
}

namespace BV::Diorel::Rendering {

class GLTexture;

class MtlGLTexture final : public Graphics::INativeTexture, public IMtlTexture {
public:
    // Needs the engine's OpenGL context current. The mode argument is not used: the
    // texture has one level.
    static MtlGLTexture* create(std::uint32_t width, std::uint32_t height, Format format, MipmapMode mode,
                                std::uint32_t hints);
    ~MtlGLTexture() override;

    // The OpenGL source drawn into the picture for Metal; false when the source has no GL side.
    bool updateFromGLSource(const Graphics::INativeTexture& source);
    // Waits for the command buffer that drew into the Metal side (unless it completed), then
    // hands the pixels to OpenGL.
    void syncToGL(const std::shared_ptr<Mtl::CommandBuffer>& buffer);
    const std::shared_ptr<GLTexture>& getGLTexture() const { return glTexture; }
    static const char* sharingMode() { return "synchronised copy"; }

    int getResourceType() const override { return 2; }
    int getTextureType() const override { return 0; }
    unsigned getWidth() const override { return width; }
    unsigned getHeight() const override { return height; }
    unsigned getDepth() const override { return 1; }
    unsigned getMipmapCount() const override { return 1; }
    unsigned getArraySize() const override { return 1; }
    Format getFormat() const override { return format; }
    unsigned getSamples() const override { return 1; }
    MipmapMode getMipmapMode() const override { return MipmapMode::Single; }
    bool isExternal() const override { return true; }
    std::shared_ptr<TextureBase> getEngineTexture() const override { return engineTexture; }
    void update(const void*, unsigned) override {}
    void update(unsigned x, unsigned y, unsigned z, unsigned width, unsigned height, unsigned depth, const void* data,
                unsigned level) override;
    void invalidateMipmaps() override {}

    const std::shared_ptr<Mtl::Texture>& getTexture() override { return metal; }
    Mtl::PixelFormat getPixelFormat() const override;
    bool isUploadedToGPU() const override { return true; }

private:
    MtlGLTexture(std::uint32_t width, std::uint32_t height, Format format);
    std::uint32_t width, height;
    Format format;
    std::shared_ptr<TextureBase> engineTexture;
    std::shared_ptr<GLTexture> glTexture;
    std::shared_ptr<Mtl::Texture> metal;
    std::uint32_t readFramebuffer = 0;
};

}  // namespace BV::Diorel::Rendering
