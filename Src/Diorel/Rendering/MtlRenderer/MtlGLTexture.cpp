/*
 * Gives one picture an OpenGL side and a Metal side, either over the same memory or as two
 * textures kept alike by copies through the CPU. The constructor picks the way once, and the
 * update functions follow it. Writes from OpenGL are drawn into the 2D texture, waited for and
 * then handed to Metal; Metal's writes go back through syncToGL after its command buffer has
 * completed. Over a pixel buffer there is a third copy, the surface, which is converted into the
 * 2D texture and blitted back from it. The GL work needs a current context on the calling thread,
 * and the bindings it changes for drawing are put back.
 */
#include "Src/Diorel/Rendering/MtlRenderer/MtlGLTexture.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Diorel/Rendering/OpenGL/DistortionShaders.h"
#include "Src/Diorel/Rendering/OpenGL/GLShaderSourceBuilder.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/RectangleTo2DShader.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"
#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalDevice.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

namespace BV::Diorel::Rendering {

namespace {

using Format = Graphics::INativeTexture::Format;

// Read when a texture is constructed, so a change affects later textures and leaves existing ones
// with the way they have.
std::atomic<bool> sharedMemoryAllowed{true};

// The uncompressed colour formats both sides store alike (GL sized format, Metal format).
bool isShareableFormat(Format format) {
    switch (format) {
        case Format::R8:
        case Format::RG8:
        case Format::RGBA8:
        case Format::R32F:
        case Format::RG32F:
        case Format::RGBA32F:
        case Format::RGBA16UI:
        case Format::RGBA32UI:
        case Format::RGBA16I:
        case Format::RGBA32I:
        case Format::RGB10A2UI:
        case Format::RGB10A2: return true;
        default: return false;
    }
}

// The Metal side's pixel format: RGBA8 keeps RGBA order on both sides (no sharing hint).
Mtl::PixelFormat metalFormatOf(Format format) {
    if (!isShareableFormat(format))
        throw Exception("Textures shared with OpenGL take uncompressed colour formats");
    return toMtlPixelFormat(format, 1, 0);
}

// OpenGL cannot filter these formats linearly, nor can the float-writing programs draw them, so
// they take nearest filtering and the blit.
bool isIntegerFormat(Format format) {
    return format == Format::RGBA16UI || format == Format::RGBA32UI || format == Format::RGBA16I ||
           format == Format::RGBA32I || format == Format::RGB10A2UI;
}

// The GL driver reads this device's memory: it imports opaque descriptors and is
// the same driver on the same device as the Vulkan side.
bool glImportsDeviceMemory(const Mtl::Device& device) {
    // Asked once, at the first call, and kept for the process; that call needs a current GL
    // context.
    static const bool imports = [&device] {
        if (!epoxy_has_gl_extension("GL_EXT_memory_object_fd") || !device.canExportTextures())
            return false;
        std::array<GLubyte, GL_UUID_SIZE_EXT> driver{}, deviceId{};
        glGetUnsignedBytevEXT(GL_DRIVER_UUID_EXT, driver.data());
        GLint devices = 0;
        glGetIntegerv(GL_NUM_DEVICE_UUIDS_EXT, &devices);
        bool sameDevice = false;
        // OpenGL may list several devices. One match is enough, and the search stops there.
        for (GLint i = 0; i < devices && !sameDevice; ++i) {
            glGetUnsignedBytei_vEXT(GL_DEVICE_UUID_EXT, static_cast<GLuint>(i), deviceId.data());
            sameDevice = std::memcmp(deviceId.data(), device.deviceUUID().data(), GL_UUID_SIZE_EXT) == 0;
        }
        // The same device is not enough: the layout of opaque memory is understood only between
        // matching drivers, so the driver's identifier must agree too.
        const bool sameDriver = std::memcmp(driver.data(), device.driverUUID().data(), GL_UUID_SIZE_EXT) == 0;
        return sameDevice && sameDriver;
    }();
    return imports;
}

// GL writes issued so far are complete, so the other interface reads whole pixels.
void waitForGL() {
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The flush bit makes sure the fence reaches the GPU, as an unsubmitted one would never be
    // signalled. The largest 64-bit timeout makes this wait effectively unlimited.
    glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(-1));
    glDeleteSync(fence);
}

// The result may point into the wrapper, so the caller must keep the wrapper for as long as it
// uses the texture. A source with neither a GL object nor an engine texture gives null.
const GLTexture* glSideOf(const Graphics::INativeTexture& source, std::unique_ptr<Graphics::INativeTexture>& wrapper) {
    if (const auto* gl = dynamic_cast<const GLTexture*>(&source))
        return gl;
    // An engine texture is read through a wrapper over its GL object.
    if (source.getEngineTexture()) {
        wrapper.reset(GLTexture::create(source.getEngineTexture(), source.getFormat()));
        return dynamic_cast<const GLTexture*>(wrapper.get());
    }
    return nullptr;
}

}  // namespace

