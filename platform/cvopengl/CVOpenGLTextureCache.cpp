/*
 * Keeps a GL rectangle texture and one plane of a pixel buffer in step by copying between them.
 * Creation checks the context, the GL version and the layout, uploads the plane and registers the
 * texture as a mirror; afterwards a lock of the buffer downloads the texture and a writable unlock
 * uploads it again. Both copies are skipped when the calling thread has no current context. A
 * texture released in that state leaves its GL name in the cache's orphan list, which the next
 * creation or flush empties.
 */
#include "platform/cvopengl/CVOpenGLTextureCache.h"

#include "platform/coremediaio/CFObject.h"
#include "platform/coremediaio/PixelBufferMirror.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <mutex>
#include <new>
#include <vector>

namespace {

// How a plane's bytes are seen by GL.
struct PlaneLayout {
    // The sized format of the texture's storage. The next two fields describe the bytes in client
    // memory, and a bytesPerPixel of 0 marks a plane that has no layout.
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
    size_t bytesPerPixel = 0;
};

PlaneLayout layoutOf(OSType pixelFormat, size_t plane) {
    switch (pixelFormat) {
        case kCVPixelFormatType_32BGRA: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4};
        // Bytes A, R, G, B read as one little-endian word put B in the top 8 bits and A in the
        // lowest, the order that GL_BGRA with this type describes.
        case kCVPixelFormatType_32ARGB: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, 4};
        case kCVPixelFormatType_24RGB: return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3};
        case kCVPixelFormatType_OneComponent8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
        case kCVPixelFormatType_TwoComponent8: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2};
        case kCVPixelFormatType_DepthFloat16:
        case kCVPixelFormatType_DisparityFloat16: return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
        case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
        case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
            if (plane == 0)
                return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
            if (plane == 1)
                return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2};
            return {};
        default: return {};
    }
}

// A context is current per thread, so the answer holds for the calling thread only.
bool glIsCurrent() { return eglGetCurrentContext() != EGL_NO_CONTEXT; }

// Pixel transfers between a texture and client memory, leaving the caller's
// pack/unpack state and buffer bindings as they were (the engine caches its
// GL state). Direct state access keeps texture bindings untouched.
class TransferState {
public:
    // Saves one direction's settings, pack for reading a texture and unpack for writing it, then
    // sets its own. rowLength counts pixels, not bytes.
    TransferState(bool pack, GLint rowLength) : pack_(pack) {
        glGetIntegerv(pack ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING, &buffer_);
        glGetIntegerv(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, &rowLength_);
        glGetIntegerv(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, &alignment_);
        // With a pixel buffer object bound, GL would take the client pointer as an offset into
        // that object.
        glBindBuffer(pack ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, rowLength);
        // Alignment 1 stops GL from rounding rows up, so the row length alone decides the stride.
        glPixelStorei(pack ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, 1);
    }
    ~TransferState() {
        glPixelStorei(pack_ ? GL_PACK_ALIGNMENT : GL_UNPACK_ALIGNMENT, alignment_);
        glPixelStorei(pack_ ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, rowLength_);
        glBindBuffer(pack_ ? GL_PIXEL_PACK_BUFFER : GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(buffer_));
    }
    TransferState(const TransferState&) = delete;
    TransferState& operator=(const TransferState&) = delete;

private:
    bool pack_;
    GLint buffer_ = 0, rowLength_ = 0, alignment_ = 4;
};

}  // namespace

struct CVOpenGLTextureCacheImpl : Platform::CF::CFObject {
    std::mutex lock;
    std::vector<GLuint> orphanedNames;  // released while no context was current

    // Needs a current context. The names are swapped out under the lock and deleted after it, so
    // no other thread waits for a GL call just to add its name.
    void deleteOrphans() {
        std::vector<GLuint> names;
        {
            std::lock_guard<std::mutex> hold(lock);
            names.swap(orphanedNames);
        }
        if (!names.empty())
            glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
    }
    CFTypeID typeId() const override { return Platform::CF::TypeIds::OPENGL_TEXTURE_CACHE; }
};

