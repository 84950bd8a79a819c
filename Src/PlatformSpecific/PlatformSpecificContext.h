#pragma once
// Per-engine-context platform state: the texture cache through which camera
// pixel buffers become GL textures, and the Metal texture cache, which this
// platform never has (there is no Metal device).

#include <cstdint>
#include <memory>

typedef struct CVOpenGLTextureCacheImpl* CVOpenGLTextureCacheRef;

namespace BV {

class BrevantCoreContext;

// The OpenGL texture cache of one engine context. Pixel-buffer textures keep a
// shared reference, so the cache outlives its removal from the context while
// such a texture is still in use.
class OpenGLTextureCache {
public:
    OpenGLTextureCache() = default;
    OpenGLTextureCache(const OpenGLTextureCache&) = delete;
    OpenGLTextureCache& operator=(const OpenGLTextureCache&) = delete;
    ~OpenGLTextureCache();

    // Recycles textures whose last use has ended.
    void flush();
    std::uint64_t flushCount() const { return flushCount_; }
    // The CoreVideo cache, made on first use (null when it cannot be made).
    CVOpenGLTextureCacheRef handle();

private:
    std::uint64_t flushCount_ = 0;
    CVOpenGLTextureCacheRef handle_ = nullptr;
};

using MetalTextureCache = void*;

class PlatformSpecificContext {
public:
    PlatformSpecificContext() = default;
    PlatformSpecificContext(const PlatformSpecificContext&) = delete;
    PlatformSpecificContext& operator=(const PlatformSpecificContext&) = delete;
    ~PlatformSpecificContext();

    // Creates the cache on first use, flushes it on every call.
    std::shared_ptr<OpenGLTextureCache> getTextureCache();
    void removeTextureCache();
    // Null on this platform (logged): there is no Metal device.
    MetalTextureCache getMtlTextureCache();
    void removeMtlTextureCache();

    // The process's Metal device and default library: none on this platform.
    static void* getMtlDevice();
    static void* getMtlLibrary();

private:
    std::shared_ptr<OpenGLTextureCache> textureCache_;
    MetalTextureCache mtlTextureCache_ = nullptr;
};

// The platform state of an engine context, made on first use; clearing the
// engine context removes its caches.
PlatformSpecificContext& platformContextOf(BrevantCoreContext& context);

}  // namespace BV
