#pragma once
// Per-engine-context platform state: the texture caches through which camera
// pixel buffers become GL textures and Metal textures (the Metal device is the
// process's Vulkan device; without one there is no Metal texture cache).

#include "Src/PlatformSpecific/CFRefHolder.h"

#include <cstdint>
#include <memory>

typedef struct CVOpenGLTextureCacheImpl* CVOpenGLTextureCacheRef;
typedef struct CVMetalTextureCacheImpl* CVMetalTextureCacheRef;

namespace Mtl {
class Device;
}

namespace BV {

class BrevantCoreContext;

// The OpenGL texture cache of one engine context. Pixel-buffer textures keep a
// shared reference, so the cache outlives its removal from the context while
// such a texture is still in use.
class OpenGLTextureCache : public CFRefHolder<CVOpenGLTextureCacheRef> {
public:
    using CFRefHolder::CFRefHolder;

    // Recycles textures whose last use has ended.
    void flush();
    std::uint64_t flushCount() const { return flushCount_; }
    CVOpenGLTextureCacheRef handle() const { return get(); }

private:
    std::uint64_t flushCount_ = 0;
};

using MetalTextureCache = CVMetalTextureCacheRef;

class PlatformSpecificContext {
public:
    PlatformSpecificContext() = default;
    PlatformSpecificContext(const PlatformSpecificContext&) = delete;
    PlatformSpecificContext& operator=(const PlatformSpecificContext&) = delete;
    ~PlatformSpecificContext();

    // Creates the cache on first use in the current GL context, flushes it on
    // every call; empty (logged) when the cache cannot be made, and the next
    // call tries again.
    std::shared_ptr<OpenGLTextureCache> getTextureCache();
    void removeTextureCache();
    // Made on first use on the process's Metal device and owned by this object; null
    // (logged) when it cannot be made, and the next call tries again.
    MetalTextureCache getMtlTextureCache();
    // Drops this object's reference; textures made from the cache may still hold it.
    void removeMtlTextureCache();

    // How the OpenGL texture cache is made: a CoreVideo status and the cache.
    // Tests swap in a failing factory; null restores the system's.
    using CacheFactory = std::int32_t (*)(CVOpenGLTextureCacheRef* cache);
    static void setCacheFactoryForTesting(CacheFactory factory);

    // The process's Metal device, made once; null when the machine has none.
    static std::shared_ptr<Mtl::Device> getMtlDevice();
    // No default library on this platform: Metal libraries are compiled from source.
    static void* getMtlLibrary();

private:
    static std::int32_t createOpenGLTextureCache(CVOpenGLTextureCacheRef* cache);

    std::shared_ptr<OpenGLTextureCache> textureCache_;
    MetalTextureCache mtlTextureCache_ = nullptr;
};

// The platform state of an engine context, made on first use; clearing the
// engine context removes its caches.
PlatformSpecificContext& platformContextOf(BrevantCoreContext& context);

}  // namespace BV
