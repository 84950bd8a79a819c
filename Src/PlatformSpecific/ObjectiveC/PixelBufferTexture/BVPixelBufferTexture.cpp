/*
 * Presents one CVPixelBuffer as a GL texture, as a Metal texture and as rows of bytes for the CPU.
 * Construction creates or retains the buffer and at once makes the GL view through the engine's
 * texture cache; the Metal view is made when first asked for. The views don't see each other's
 * writes by themselves, so the code flushes GL and locks and unlocks the buffer's base address
 * wherever pixels pass from one side to another. release drops the views, caches and buffer, and
 * serves both the destructor and constructors that fail.
 */
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/TextureBehaviorsExperiment.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/Exceptions.h"
#include "Src/Common/Log.h"
#include "Src/Common/Performance/PerformanceMonitor.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/PlatformSpecificContext.h"
#include "platform/cvopengl/CVMetalTextureCache.h"
#include "platform/cvopengl/CVOpenGLTextureCache.h"
#include "platform/metal/MetalDevice.h"

#include <epoxy/gl.h>

#include <sys/types.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace BV {

// These initial values last only until the first texture is constructed, when
// copyExperimentSwitches overwrites both.
bool PixelBufferTexture::experimentalRetainAppleTexturePooling = true;
bool PixelBufferTexture::experimentalFlushAppleTexturePool = false;

namespace {

// MTLPixelFormat values of the Metal views a buffer would have.
namespace MetalPixelFormat {
constexpr std::uint64_t R8_UNORM = 10;
constexpr std::uint64_t R16_FLOAT = 25;
constexpr std::uint64_t RG8_UNORM = 30;
constexpr std::uint64_t BGRA8_UNORM = 80;
}  // namespace MetalPixelFormat

std::once_flag switchesCopied;
// The copies the code below reads. They are filled once along with the public switches, so
// changing a public switch later has no effect on textures.
bool retainPooling = true;
bool flushPool = false;

// glFlush submits the queued commands but doesn't wait for them to finish.
void flushGl() {
    ProfilingMarkerScope flushScope(ProfilingFilter::NativeCPU->isEnabled(), "glFlush");
    flushScope.begin();
    glFlush();
}

}  // namespace

// A destructor doesn't run for an object whose constructor throws, so the catch has to release the
// buffer itself. createPixelBuffer can stay outside the try because it leaves no buffer behind
// when it throws.
PixelBufferTexture::PixelBufferTexture(int w, int h, ColorSpace cs) : TextureBase(w, h, cs) {
    init();
    createPixelBuffer();
    try {
        loadGlTexture();
    } catch (...) {
        release();
        throw;
    }
}

// Size comes from the chosen plane, not the whole buffer: the second plane of a 4:2:0 buffer is
// half as wide and half as high as the first. The buffer is retained here, so the caller keeps and
// releases its own reference.
PixelBufferTexture::PixelBufferTexture(CVPixelBufferRef buffer, std::uint64_t planeIndex)
    : TextureBase(static_cast<int>(CVPixelBufferGetWidthOfPlane(buffer, planeIndex)),
                  static_cast<int>(CVPixelBufferGetHeightOfPlane(buffer, planeIndex)), ColorSpace::Undefined),
      plane(planeIndex) {
    init();
    pixelBuffer = CVPixelBufferRetain(buffer);
    try {
        loadGlTexture();
    } catch (...) {
        release();
        throw;
    }
}

PixelBufferTexture::~PixelBufferTexture() { release(); }

void PixelBufferTexture::copyExperimentSwitches() {
    // Runs for the first texture in the process; other threads constructing one meanwhile wait
    // until the values are set. If reading throws, the flag stays unset and the next texture tries
    // again.
    std::call_once(switchesCopied, [] {
        // The host's experiment values, when it gave the engine context a provider.
        BrevantCoreContext* context = BrevantCoreContext::getContext(true);
        const auto switches =
            Experiment::TextureBehaviors_4_30_20_Experiment::read(context ? context->getExperimentProvider() : nullptr);
        experimentalRetainAppleTexturePooling = switches.appleTexturePooling;
        experimentalFlushAppleTexturePool = switches.flushAppleTexturePool;
        retainPooling = experimentalRetainAppleTexturePooling;
        flushPool = experimentalFlushAppleTexturePool;
    });
}