struct CVOpenGLTextureImpl : Platform::CF::CFObject, Platform::CF::IPixelBufferMirror {
    CVOpenGLTextureCacheImpl* cache = nullptr;  // retained
    CVPixelBufferRef buffer = nullptr;          // retained
    size_t plane = 0;
    PlaneLayout layout;
    GLuint name = 0;
    GLsizei width = 0, height = 0;

    // The mirror is removed first, so the buffer stops calling this object. The name is 0 if GL
    // never made a texture. The cache is released last, because its orphan list may still be
    // needed here and this may be its final reference.
    ~CVOpenGLTextureImpl() override {
        Platform::CF::removePixelBufferMirror(buffer, this);
        if (name != 0) {
            if (glIsCurrent()) {
                glDeleteTextures(1, &name);
            } else {
                std::lock_guard<std::mutex> hold(cache->lock);
                cache->orphanedNames.push_back(name);
            }
        }
        CVPixelBufferRelease(buffer);
        CFRelease(cache);
    }

    GLint rowLength() const {
        // A stride of 64 bytes at 4 bytes a pixel gives 16. Creation refuses strides that do not
        // divide evenly, since rounding down would shift every row after the first.
        return static_cast<GLint>(CVPixelBufferGetBytesPerRowOfPlane(buffer, plane) / layout.bytesPerPixel);
    }
    void* pixels() const { return CVPixelBufferGetBaseAddressOfPlane(buffer, plane); }

    void upload() {
        // Stays in scope until the copy is done, then puts the caller's settings back.
        TransferState state(false, rowLength());
        glTextureSubImage2D(name, 0, 0, 0, width, height, layout.format, layout.type, pixels());
    }
    void download() {
        TransferState state(true, rowLength());
        // Tells GL how much it may write: a stride of 64 over 6 rows gives 384 bytes. If the copy
        // needed more, GL would raise an error and not write.
        const size_t size = CVPixelBufferGetBytesPerRowOfPlane(buffer, plane) * static_cast<size_t>(height);
        glGetTextureImage(name, 0, layout.format, layout.type, static_cast<GLsizei>(size), pixels());
    }

    // Runs for read-only locks as well, since a reader also needs what GL has drawn.
    void willLockBaseAddress(CVPixelBufferRef, CVOptionFlags) override {
        if (glIsCurrent())
            download();
    }
    void didUnlockBaseAddress(CVPixelBufferRef, CVOptionFlags flags) override {
        if ((flags & kCVPixelBufferLock_ReadOnly) == 0 && glIsCurrent())
            upload();
    }
    CFTypeID typeId() const override { return Platform::CF::TypeIds::OPENGL_TEXTURE; }
};

