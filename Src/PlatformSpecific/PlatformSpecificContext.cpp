/*
 * Holds the platform objects of one engine context: a GL and a Metal texture cache, each made on
 * first request and kept until removed or until the holder goes. platformContextOf puts the holder
 * in the engine context's slot. The GL cache is shared, so a texture can keep it past its removal;
 * the Metal cache is a plain handle, which a user must retain for the same effect.
 */
#include "Src/PlatformSpecific/PlatformSpecificContext.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Log.h"
#include "platform/cvopengl/CVMetalTextureCache.h"
#include "platform/cvopengl/CVOpenGLTextureCache.h"
#include "platform/gl/GLContextRecord.h"
#include "platform/metal/MetalDevice.h"

#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace BV {

namespace {
// Made in the calling thread's current context (the cache takes the context
// and its pixel format for the shape of the call).
std::int32_t makeCacheInCurrentContext(CVOpenGLTextureCacheRef* cache) {
    return CVOpenGLTextureCacheCreate(nullptr, nullptr, ::Platform::GL::currentContext(), nullptr, nullptr, cache);
}
std::atomic<PlatformSpecificContext::CacheFactory> cacheFactory{makeCacheInCurrentContext};
}  // namespace

std::int32_t PlatformSpecificContext::createOpenGLTextureCache(CVOpenGLTextureCacheRef* cache) {
    return cacheFactory.load()(cache);
}

void PlatformSpecificContext::setCacheFactoryForTesting(CacheFactory factory) {
    // Null restores the default, so the stored factory is never null and createOpenGLTextureCache
    // can call it unchecked.
    cacheFactory.store(factory ? factory : makeCacheInCurrentContext);
}

void OpenGLTextureCache::flush() {
    // Counts calls, including those made with no cache to flush.
    ++flushCount_;
    if (get())
        CVOpenGLTextureCacheFlush(get(), 0);
}

PlatformSpecificContext::~PlatformSpecificContext() {
    if (mtlTextureCache_)
        CVMetalTextureCacheRelease(mtlTextureCache_);
}

std::shared_ptr<OpenGLTextureCache> PlatformSpecificContext::getTextureCache() {
    if (!textureCache_) {
        CVOpenGLTextureCacheRef made = nullptr;
        const CVReturn status = createOpenGLTextureCache(&made);
        // A failure is not remembered: the member stays empty and the next call tries again.
        if (status != kCVReturnSuccess) {
            BV_LOG_ERROR("Error in OpenGL texture cache create %d\n", static_cast<int>(status));
            return {};
        }
        BV_LOG_INFO("CORE: Created GL Texture cache\n");
        textureCache_ = std::make_shared<OpenGLTextureCache>(made);
    }
    // Runs on every successful call, so fetching a cache that was just made flushes it too.
    textureCache_->flush();
    return textureCache_;
}

void PlatformSpecificContext::removeTextureCache() {
    if (!textureCache_)
        return;
    BV_LOG_INFO("CORE: Deleted GL Texture cache\n");
    // Flushed before the reset, since textures sharing the cache may keep it alive.
    textureCache_->flush();
    textureCache_.reset();
}

MetalTextureCache PlatformSpecificContext::getMtlTextureCache() {
    if (mtlTextureCache_)
        return mtlTextureCache_;
    CVMetalTextureCacheRef made = nullptr;
    const CVReturn status = CVMetalTextureCacheCreate(nullptr, nullptr, getMtlDevice(), nullptr, &made);
    if (status != kCVReturnSuccess) {
        BV_LOG_ERROR("CORE: [Metal] Error creating metal texture cache %zd\n", static_cast<ssize_t>(status));
        return nullptr;
    }
    // The context keeps this reference; the caller gets a borrowed handle.
    mtlTextureCache_ = made;
    return mtlTextureCache_;
}

void PlatformSpecificContext::removeMtlTextureCache() {
    BV_LOG_INFO("CORE: clearing metal caches 0x%zx\n", reinterpret_cast<size_t>(mtlTextureCache_));
    if (mtlTextureCache_)
        CVMetalTextureCacheRelease(mtlTextureCache_);
    // Cleared so that neither the destructor nor a second removal releases it again.
    mtlTextureCache_ = nullptr;
}

std::shared_ptr<Mtl::Device> PlatformSpecificContext::getMtlDevice() { return Mtl::Device::systemDefault(); }

void* PlatformSpecificContext::getMtlLibrary() { return nullptr; }

PlatformSpecificContext& platformContextOf(BrevantCoreContext& context) {
    // Taken by reference, so the new holder stays in the engine context and later calls find it.
    std::shared_ptr<PlatformSpecificContext>& slot = context.platformContextSlot();
    if (!slot)
        slot = std::make_shared<PlatformSpecificContext>();
    return *slot;
}

}  // namespace BV
