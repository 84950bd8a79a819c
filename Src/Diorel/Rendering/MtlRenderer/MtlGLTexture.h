#pragma once
// A picture both graphics interfaces see: an OpenGL texture and a Metal
// texture of the same size kept consistent across them. OpenGL writes reach
// Metal through updateFromGLSource (finished behind a GL fence), Metal's reach
// OpenGL through syncToGL (after the frame's command buffer completed).
//
// Where the GL driver imports the Vulkan device's memory (GL_EXT_memory_object_fd,
// the same driver and device), both sides are views of one allocation and
// nothing is copied. Elsewhere the two sides are two images joined by a
// synchronised copy.

#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"

#include <glm/mat3x3.hpp>

#include <memory>

namespace Mtl {
class CommandBuffer;
}

typedef struct CVPixelBufferImpl* CVPixelBufferRef;

namespace BV {
class PixelBufferTexture;
}

namespace BV::Diorel::Rendering {

class GLTexture;
class RectangleTo2DShader;
class ScreenTextureShader;

class MtlGLTexture final : public Graphics::INativeTexture, public IMtlTexture, public GLTextureWithConversion {
public:
    // Needs the engine's OpenGL context current. The texture has one level: a mode
    // with mipmaps (Mipmapped, MipmappedGenerated) throws.
    static MtlGLTexture* create(std::uint32_t width, std::uint32_t height, Format format, MipmapMode mode,
                                std::uint32_t hints);
    // Over a pixel-buffer surface (a video frame, say), of the surface's size. Its GL
    // side is a rectangle texture, which the conversion draws into this texture's 2D
    // side; Metal's drawing is handed back to the surface by syncToGL.
    static MtlGLTexture* create(const std::shared_ptr<PixelBufferTexture>& surface, Format format);
    // Over one plane of a pixel buffer (retained by the surface made for it).
    static MtlGLTexture* create(CVPixelBufferRef buffer, Format format, std::uint64_t plane);
    ~MtlGLTexture() override;

    // The OpenGL source (2D or rectangle) drawn over the whole picture for Metal (into the
    // surface, if there is one, then converted), each texel at (u, v) taken from the source at
    // uvTransform * (u, v, 1); false when the source has no GL side. A rectangle source or an
    // integer format is stretched without a transform only (others throw).
    bool updateFromGLSource(const Graphics::INativeTexture& source, const glm::mat3& uvTransform);
    // Waits for the command buffer that drew into the Metal side (unless it completed), then
    // hands the pixels to OpenGL (and to the surface, if there is one).
    void syncToGL(const std::shared_ptr<Mtl::CommandBuffer>& buffer);
    const std::shared_ptr<PixelBufferTexture>& getSurface() const { return surface; }
    // The 2D side always exists; converting draws the surface into it (no surface: nothing to do).
    void prepareConversion() override { updateConversion(); }
    void updateConversion() override;
    const GLTexture* getConvertedTexture() const override { return glTexture.get(); }
    const std::shared_ptr<GLTexture>& getGLTexture() const { return glTexture; }

    enum class Sharing { SharedMemory, SynchronisedCopy };
    Sharing sharing() const { return mode; }
    static const char* sharingName(Sharing sharing);
    // The uncompressed colour formats; others are refused.
    static bool takesFormat(Format format);
    // Whether new textures of the format share memory on the current GL context.
    static bool canShareMemory(Format format);
    // Tests run the copy path on machines that could share memory.
    static void setSharedMemoryAllowedForTesting(bool allowed);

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
    void makeSharedMemorySides();
    void makeCopiedSides();
    void drawIntoSurface();
    // The source drawn through the transform over the whole GL texture `texture` of `target`.
    void drawOver(const GLTexture& source, const glm::mat3& uvTransform, std::uint32_t target, std::uint32_t texture);
    // The 2D side's pixels copied to Metal where the two are not one allocation.
    void handToMetal();
    void uploadToGL(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const void* data);
    // GL names of this texture's own, released in the destructor.
    struct GLNames {
        std::uint32_t readFramebuffer = 0, drawFramebuffer = 0;
        std::uint32_t memoryObject = 0, texture = 0;
        ~GLNames();
    };

    // Released in reverse order: the GL views, then the GL names over the memory,
    // then the Metal side that owns the allocation.
    std::uint32_t width, height;
    Format format;
    Sharing mode = Sharing::SynchronisedCopy;
    std::shared_ptr<Mtl::Texture> metal;
    GLNames names;
    std::shared_ptr<TextureBase> engineTexture;
    std::shared_ptr<GLTexture> glTexture;
    std::shared_ptr<PixelBufferTexture> surface;
    std::unique_ptr<Graphics::INativeTexture> surfaceView;  // the surface as a GL texture
    std::shared_ptr<ScreenTextureShader> copyShader;        // made by the first drawn copy
    std::shared_ptr<RectangleTo2DShader> conversionShader;  // made by the first rectangle drawn
};

}  // namespace BV::Diorel::Rendering