extern "C" {

CVReturn CVOpenGLTextureCacheCreate(CFAllocatorRef, CFDictionaryRef, void*, void*, CFDictionaryRef,
                                    CVOpenGLTextureCacheRef* cacheOut) {
    if (!cacheOut)
        return kCVReturnInvalidArgument;
    auto* cache = new (std::nothrow) CVOpenGLTextureCacheImpl;
    if (!cache)
        return kCVReturnAllocationFailed;
    *cacheOut = cache;
    return kCVReturnSuccess;
}

CVReturn CVOpenGLTextureCacheCreateTextureFromImage(CFAllocatorRef allocator, CVOpenGLTextureCacheRef cache,
                                                    CVImageBufferRef sourceImage, CFDictionaryRef,
                                                    CVOpenGLTextureRef* textureOut) {
    return CVOpenGLTextureCacheCreateTextureFromImagePlane(allocator, cache, sourceImage, 0, textureOut);
}

CVReturn CVOpenGLTextureCacheCreateTextureFromImagePlane(CFAllocatorRef, CVOpenGLTextureCacheRef cache,
                                                         CVImageBufferRef sourceImage, size_t planeIndex,
                                                         CVOpenGLTextureRef* textureOut) {
    if (!cache || !sourceImage || !textureOut)
        return kCVReturnInvalidArgument;
    // The version query and the GL calls below need a context.
    if (!glIsCurrent())
        return kCVReturnInvalidArgument;
    // glCreateTextures and the other calls that take a texture name directly need GL 4.5, which
    // epoxy reports as 45, or this extension.
    if (epoxy_gl_version() < 45 && !epoxy_has_gl_extension("GL_ARB_direct_state_access"))
        return kCVReturnUnsupported;
    const size_t planes = CVPixelBufferIsPlanar(sourceImage) ? CVPixelBufferGetPlaneCount(sourceImage) : 1;
    if (planeIndex >= planes)
        return kCVReturnInvalidArgument;
    const PlaneLayout layout = layoutOf(CVPixelBufferGetPixelFormatType(sourceImage), planeIndex);
    if (layout.bytesPerPixel == 0)
        return kCVReturnInvalidPixelFormat;
    const size_t bytesPerRow = CVPixelBufferGetBytesPerRowOfPlane(sourceImage, planeIndex);
    // The row length is given in whole pixels, so a 3 byte format with a stride of 64 is refused:
    // 21 pixels leave 1 byte over.
    if (bytesPerRow % layout.bytesPerPixel != 0)
        return kCVReturnInvalidArgument;

    // A context is known to be current here, so names left by earlier releases can be deleted.
    cache->deleteOrphans();
    auto* texture = new (std::nothrow) CVOpenGLTextureImpl;
    if (!texture)
        return kCVReturnAllocationFailed;
    // The destructor uses the cache and the buffer unchecked, so both are set and retained before
    // any GL call can fail.
    texture->cache = cache;
    cache->retain();
    texture->buffer = CVPixelBufferRetain(sourceImage);
    texture->plane = planeIndex;
    texture->layout = layout;
    texture->width = static_cast<GLsizei>(CVPixelBufferGetWidthOfPlane(sourceImage, planeIndex));
    texture->height = static_cast<GLsizei>(CVPixelBufferGetHeightOfPlane(sourceImage, planeIndex));
    // Empties GL's error flags, so that the check after the upload speaks for this texture and not
    // for earlier calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    glCreateTextures(GL_TEXTURE_RECTANGLE, 1, &texture->name);
    // This storage is immutable: later uploads replace pixels but cannot change the size or
    // format.
    glTextureStorage2D(texture->name, 1, layout.internalFormat, texture->width, texture->height);
    texture->upload();
    // One check covers making, sizing and filling the texture. On an error the release deletes the
    // name and returns both references.
    if (glGetError() != GL_NO_ERROR) {
        CFRelease(texture);
        return kCVReturnError;
    }
    Platform::CF::addPixelBufferMirror(sourceImage, texture);
    *textureOut = texture;
    return kCVReturnSuccess;
}

void CVOpenGLTextureCacheFlush(CVOpenGLTextureCacheRef cache, CVOptionFlags) {
    // Without a current context nothing is deleted and the names wait for a later call.
    if (cache && glIsCurrent())
        cache->deleteOrphans();
}

CVOpenGLTextureCacheRef CVOpenGLTextureCacheRetain(CVOpenGLTextureCacheRef cache) {
    if (cache)
        cache->retain();
    return cache;
}
void CVOpenGLTextureCacheRelease(CVOpenGLTextureCacheRef cache) { CFRelease(cache); }

// 0 is no valid target, and no texture has the name 0, so a null reference can be told from a real
// one.
uint32_t CVOpenGLTextureGetTarget(CVOpenGLTextureRef texture) { return texture ? GL_TEXTURE_RECTANGLE : 0; }
uint32_t CVOpenGLTextureGetName(CVOpenGLTextureRef texture) { return texture ? texture->name : 0; }
CVOpenGLTextureRef CVOpenGLTextureRetain(CVOpenGLTextureRef texture) {
    if (texture)
        texture->retain();
    return texture;
}
void CVOpenGLTextureRelease(CVOpenGLTextureRef texture) { CFRelease(texture); }

}  // extern "C"