// Must run before loadGlTexture, which reads the pooling switch set here.
void PixelBufferTexture::init() {
    copyExperimentSwitches();
    metalPixelFormat = 0;
}

// The texture's colour space picks the buffer format. One without its own case gets a BGRA buffer,
// and the texture's colour space is changed to match, so a caller that asked for RGBA must read
// colorSpace back.
void PixelBufferTexture::createPixelBuffer() {
    OSType format = kCVPixelFormatType_32BGRA;
    switch (colorSpace) {
        case ColorSpace::Red:
        case ColorSpace::Grayscale: format = kCVPixelFormatType_OneComponent8; break;
        case ColorSpace::RY: format = kCVPixelFormatType_TwoComponent8; break;
        case ColorSpace::RGBAHalfFloat: format = kCVPixelFormatType_DepthFloat16; break;
        default:
            colorSpace = ColorSpace::BGRA;
            dataColorSpace = ColorSpace::BGRA;
            break;
    }
    // Clamping to 0 comes before the cast, because a negative int turned into size_t would become
    // a huge size.
    const CVReturn status =
        CVPixelBufferCreate(nullptr, static_cast<size_t>(std::max(width, 0)), static_cast<size_t>(std::max(height, 0)),
                            format, nullptr, &pixelBuffer);
    if (status != kCVReturnSuccess) {
        pixelBuffer = nullptr;
        throw Exception("Error in CVPixelBuffer create: " + std::to_string(status));
    }
}

void PixelBufferTexture::loadGlTexture() {
    BrevantCoreContext* engineContext = BrevantCoreContext::getContext(true);
    std::shared_ptr<OpenGLTextureCache> cache =
        engineContext ? platformContextOf(*engineContext).getTextureCache() : nullptr;
    // This reference has to be locked before use and doesn't keep the cache alive. With pooling
    // on, the second, strong reference does so until release.
    glTextureCache = cache;
    if (retainPooling)
        retainedGlTextureCache = cache;
    dataColorSpace = ColorSpace::RGBA;
    CVOpenGLTextureRef view = nullptr;
    // A missing cache is given an error status, so it ends in the same exception as a failed
    // creation.
    const CVReturn status =
        cache ? CVOpenGLTextureCacheCreateTextureFromImagePlane(nullptr, cache->handle(), pixelBuffer, plane, &view)
              : kCVReturnInvalidArgument;
    if (status != kCVReturnSuccess)
        throw PixelBufferTextureException("Error in Create texture from image: " + std::to_string(status), status);
    // An older view is let go only after the new one exists; the throw above leaves it in place.
    if (glView)
        CVOpenGLTextureRelease(glView);
    glView = view;
    // The name belongs to the view, not to this class. That is why release only zeroes it and
    // never deletes the GL texture itself.
    textureId = CVOpenGLTextureGetName(glView);
    target = CVOpenGLTextureGetTarget(glView);
    PerformanceMonitor::instance().onGlTextureMemoryAllocated(textureId, width, height, 1, GL_RGBA, false);
    // Without a render context the view exists but its sampling parameters are left as they were.
    if (renderContext) {
        renderContext->bindTexture(target, textureId, textureUnit);
        // A view has no mipmaps, and GL's default minifying filter for a 2D texture expects them,
        // so without this line it would sample as incomplete.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        renderContext->bindTexture(target, 0, textureUnit);
    }
}

// Every handle is cleared once it is dropped, so a second call finds nothing to do. The buffer
// goes last because the views were made from it.
void PixelBufferTexture::release() noexcept {
    if (flushPool) {
        // The strong reference is used when pooling kept one. Otherwise the cache is flushed only
        // if someone else still keeps it alive.
        if (retainedGlTextureCache)
            retainedGlTextureCache->flush();
        else if (auto cache = glTextureCache.lock())
            cache->flush();
    }
    // The monitor is told once for each allocation reported in loadGlTexture; the zero id prevents
    // a second report.
    if (textureId != 0) {
        PerformanceMonitor::instance().onGlTextureMemoryReleased(textureId);
        textureId = 0;
    }
    metalTexture.reset();
    if (metalView) {
        CVMetalTextureRelease(metalView);
        metalView = nullptr;
    }
    if (retainedMetalTextureCache) {
        CVMetalTextureCacheRelease(retainedMetalTextureCache);
        retainedMetalTextureCache = nullptr;
    }
    if (glView) {
        CVOpenGLTextureRelease(glView);
        glView = nullptr;
    }
    retainedGlTextureCache.reset();
    glTextureCache.reset();
    if (pixelBuffer) {
        CVPixelBufferRelease(pixelBuffer);
        pixelBuffer = nullptr;
    }
}