const char* MtlGLTexture::sharingName(Sharing sharing) {
    return sharing == Sharing::SharedMemory ? "shared memory" : "synchronised copy";
}

bool MtlGLTexture::takesFormat(Format format) { return isShareableFormat(format); }

// The checks run from cheap to costly and stop at the first failure, so the driver is questioned
// only for a format that can be shared and a device that exists.
bool MtlGLTexture::canShareMemory(Format format) {
    auto device = MtlContext::current().getMtlDevice();
    return sharedMemoryAllowed && isShareableFormat(format) && device && glImportsDeviceMemory(*device);
}

void MtlGLTexture::setSharedMemoryAllowedForTesting(bool allowed) { sharedMemoryAllowed = allowed; }

MtlGLTexture* MtlGLTexture::create(std::uint32_t width, std::uint32_t height, Format format, MipmapMode mode,
                                   std::uint32_t) {
    // Both sides hold one level: a picture with mipmaps cannot be shared.
    if (mode == MipmapMode::Mipmapped || mode == MipmapMode::MipmappedGenerated)
        throw Exception("GL Metal interop texture mipmapmpde must be off");
    // The caller owns the returned object.
    return new MtlGLTexture(width, height, format);
}

MtlGLTexture* MtlGLTexture::create(const std::shared_ptr<PixelBufferTexture>& surface, Format format) {
    if (!surface)
        throw Exception("A shared texture over a pixel buffer needs the buffer");
    // Held by a unique pointer until the end, because the steps below can throw; release hands it
    // to the caller only when both sides and the surface view are ready.
    std::unique_ptr<MtlGLTexture> texture(new MtlGLTexture(static_cast<std::uint32_t>(surface->getWidth()),
                                                           static_cast<std::uint32_t>(surface->getHeight()), format));
    texture->surface = surface;
    texture->surfaceView.reset(GLTexture::create(surface, format));
    if (!texture->surfaceView)
        throw Exception("Cannot make the OpenGL side of a pixel buffer");
    // Brings the buffer's present picture to the 2D texture and to Metal, so the new object does
    // not start with undefined pixels.
    texture->updateConversion();
    return texture.release();
}

MtlGLTexture* MtlGLTexture::create(CVPixelBufferRef buffer, Format format, std::uint64_t plane) {
    return create(std::make_shared<PixelBufferTexture>(buffer, plane), format);
}

// Either way of sharing must set engineTexture and the Metal texture first, since the GL wrapper
// is made over the engine texture. An exception part way still frees the GL names made so far,
// because they live in a member with its own destructor.
MtlGLTexture::MtlGLTexture(std::uint32_t w, std::uint32_t h, Format f) : width(w), height(h), format(f) {
    if (!isShareableFormat(format))
        throw Exception("Textures shared with OpenGL take uncompressed colour formats");
    mode = canShareMemory(format) ? Sharing::SharedMemory : Sharing::SynchronisedCopy;
    // Remembers the way last reported, so the log gets a line only when it changes. The start
    // value -1 equals neither way, which makes the first texture report.
    static std::atomic<int> reported{-1};
    if (reported.exchange(static_cast<int>(mode)) != static_cast<int>(mode))
        BV_LOG_INFO("[Metal] textures shared with OpenGL: %s\n", sharingName(mode));
    if (mode == Sharing::SharedMemory)
        makeSharedMemorySides();
    else
        makeCopiedSides();
    glTexture = std::shared_ptr<GLTexture>(dynamic_cast<GLTexture*>(GLTexture::create(engineTexture, format)));
    if (!glTexture)
        throw Exception("Cannot make the OpenGL side of a shared texture");
    glGenFramebuffers(1, &names.readFramebuffer);
    glGenFramebuffers(1, &names.drawFramebuffer);
}

