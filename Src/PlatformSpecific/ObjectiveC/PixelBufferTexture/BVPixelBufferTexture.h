#pragma once
// An engine texture whose pixels live in a CPU pixel buffer: seen by GL
// through the engine context's texture cache (a rectangle texture kept
// coherent with the buffer) and by the CPU between lock and unlock. Video
// frames arrive in such buffers and system images wrap them without a copy.
// Made, used and destroyed on the thread that holds the engine's GL context.

#include "Src/OpenGL/Textures/TextureBase.h"

#include <cstdint>
#include <memory>

typedef struct CVPixelBufferImpl* CVPixelBufferRef;
typedef struct CVOpenGLTextureImpl* CVOpenGLTextureRef;
typedef struct CVMetalTextureCacheImpl* CVMetalTextureCacheRef;
typedef struct CVMetalTextureImpl* CVMetalTextureRef;

namespace Mtl {
class Texture;
}

namespace BV {

class OpenGLTextureCache;

class PixelBufferTexture : public TextureBase {
public:
    // Process-wide switches, set once at the first construction from the
    // engine context's experiment provider: keep the texture caches alive
    // while a texture of theirs exists; flush the GL cache when a texture goes.
    static bool experimentalRetainAppleTexturePooling;
    static bool experimentalFlushAppleTexturePool;
    // Copies both switches once per process, from the current GL context's
    // engine context; the engine facade calls it at construction, the first
    // texture otherwise.
    static void copyExperimentSwitches();

    // A new buffer of the size: Red and Grayscale one byte per pixel, RY two,
    // RGBAHalfFloat a half float; any other colour space becomes BGRA.
    // Throws BV::Exception when the buffer cannot be made and
    // PixelBufferTextureException when GL cannot see it.
    PixelBufferTexture(int width, int height, ColorSpace colorSpace);
    // One plane of an existing buffer (retained), colour space Undefined.
    PixelBufferTexture(CVPixelBufferRef pixelBuffer, std::uint64_t plane);
    ~PixelBufferTexture() override;

    // glFlush, then the buffer's base address locked read-only (GL's newer
    // pixels are read back into the buffer); returns that base address.
    void* lock() override;
    void unlock() override;
    // Copies rows of the plane; run between lock and unlock.
    void readData4(void* buffer, std::size_t bytesPerRow, int firstRow, int rowCount) override;
    bool isPixelBufferTexture() override { return true; }
    int getBytesPerRow() const override;
    // Copies the image's rows into the buffer and hands them to GL.
    void loadImage(const Image* image) override;

    CVPixelBufferRef getPixelBuffer() const { return pixelBuffer; }
    std::uint64_t getPlane() const { return plane; }

    // Image sharing (IReadableTexture).
    CVPixelBufferImpl* sharedPixelBuffer() override { return pixelBuffer; }
    int sharedPixelBufferPlane() const override { return static_cast<int>(plane); }
    void lockSharedPixelBuffer() override { lock(); }
    void unlockSharedPixelBuffer() override { unlock(); }

    // The Metal side, made once through the engine context's Metal texture cache.
    // With flushGl, GL's drawing is submitted and handed to the Metal side first
    // (this platform has no memory both see: the buffer carries it across). No
    // texture (logged) when the cache or the view cannot be made.
    void loadMetalTexture(bool flushGl);
    const std::shared_ptr<Mtl::Texture>& getMetalTexture(bool flushGl);
    CVMetalTextureRef getCVMetalTexture(bool flushGl);
    std::uint64_t getMetalPixelFormat();

private:
    void init();
    void createPixelBuffer();
    void loadGlTexture();
    void release() noexcept;

    std::uint64_t plane = 0;
    std::uint64_t metalPixelFormat = 0;
    CVPixelBufferRef pixelBuffer = nullptr;
    std::weak_ptr<OpenGLTextureCache> glTextureCache;
    std::shared_ptr<OpenGLTextureCache> retainedGlTextureCache;
    CVOpenGLTextureRef glView = nullptr;
    CVMetalTextureCacheRef retainedMetalTextureCache = nullptr;
    CVMetalTextureRef metalView = nullptr;
    std::shared_ptr<Mtl::Texture> metalTexture;
};

}  // namespace BV
