/*
 * Copies one plane of a pixel buffer into a Metal texture and keeps the copy current. Creation
 * checks the request, takes a texture of the same shape from the cache's recycled list or else
 * from the device, uploads the plane and registers the result as a mirror of the buffer, whose
 * writable unlocks then upload again. A texture retains its cache and its buffer, so their owners
 * may let go first. The cache's lock guards the recycled list and nothing else.
 */
#include "platform/cvopengl/CVMetalTextureCache.h"

#include "platform/coremediaio/CFObject.h"
#include "platform/coremediaio/PixelBufferMirror.h"
#include "platform/metal/MetalDevice.h"

#include <exception>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Bytes of one pixel of a buffer plane; 0 for a plane Metal cannot see.
size_t planePixelSize(OSType pixelFormat, size_t plane) {
    switch (pixelFormat) {
        case kCVPixelFormatType_32BGRA:
        case kCVPixelFormatType_32ARGB: return plane == 0 ? 4 : 0;
        case kCVPixelFormatType_OneComponent8: return plane == 0 ? 1 : 0;
        case kCVPixelFormatType_TwoComponent8:
        case kCVPixelFormatType_DepthFloat16:
        case kCVPixelFormatType_DisparityFloat16: return plane == 0 ? 2 : 0;
        // Plane 0 is luma with 1 byte a pixel, plane 1 is chroma with a 2 byte pair; a further
        // plane gives 0.
        case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
        case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange: return plane == 0 ? 1 : plane == 1 ? 2 : 0;
        default: return 0;
    }
}

// Compares the fields that creation sets in its descriptor. A field set there later must be
// compared here too, or a texture of the wrong kind could be reused.
bool sameShape(const Mtl::TextureDescriptor& a, const Mtl::TextureDescriptor& b) {
    return a.pixelFormat == b.pixelFormat && a.width == b.width && a.height == b.height && a.usage == b.usage;
}

}  // namespace

struct CVMetalTextureCacheImpl : Platform::CF::CFObject {
    std::shared_ptr<Mtl::Device> device;
    std::mutex lock;
    std::vector<std::shared_ptr<Mtl::Texture>> recycled;  // oldest first

    // Gives the oldest recycled texture of this shape, or a new one. A recycled texture still
    // holds the pixels of its last use, so the caller must upload before handing it out. The
    // device is called with the lock already dropped, so making a texture holds up no other
    // thread's recycling.
    std::shared_ptr<Mtl::Texture> take(const Mtl::TextureDescriptor& descriptor) {
        {
            std::lock_guard<std::mutex> hold(lock);
            for (auto it = recycled.begin(); it != recycled.end(); ++it)
                if (sameShape((*it)->descriptor(), descriptor)) {
                    std::shared_ptr<Mtl::Texture> texture = std::move(*it);
                    // The pointer is moved out first, because erasing destroys the element.
                    recycled.erase(it);
                    return texture;
                }
        }
        return device->newTexture(descriptor);
    }
    // The argument is passed by value and moved in by the callers, so a use count of 1 means this
    // parameter is the sole owner.
    void recycle(std::shared_ptr<Mtl::Texture> texture) {
        // A texture someone still holds is theirs: it must not be handed out again.
        if (!texture || texture.use_count() != 1)
            return;
        std::lock_guard<std::mutex> hold(lock);
        // With 8 textures waiting, the oldest is dropped and the ninth takes the last place.
        if (recycled.size() == RECYCLED_TEXTURE_LIMIT)
            recycled.erase(recycled.begin());
        recycled.push_back(std::move(texture));
    }
    CFTypeID typeId() const override { return Platform::CF::TypeIds::METAL_TEXTURE_CACHE; }
};

struct CVMetalTextureImpl : Platform::CF::CFObject, Platform::CF::IPixelBufferMirror {
    CVMetalTextureCacheImpl* cache = nullptr;  // retained
    CVPixelBufferRef buffer = nullptr;         // retained
    size_t plane = 0;
    std::shared_ptr<Mtl::Texture> texture;

    // Runs on the last release. The mirror is removed first, so the buffer stops calling an object
    // that is going away. The cache is released last: recycle() needs it alive, and this may be
    // the reference that frees it.
    ~CVMetalTextureImpl() override {
        if (buffer) {
            Platform::CF::removePixelBufferMirror(buffer, this);
            CVPixelBufferRelease(buffer);
        }
        cache->recycle(std::move(texture));
        CFRelease(cache);
    }

    // Copies the whole plane, giving the buffer's own stride so that row padding stays out of the
    // texture. Without a base address the texture keeps its old content.
    void upload() {
        const size_t bytesPerRow = CVPixelBufferGetBytesPerRowOfPlane(buffer, plane);
        const void* pixels = CVPixelBufferGetBaseAddressOfPlane(buffer, plane);
        if (!pixels)
            return;
        Mtl::Region region;
        region.size = {texture->width(), texture->height(), 1};
        texture->replaceRegion(region, 0, 0, pixels, bytesPerRow, bytesPerRow * texture->height());
    }

    void willLockBaseAddress(CVPixelBufferRef, CVOptionFlags) override {}
    void didUnlockBaseAddress(CVPixelBufferRef, CVOptionFlags flags) override {
        if ((flags & kCVPixelBufferLock_ReadOnly) == 0)
            upload();
    }
    CFTypeID typeId() const override { return Platform::CF::TypeIds::METAL_TEXTURE; }
};