// GL is flushed first so that drawing already issued reaches the buffer before the CPU reads it.
// The pointer holds only until unlock, which must follow each call.
void* PixelBufferTexture::lock() {
    flushGl();
    CVPixelBufferLockBaseAddress(pixelBuffer, kCVPixelBufferLock_ReadOnly);
    return CVPixelBufferGetBaseAddress(pixelBuffer);
}

// The flag has to equal the one given in lock; Core Video requires the pair to match.
void PixelBufferTexture::unlock() { CVPixelBufferUnlockBaseAddress(pixelBuffer, kCVPixelBufferLock_ReadOnly); }

int PixelBufferTexture::getBytesPerRow() const {
    // Can be more than width times pixel size, since rows may be padded; step through rows with
    // this value.
    return static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(pixelBuffer, plane));
}

// Takes no lock itself, so call it between lock and unlock. If there is no base address or the
// arguments are unusable, it returns quietly and leaves the destination as it was.
void PixelBufferTexture::readData4(void* buffer, std::size_t bytesPerRow, int firstRow, int rowCount) {
    const auto* base = static_cast<const unsigned char*>(CVPixelBufferGetBaseAddressOfPlane(pixelBuffer, plane));
    if (!base || !buffer || firstRow < 0 || rowCount <= 0)
        return;
    // Never past the plane's last row.
    rowCount = std::min(rowCount, height - firstRow);
    // In a plane of 100 rows, asking for 20 from row 90 gives 10. Starting at row 120 gives -20,
    // and nothing is copied.
    if (rowCount <= 0)
        return;
    // The plane's stride and the caller's may differ, so the first row is found with the plane's
    // own stride and both are passed on.
    const std::size_t planeBytesPerRow = CVPixelBufferGetBytesPerRowOfPlane(pixelBuffer, plane);
    ImageBase::copyDataPreservingBytesPerRow(static_cast<unsigned char*>(buffer),
                                             base + static_cast<std::size_t>(firstRow) * planeBytesPerRow, bytesPerRow,
                                             planeBytesPerRow, static_cast<std::size_t>(rowCount));
}

void PixelBufferTexture::loadImage(const Image* image) {
    if (!image || !image->data)
        return;
    // A writable lock: its unlock hands the new pixels to GL.
    flushGl();
    CVPixelBufferLockBaseAddress(pixelBuffer, 0);
    auto* base = static_cast<unsigned char*>(CVPixelBufferGetBaseAddressOfPlane(pixelBuffer, plane));
    const std::size_t planeBytesPerRow = CVPixelBufferGetBytesPerRowOfPlane(pixelBuffer, plane);
    // Extra image rows are dropped, and buffer rows beyond the image keep their old pixels: a
    // 50-row image in an 80-row buffer leaves the last 30 alone.
    const int rows = std::min(image->height, height);
    if (base && rows > 0)
        ImageBase::copyDataPreservingBytesPerRow(base, image->data, planeBytesPerRow, image->bytesPerRow,
                                                 static_cast<std::size_t>(rows));
    // Reached even when nothing was copied, so the lock count stays balanced.
    CVPixelBufferUnlockBaseAddress(pixelBuffer, 0);
}