// Metal allocates the memory and OpenGL imports it, so both textures name the same pixels and no
// copy is needed later.
void MtlGLTexture::makeSharedMemorySides() {
    Mtl::TextureDescriptor m;
    m.pixelFormat = metalFormatOf(format);
    m.width = width;
    m.height = height;
    m.usage = Mtl::TextureUsage::SHADER_READ | Mtl::TextureUsage::RENDER_TARGET;
    // Must be set before the texture is made, as its memory is exported right after.
    m.exportable = true;
    metal = MtlContext::current().getMtlDevice()->newTexture(m);
    const Mtl::Texture::ExportedMemory memory = metal->exportMemory();

    glCreateMemoryObjectsEXT(1, &names.memoryObject);
    // The importing side has to be told whether the memory was allocated for this one texture, and
    // this must happen before the import.
    const GLint dedicated = memory.dedicated ? GL_TRUE : GL_FALSE;
    glMemoryObjectParameterivEXT(names.memoryObject, GL_DEDICATED_MEMORY_OBJECT_EXT, &dedicated);
    // The GL driver owns the descriptor from here on.
    glImportMemoryFdEXT(names.memoryObject, memory.size, GL_HANDLE_TYPE_OPAQUE_FD_EXT, memory.fd);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &names.texture);
    glBindTexture(GL_TEXTURE_2D, names.texture);
    // The tiling is fixed when storage is attached, so it has to be set before the next call.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_TILING_EXT, GL_OPTIMAL_TILING_EXT);
    // One level, starting at byte 0 of the imported memory, in the GL format that corresponds to
    // the Metal one.
    glTexStorageMem2DEXT(GL_TEXTURE_2D, 1, GLTexture::formatInfo(format).internalFormat, static_cast<GLsizei>(width),
                         static_cast<GLsizei>(height), names.memoryObject, 0);
    // An integer texture with linear filtering counts as incomplete in OpenGL and could not be
    // sampled.
    const bool filtered = !isIntegerFormat(format);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filtered ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filtered ? GL_LINEAR : GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // The calls above went past the context's state cache, which must forget what it believes to
    // be bound.
    if (auto* context = GLRenderContext::getCurrent())
        context->resetStateCache();
    if (glGetError() != GL_NO_ERROR)
        throw Exception("OpenGL cannot import the memory of a shared texture");
    // The engine texture adopts the name: this object deletes it with the memory.
    const auto [colorSpace, dataType] = GLTexture::toBVTextureFormat(format);
    engineTexture = std::make_shared<TextureOpenGL>(static_cast<int>(width), static_cast<int>(height), names.texture,
                                                    colorSpace, dataType);
}

// Makes two separate textures of the same size and format. Nothing ties their contents together;
// handToMetal, syncToGL and update carry the pixels across.
void MtlGLTexture::makeCopiedSides() {
    const auto [colorSpace, dataType] = GLTexture::toBVTextureFormat(format);
    // An engine texture, so that OpenGL consumers of the engine's older layer take it too.
    engineTexture =
        std::make_shared<TextureOpenGL>(static_cast<int>(width), static_cast<int>(height), 0u, colorSpace, dataType);
    Mtl::TextureDescriptor m;
    m.pixelFormat = metalFormatOf(format);
    m.width = width;
    m.height = height;
    m.usage = Mtl::TextureUsage::SHADER_READ | Mtl::TextureUsage::RENDER_TARGET;
    metal = MtlContext::current().getMtlDevice()->newTexture(m);
}

// Zero means never made, so a copied texture, which has no imported name or memory object, skips
// those two. The texture goes before the memory it lies in. A GL context must be current.
MtlGLTexture::GLNames::~GLNames() {
    if (readFramebuffer)
        glDeleteFramebuffers(1, &readFramebuffer);
    if (drawFramebuffer)
        glDeleteFramebuffers(1, &drawFramebuffer);
    if (texture)
        glDeleteTextures(1, &texture);
    if (memoryObject)
        glDeleteMemoryObjectsEXT(1, &memoryObject);
}

MtlGLTexture::~MtlGLTexture() = default;

Mtl::PixelFormat MtlGLTexture::getPixelFormat() const { return metalFormatOf(format); }

// Returns false, with nothing drawn, for a source without a GL side or with a target other than 2D
// or rectangle. The wrapper lives to the end of the function because gl may point into it.
bool MtlGLTexture::updateFromGLSource(const Graphics::INativeTexture& source, const glm::mat3& uvTransform) {
    std::unique_ptr<Graphics::INativeTexture> wrapper;
    const GLTexture* gl = glSideOf(source, wrapper);
    if (!gl || (gl->getTextureTarget() != GL_TEXTURE_2D && gl->getTextureTarget() != GL_TEXTURE_RECTANGLE))
        return false;
    if (const auto* view = dynamic_cast<const GLTexture*>(surfaceView.get())) {
        // The surface holds the picture; the 2D side and Metal follow it.
        drawOver(*gl, uvTransform, view->getTextureTarget(), view->getTextureID());
        // Derives the 2D texture from the surface just drawn, then hands the picture to Metal, so
        // the three stay alike.
        updateConversion();
    } else {
        drawOver(*gl, uvTransform, GL_TEXTURE_2D, glTexture->getTextureID());
        handToMetal();
    }
    return true;
}

