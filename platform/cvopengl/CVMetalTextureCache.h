// The CoreVideo Metal texture cache: Metal textures (platform/metal) made from
// pixel buffers. Linux has no memory the CPU and the GPU share, so a texture
// holds a copy of one plane of its buffer: made from the buffer's pixels, and
// given them again after every unlock that was not read-only (the buffer's
// other views, GL's included, hand their newer pixels to the buffer on a lock).
// What Metal draws into the texture stays on the Metal side.
//
// A released texture that nobody else holds goes back to its cache, which hands
// it out again for a buffer plane of the same size and format; a flush drops
// those recycled textures. Caches and textures are CF objects
// (CFRetain/CFRelease or the retain/release calls below).
#pragma once
#include "platform/coremediaio/CoreVideo.h"
#include "platform/cvopengl/CVOpenGLTextureCache.h"
#include "platform/metal/MetalTypes.h"

#include <cstddef>
#include <memory>

namespace Mtl {
class Device;
class Texture;
}  // namespace Mtl

typedef struct CVMetalTextureCacheImpl* CVMetalTextureCacheRef;
typedef struct CVMetalTextureImpl* CVMetalTextureRef;

// Textures are made on `device`; a null device is refused.
CVReturn CVMetalTextureCacheCreate(CFAllocatorRef allocator, CFDictionaryRef cacheAttributes,
                                   const std::shared_ptr<Mtl::Device>& device, CFDictionaryRef textureAttributes,
                                   CVMetalTextureCacheRef* cacheOut);
// One plane of the buffer as a 2D texture of `pixelFormat`. The width and height
// must be the plane's and the format's texel the plane's pixel size
// (kCVReturnInvalidArgument, kCVReturnInvalidPixelFormat otherwise).
CVReturn CVMetalTextureCacheCreateTextureFromImage(CFAllocatorRef allocator, CVMetalTextureCacheRef cache,
                                                   CVImageBufferRef sourceImage, CFDictionaryRef textureAttributes,
                                                   Mtl::PixelFormat pixelFormat, size_t width, size_t height,
                                                   size_t planeIndex, CVMetalTextureRef* textureOut);
// Frees the recycled textures that no texture of the cache uses any more.
void CVMetalTextureCacheFlush(CVMetalTextureCacheRef cache, CVOptionFlags options);
// How many released textures the cache keeps for reuse (at most RECYCLED_TEXTURE_LIMIT).
size_t CVMetalTextureCacheRecycledCount(CVMetalTextureCacheRef cache);
constexpr size_t RECYCLED_TEXTURE_LIMIT = 8;
CVMetalTextureCacheRef CVMetalTextureCacheRetain(CVMetalTextureCacheRef cache);
void CVMetalTextureCacheRelease(CVMetalTextureCacheRef cache);

// The Metal texture; empty for a null reference. Holding it keeps it from being
// recycled when the CoreVideo texture goes.
const std::shared_ptr<Mtl::Texture>& CVMetalTextureGetTexture(CVMetalTextureRef texture);
CVMetalTextureRef CVMetalTextureRetain(CVMetalTextureRef texture);
void CVMetalTextureRelease(CVMetalTextureRef texture);
