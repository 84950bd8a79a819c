// The CoreVideo OpenGL texture cache: GL textures made from pixel buffers.
// Linux has no memory the CPU and the GPU share, so a texture is a
// GL_TEXTURE_RECTANGLE with a copy of its buffer's pixels, kept coherent with
// the buffer: a base-address lock made while a GL context is current reads the
// texture back into the buffer, and an unlock that was not read-only uploads
// the buffer into the texture. Caches and textures are CF objects
// (CFRetain/CFRelease or the retain/release calls below).
#pragma once
#include "platform/coremediaio/CoreVideo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CVOpenGLTextureCacheImpl* CVOpenGLTextureCacheRef;
typedef struct CVOpenGLTextureImpl* CVOpenGLTextureRef;

enum {
    kCVReturnError = -6660,
    kCVReturnUnsupported = -6667,
};

// The contexts are accepted for the shape of the call and not used: textures
// are made in the context current at creation (or one sharing with it).
CVReturn CVOpenGLTextureCacheCreate(CFAllocatorRef allocator, CFDictionaryRef cacheAttributes, void* cglContext,
                                    void* cglPixelFormat, CFDictionaryRef textureAttributes,
                                    CVOpenGLTextureCacheRef* cacheOut);
// Plane 0 of the buffer, in the GL context current on the calling thread.
CVReturn CVOpenGLTextureCacheCreateTextureFromImage(CFAllocatorRef allocator, CVOpenGLTextureCacheRef cache,
                                                    CVImageBufferRef sourceImage, CFDictionaryRef attributes,
                                                    CVOpenGLTextureRef* textureOut);
// One plane of a bi-planar buffer (luma: GL_R8, chroma pairs: GL_RG8).
CVReturn CVOpenGLTextureCacheCreateTextureFromImagePlane(CFAllocatorRef allocator, CVOpenGLTextureCacheRef cache,
                                                         CVImageBufferRef sourceImage, size_t planeIndex,
                                                         CVOpenGLTextureRef* textureOut);
// Deletes the GL names of textures released while no context was current
// (needs a current context of the share group).
void CVOpenGLTextureCacheFlush(CVOpenGLTextureCacheRef cache, CVOptionFlags options);
CVOpenGLTextureCacheRef CVOpenGLTextureCacheRetain(CVOpenGLTextureCacheRef cache);
void CVOpenGLTextureCacheRelease(CVOpenGLTextureCacheRef cache);

uint32_t CVOpenGLTextureGetTarget(CVOpenGLTextureRef texture);
uint32_t CVOpenGLTextureGetName(CVOpenGLTextureRef texture);
CVOpenGLTextureRef CVOpenGLTextureRetain(CVOpenGLTextureRef texture);
void CVOpenGLTextureRelease(CVOpenGLTextureRef texture);

#ifdef __cplusplus
}
#endif