// Draws the source over the whole target by one of three routes: the copy program, the rectangle
// program or a blit. It returns after OpenGL has finished, with the framebuffers and the viewport
// as they were.
void MtlGLTexture::drawOver(const GLTexture& source, const glm::mat3& uvTransform, std::uint32_t target,
                            std::uint32_t texture) {
    // The copy program samples 2D textures, the rectangle-to-2D program rectangle ones, both
    // writing colours as floats; pictures of integer formats are stretched by the blit, which
    // cannot transform them.
    const bool integer = isIntegerFormat(format);
    const bool drawn = source.getTextureTarget() == GL_TEXTURE_2D && !integer;
    const bool converted = source.getTextureTarget() == GL_TEXTURE_RECTANGLE && !integer;
    // Only the copy program applies a transform. The refusal comes before any binding changes, so
    // an exception leaves the GL state as it was.
    if (!drawn && uvTransform != glm::mat3(1.0f)) {
        if (integer)
            throw Exception("A picture of an integer format is shared with Metal without a transform only");
        throw Exception("A rectangle texture is shared with Metal without a transform only");
    }
    GLRenderContext* context = GLRenderContext::getCurrent();
    // Each program is fetched at the first picture that needs it and then kept by this texture.
    if (drawn && !copyShader)
        copyShader = std::make_shared<ScreenTextureShader>(
            context->getShaderCache()->getInternal(GLShaderSourceBuilder::createSharedTextureCopy()));
    if (converted && !conversionShader)
        conversionShader = std::make_shared<RectangleTo2DShader>(
            context->getShaderCache()->getInternal(GLShaderSourceBuilder::createRectangleTo2D()));
    // Asked from OpenGL itself, so the caller's own framebuffers and viewport can be restored
    // whoever bound them.
    GLint previousRead = 0, previousDraw = 0;
    std::array<GLint, 4> previousViewport{};
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_VIEWPORT, previousViewport.data());
    // Every state the draw depends on is set anew, whatever the cache believed.
    context->resetStateCache();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, names.drawFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
    const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
    glViewport(0, 0, w, h);
    if (drawn) {
        copyShader->drawFullScreen(source.getTextureID(), uvTransform);
    } else if (converted) {
        // Its first corner is the top left: flipped, the rows stay in their order.
        RectTransform rows;
        rows.code = RectTransform::FLIP_Y;
        conversionShader->convert(
            rows, source.getTextureID(),
            glm::vec2(static_cast<float>(source.getWidth()), static_cast<float>(source.getHeight())));
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, names.readFramebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source.getTextureTarget(),
                               source.getTextureID(), 0);
        const bool filtered = !isIntegerFormat(format);
        // Stretches the whole source over the target. An integer picture of 64 by 64 going into
        // 128 by 128 repeats each texel twice in both directions, since OpenGL refuses linear
        // filtering for integer colours.
        glBlitFramebuffer(0, 0, static_cast<GLint>(source.getWidth()), static_cast<GLint>(source.getHeight()), 0, 0, w,
                          h, GL_COLOR_BUFFER_BIT, filtered ? GL_LINEAR : GL_NEAREST);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source.getTextureTarget(), 0, 0);
    }
    // Detached again because an attached texture would be kept alive by the framebuffer even after
    // its name is deleted.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glViewport(previousViewport[0], previousViewport[1], previousViewport[2], previousViewport[3]);
    // The raw calls since the last reset have made the cache outdated once more.
    context->resetStateCache();
    // Metal reads whole pixels.
    waitForGL();
}

void MtlGLTexture::handToMetal() {
    // With shared memory Metal reads what GL wrote; otherwise it gets a copy.
    if (mode != Sharing::SynchronisedCopy)
        return;
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, names.readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glTexture->getTextureID(), 0);
    const auto& info = GLTexture::formatInfo(format);
    // Rows are tightly packed: 4 by 2 texels of RGBA8 take 4 * 2 * 4 = 32 bytes, with 16 to a row.
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * info.bytesPerTexel());
    // With the default alignment of 4, three R8 texels would take a row of 4 bytes instead of 3,
    // and the read would run past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), info.pixelsFormat, info.dataType,
                 pixels.data());
    // Uses the same tight row length as the read above, so the rows land where OpenGL had them.
    metal->replaceRegion({{0, 0, 0}, {width, height, 1}}, 0, 0, pixels.data(),
                         std::size_t(width) * info.bytesPerTexel(), 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    if (auto* context = GLRenderContext::getCurrent())
        context->resetStateCache();
}