CVReturn CVMetalTextureCacheCreate(CFAllocatorRef, CFDictionaryRef, const std::shared_ptr<Mtl::Device>& device,
                                   CFDictionaryRef, CVMetalTextureCacheRef* cacheOut) {
    if (!cacheOut || !device)
        return kCVReturnInvalidArgument;
    auto* cache = new (std::nothrow) CVMetalTextureCacheImpl;
    if (!cache)
        return kCVReturnAllocationFailed;
    cache->device = device;
    *cacheOut = cache;
    return kCVReturnSuccess;
}

CVReturn CVMetalTextureCacheCreateTextureFromImage(CFAllocatorRef, CVMetalTextureCacheRef cache,
                                                   CVImageBufferRef sourceImage, CFDictionaryRef,
                                                   Mtl::PixelFormat pixelFormat, size_t width, size_t height,
                                                   size_t planeIndex, CVMetalTextureRef* textureOut) {
    if (!cache || !sourceImage || !textureOut)
        return kCVReturnInvalidArgument;
    // A buffer that is not planar counts as having one plane, index 0.
    const size_t planes = CVPixelBufferIsPlanar(sourceImage) ? CVPixelBufferGetPlaneCount(sourceImage) : 1;
    // The size is the plane's, not the buffer's: plane 1 of an 8 by 6 bi-planar buffer takes 4 by
    // 3.
    if (planeIndex >= planes || width == 0 || height == 0 ||
        width != CVPixelBufferGetWidthOfPlane(sourceImage, planeIndex) ||
        height != CVPixelBufferGetHeightOfPlane(sourceImage, planeIndex))
        return kCVReturnInvalidArgument;
    const size_t pixelSize = planePixelSize(CVPixelBufferGetPixelFormatType(sourceImage), planeIndex);
    // The formats are matched by byte count alone, so a 4 byte plane accepts a 4 byte colour
    // format whatever its channel order.
    if (pixelSize == 0 || pixelSize != Mtl::bytesPerPixel(pixelFormat) || Mtl::isDepthStencil(pixelFormat))
        return kCVReturnInvalidPixelFormat;
    // The upload reads width * pixelSize bytes from each row, which a shorter stride could not
    // supply.
    if (CVPixelBufferGetBytesPerRowOfPlane(sourceImage, planeIndex) < width * pixelSize)
        return kCVReturnInvalidArgument;

    Mtl::TextureDescriptor descriptor;
    descriptor.pixelFormat = pixelFormat;
    descriptor.width = static_cast<std::uint32_t>(width);
    descriptor.height = static_cast<std::uint32_t>(height);
    descriptor.usage = Mtl::TextureUsage::SHADER_READ | Mtl::TextureUsage::RENDER_TARGET;
    std::shared_ptr<Mtl::Texture> made;
    try {
        made = cache->take(descriptor);
    } catch (const std::exception&) {
        return kCVReturnError;
    }
    if (!made)
        return kCVReturnError;
    auto* texture = new (std::nothrow) CVMetalTextureImpl;
    if (!texture) {
        cache->recycle(std::move(made));
        return kCVReturnAllocationFailed;
    }
    // The destructor uses the cache unchecked, so it is set and retained before the upload can
    // fail. Releasing the texture after a failure then returns the buffer, the Metal texture and
    // the cache reference together.
    texture->cache = cache;
    cache->retain();
    texture->texture = std::move(made);
    texture->plane = planeIndex;
    texture->buffer = CVPixelBufferRetain(sourceImage);
    try {
        texture->upload();
    } catch (const std::exception&) {
        CFRelease(texture);
        return kCVReturnError;
    }
    // Registered after the first upload has succeeded, so the buffer never calls a texture that
    // failed.
    Platform::CF::addPixelBufferMirror(sourceImage, texture);
    *textureOut = texture;
    return kCVReturnSuccess;
}

void CVMetalTextureCacheFlush(CVMetalTextureCacheRef cache, CVOptionFlags) {
    if (!cache)
        return;
    // Declared before the lock guard and therefore destroyed after it: the textures are freed once
    // the lock is open again.
    std::vector<std::shared_ptr<Mtl::Texture>> dropped;
    std::lock_guard<std::mutex> hold(cache->lock);
    dropped.swap(cache->recycled);
}

size_t CVMetalTextureCacheRecycledCount(CVMetalTextureCacheRef cache) {
    if (!cache)
        return 0;
    std::lock_guard<std::mutex> hold(cache->lock);
    return cache->recycled.size();
}

CVMetalTextureCacheRef CVMetalTextureCacheRetain(CVMetalTextureCacheRef cache) {
    if (cache)
        cache->retain();
    return cache;
}
void CVMetalTextureCacheRelease(CVMetalTextureCacheRef cache) { CFRelease(cache); }

// The reference points into the CoreVideo texture and ends with it; a caller that needs the Metal
// texture for longer must copy the pointer.
const std::shared_ptr<Mtl::Texture>& CVMetalTextureGetTexture(CVMetalTextureRef texture) {
    static const std::shared_ptr<Mtl::Texture> none;
    return texture ? texture->texture : none;
}
CVMetalTextureRef CVMetalTextureRetain(CVMetalTextureRef texture) {
    if (texture)
        texture->retain();
    return texture;
}
void CVMetalTextureRelease(CVMetalTextureRef texture) { CFRelease(texture); }