// Does one of two jobs. If the view exists, it only brings GL's pixels over, and only when asked
// to; otherwise it chooses a Metal format and makes the view. Failures are logged rather than
// thrown, and metalView stays null, so the next call tries again.
void PixelBufferTexture::loadMetalTexture(bool flushGlFirst) {
    if (flushGlFirst) {
        flushGl();
        // A writable lock reads GL's pixels back into the buffer; its unlock hands them
        // to the Metal view.
        if (metalView) {
            CVPixelBufferLockBaseAddress(pixelBuffer, 0);
            CVPixelBufferUnlockBaseAddress(pixelBuffer, 0);
        }
    }
    if (metalView)
        return;
    BrevantCoreContext* engineContext = BrevantCoreContext::getContext(true);
    MetalTextureCache metalCache = engineContext ? platformContextOf(*engineContext).getMtlTextureCache() : nullptr;
    if (metalCache && retainPooling) {
        // Retained before the old one is released: if both are the same cache, the reverse order
        // could drop its last reference.
        CVMetalTextureCacheRetain(metalCache);
        if (retainedMetalTextureCache)
            CVMetalTextureCacheRelease(retainedMetalTextureCache);
        retainedMetalTextureCache = metalCache;
    }
    // Also the format that remains when the buffer format or plane below isn't supported; those
    // cases log an error and carry on.
    std::uint64_t format = MetalPixelFormat::BGRA8_UNORM;
    const OSType bufferFormat = CVPixelBufferGetPixelFormatType(pixelBuffer);
    switch (bufferFormat) {
        case kCVPixelFormatType_32BGRA: format = MetalPixelFormat::BGRA8_UNORM; break;
        case kCVPixelFormatType_OneComponent8: format = MetalPixelFormat::R8_UNORM; break;
        // Plane 0 holds one luma byte per pixel, and plane 1 holds interleaved chroma pairs, hence
        // one channel and two.
        case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
            if (plane == 0)
                format = MetalPixelFormat::R8_UNORM;
            else if (plane == 1)
                format = MetalPixelFormat::RG8_UNORM;
            else
                BV_LOG_ERROR("Error in GetMetalTexture, unsupported plane id: %d\n", static_cast<int>(plane));
            break;
        case kCVPixelFormatType_DepthFloat16:
        case kCVPixelFormatType_DisparityFloat16: format = MetalPixelFormat::R16_FLOAT; break;
        default:
            BV_LOG_ERROR("Error in GetMetalTexture, unsupported pixel format: %d\n", static_cast<int>(bufferFormat));
            break;
    }
    metalPixelFormat = format;
    // The view is made from the buffer's pixels: GL's newer ones are read back first.
    if (metalCache && flushGlFirst) {
        CVPixelBufferLockBaseAddress(pixelBuffer, kCVPixelBufferLock_ReadOnly);
        CVPixelBufferUnlockBaseAddress(pixelBuffer, kCVPixelBufferLock_ReadOnly);
    }
    CVMetalTextureRef made = nullptr;
    // A null cache gives an error status with no view, which reaches the same log line as a failed
    // creation.
    const CVReturn status = metalCache
                                ? CVMetalTextureCacheCreateTextureFromImage(
                                      nullptr, metalCache, pixelBuffer, nullptr, static_cast<Mtl::PixelFormat>(format),
                                      static_cast<std::size_t>(width), static_cast<std::size_t>(height), plane, &made)
                                : kCVReturnInvalidArgument;
    if (metalView)
        CVMetalTextureRelease(metalView);
    metalView = made;
    if (status != kCVReturnSuccess)
        BV_LOG_ERROR("CORE: Error creating metalTexture from iOSTexture %zd\n", static_cast<ssize_t>(status));
}

const std::shared_ptr<Mtl::Texture>& PixelBufferTexture::getMetalTexture(bool flushGlFirst) {
    loadMetalTexture(flushGlFirst);
    // The texture is taken from the view once and then kept. The second load returns at once if
    // the first made a view, and otherwise tries again without another flush. The reference
    // returned is to this object's member, so copy the shared pointer to hold the texture past
    // release.
    if (!metalTexture) {
        loadMetalTexture(false);
        metalTexture = CVMetalTextureGetTexture(metalView);
    }
    return metalTexture;
}

CVMetalTextureRef PixelBufferTexture::getCVMetalTexture(bool flushGlFirst) {
    loadMetalTexture(flushGlFirst);
    // Returned without an extra retain, so it remains this object's to release. Null when the view
    // couldn't be made.
    return metalView;
}

std::uint64_t PixelBufferTexture::getMetalPixelFormat() {
    // The format is chosen only while loading, so the load has to come first; before it the field
    // holds 0. It is set even if making the view then fails.
    loadMetalTexture(false);
    return metalPixelFormat;
}

}  // namespace BV