// Call it after the command buffer that draws into the Metal texture has been committed, as
// waiting for one that never was would not end. A null buffer means there is nothing to wait for.
void MtlGLTexture::syncToGL(const std::shared_ptr<Mtl::CommandBuffer>& buffer) {
    if (buffer && buffer->status() != Mtl::CommandBufferStatus::Completed)
        buffer->waitUntilCompleted();
    // With shared memory GL reads what Metal wrote; otherwise it gets a copy.
    if (mode == Sharing::SynchronisedCopy) {
        const auto& info = GLTexture::formatInfo(format);
        std::vector<std::uint8_t> pixels(std::size_t(width) * height * info.bytesPerTexel());
        // Reads the finished picture on the CPU, which is why the wait comes first.
        metal->getBytes(pixels.data(), std::size_t(width) * info.bytesPerTexel(), {{0, 0, 0}, {width, height, 1}}, 0);
        uploadToGL(0, 0, width, height, pixels.data());
    }
    // Needed for both ways of sharing: the surface is a separate picture even when OpenGL and
    // Metal share memory.
    drawIntoSurface();
}

// Carries the picture from the surface to the 2D texture and on to Metal. Call it after the pixel
// buffer's contents change; without a surface it does nothing.
void MtlGLTexture::updateConversion() {
    const auto* view = dynamic_cast<const GLTexture*>(surfaceView.get());
    if (!view)
        return;
    drawOver(*view, glm::mat3(1.0f), GL_TEXTURE_2D, glTexture->getTextureID());
    handToMetal();
}

// The opposite direction of updateConversion: copies the 2D texture into the pixel buffer, and
// does nothing when there is none.
void MtlGLTexture::drawIntoSurface() {
    if (!surface)
        return;
    const auto* target = dynamic_cast<const GLTexture*>(surfaceView.get());
    GLint previousRead = 0, previousDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, names.readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glTexture->getTextureID(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, names.drawFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target->getTextureTarget(),
                           target->getTextureID(), 0);
    const auto x = static_cast<GLint>(width), y = static_cast<GLint>(height);
    // Both sides have the same size, because the texture took its width and height from the
    // surface, so nearest filtering copies texel for texel.
    glBlitFramebuffer(0, 0, x, y, 0, 0, x, y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Leaves neither texture attached, so the framebuffers do not hold on to them between calls.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target->getTextureTarget(), 0, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    if (auto* context = GLRenderContext::getCurrent())
        context->resetStateCache();
}

// Writes a rectangle of tightly packed pixels into level 0 of the 2D texture and restores the
// previous 2D binding. The caller must provide w * h texels in this texture's format.
void MtlGLTexture::uploadToGL(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, const void* data) {
    const auto& info = GLTexture::formatInfo(format);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, glTexture->getTextureID());
    // Rows follow each other without padding: three R8 texels are 3 bytes, where the default
    // alignment would step by 4 and slant the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                    static_cast<GLsizei>(h), info.pixelsFormat, info.dataType, data);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (auto* context = GLRenderContext::getCurrent())
        context->resetStateCache();
}

// Writes the pixels to Metal first and then to whatever does not share its memory. The depth
// position and depth are ignored, as the picture is flat.
void MtlGLTexture::update(unsigned x, unsigned y, unsigned, unsigned w, unsigned h, unsigned, const void* data,
                          unsigned level) {
    // The data must be tightly packed: a region 3 texels wide in RGBA8 has rows of 3 * 4 = 12
    // bytes.
    const std::size_t rowBytes = std::size_t(w) * GLTexture::formatInfo(format).bytesPerTexel();
    // The Metal write finishes before it returns; with shared memory GL sees it too.
    metal->replaceRegion({{x, y, 0}, {w, h, 1}}, level, 0, data, rowBytes, 0);
    // The GL side holds one level, so only level 0 has a counterpart to fill.
    if (mode == Sharing::SynchronisedCopy && level == 0)
        uploadToGL(x, y, w, h, data);
    // The surface is refreshed last, from the 2D texture that now holds the new pixels.
    drawIntoSurface();
}

}  // namespace BV::Diorel::Rendering
