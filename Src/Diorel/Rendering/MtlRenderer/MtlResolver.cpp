/*
 * Lets lens contexts render through Metal, by way of a factory for the platform objects and a
 * service that copies textures and reads them back to memory. Copies and reads share one path:
 * check the input, open a render scope on the renderer, blit into a destination, and close the
 * scope waiting for completion. A synchronous read then fetches the bytes itself, while an
 * asynchronous one is counted as pending until processPendingImages collects the image and runs
 * the callback. The factory takes effect only after registerBackEnd has installed it.
 */
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlContext.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlGLTexture.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderLibrary.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/OpenGL/GLProfilingScope.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/ObjectiveC/PixelBufferTexture/BVPixelBufferTexture.h"
#include "platform/metal/MetalDevice.h"

#include <cstdlib>

namespace BV::Diorel::Rendering {

// --- the graphics service
// ----------------------------------------------------------------------------------------------

MtlGraphics::MtlGraphics(Scene* scene) : IGraphics(scene) {}
MtlGraphics::~MtlGraphics() = default;

// The renderer is looked up in the current shared resources on each call instead of being stored,
// so the right context must be current. A missing renderer and one of another kind both throw.
MtlRenderer& MtlGraphics::renderer() {
    auto* renderer = dynamic_cast<MtlRenderer*>(Infrastructure::SharedResources::current().getRenderer());
    if (!renderer)
        throw Exception("The Metal graphics service needs the Metal renderer");
    return *renderer;
}

// Makes the intermediate texture for a read-back. It has the source's format, so the bytes read
// later have the source's texel layout, and it is a render target because the blit draws into it.
std::shared_ptr<Graphics::INativeTexture> MtlGraphics::receivingTexture(const Graphics::INativeTexture& source,
                                                                        std::int32_t width, std::int32_t height) {
    // Tested before the casts below: a width of -1 would turn into 4294967295 as an unsigned
    // value.
    if (width <= 0 || height <= 0)
        throw Exception("A read-back needs a positive size");
    TextureCreationDescriptor d;
    d.width = static_cast<std::uint32_t>(width);
    d.height = static_cast<std::uint32_t>(height);
    d.format = source.getFormat();
    d.hints = TextureCreationHints::RenderTarget;
    return std::shared_ptr<Graphics::INativeTexture>(
        Infrastructure::SharedResources::currentResolver().createPlatformTexture(d));
}

void MtlGraphics::copyTexture(IGraphicsTexture& from, IGraphicsTexture& to, std::int32_t x, std::int32_t y,
                              std::int32_t width, std::int32_t height, const glm::mat3& transform) {
    // Both sides are acquired and checked before anything is drawn, so a texture that is not
    // loaded throws and leaves the destination untouched.
    const IGraphicsTexture::Source source = from.acquireForGraphics(nullptr);
    if (!source.texture)
        throw Exception("'from' texture should be loaded");
    const IGraphicsTexture::Source destination = to.acquireForGraphics(nullptr);
    if (!destination.texture)
        throw Exception("'to' texture should be loaded");
    // The copy holds the destination only while it draws; its provider keeps it alive.
    const std::shared_ptr<Graphics::INativeTexture> target(std::shared_ptr<Graphics::INativeTexture>(),
                                                           destination.texture);
    const glm::vec4& uv = source.uvClipping;
    copyNativeTexture(*source.texture, target, x, y, width, height, transform, {uv.x, uv.y}, {uv.z, uv.w});
}

// Checks both textures and the rectangle before touching the renderer. The edges are summed in 64
// bits, because x near 2147483647 plus a width would overflow 32 bits. A rectangle may touch the
// border: x 100 with width 156 fits a destination 256 wide.
void MtlGraphics::copyNativeTexture(const Graphics::INativeTexture& from,
                                    const std::shared_ptr<Graphics::INativeTexture>& to, std::int32_t x, std::int32_t y,
                                    std::int32_t width, std::int32_t height, const glm::mat3& transform, glm::vec2,
                                    glm::vec2) {
    BV_GL_PROFILE_SCOPE();
    // Both sides are checked rather than cast: the source must have a Metal or an OpenGL
    // side, the destination must be a Metal texture.
    if (!dynamic_cast<const IMtlTexture*>(&from) && !dynamic_cast<const GLTexture*>(&from) && !from.getEngineTexture())
        throw Exception("'from' texture should be loaded");
    // The destination has to be this exact kind of texture, not just one with a Metal side,
    // because it may be recreated in place below.
    auto* destination = dynamic_cast<MtlTexture*>(to.get());
    if (!destination)
        throw Exception("'to' texture should be loaded");
    // The rectangle is signed: a negative or oversized one would turn into a huge viewport.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(x) + width > static_cast<std::int64_t>(destination->getWidth()) ||
        static_cast<std::int64_t>(y) + height > static_cast<std::int64_t>(destination->getHeight()))
        throw Exception("copyTexture: the rectangle lies outside the destination");
    // The blit draws into the destination, so it must be usable as a render target. Recreating it
    // in place with the extra hint keeps the same object, and the caller's pointer stays valid.
    if (!(destination->getHints() & TextureCreationHints::RenderTarget)) {
        TextureCreationDescriptor d = destination->getDescriptor();
        d.hints |= TextureCreationHints::RenderTarget;
        destination->createInplace(d);
    }
    // The source is only borrowed for the copy.
    std::shared_ptr<Graphics::INativeTexture> source(std::shared_ptr<Graphics::INativeTexture>(),
                                                     const_cast<Graphics::INativeTexture*>(&from));
    MtlRenderer& r = renderer();
    r.beginRenderScope();
    r.blitInternal(source, 0, to, 0, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                   static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), transform);
    // Waiting for completion matters here: source is borrowed from the caller, who may release the
    // texture as soon as this returns.
    r.endRenderScope(MtlRenderer::CommandBufferWaitType::Completed);
}

// Draws the source through the transform into a new texture of the requested size, then copies
// that texture's bytes into an image. The caller is blocked until the GPU is done.
std::shared_ptr<ImageObjC> MtlGraphics::read(const Graphics::INativeTexture& texture, std::int32_t width,
                                             std::int32_t height, const glm::mat3& transform, bool) {
    auto receiving = receivingTexture(texture, width, height);
    std::shared_ptr<Graphics::INativeTexture> source(std::shared_ptr<Graphics::INativeTexture>(),
                                                     const_cast<Graphics::INativeTexture*>(&texture));
    MtlRenderer& r = renderer();
    r.beginRenderScope();
    r.blitInternal(source, 0, receiving, 0, 0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                   transform);
    // The bytes are fetched by the CPU right after this, so the GPU must have finished the blit;
    // otherwise the image could hold incomplete pixels.
    r.endRenderScope(MtlRenderer::CommandBufferWaitType::Completed);
    auto* mtl = dynamic_cast<IMtlTexture*>(receiving.get());
    // The size of a texel comes from the texture's real format, float targets included.
    const std::uint32_t b = readBackBytesPerPixel(mtl->getPixelFormat());
    // Rows are packed without padding: 100 pixels of 4 bytes make 400 bytes per row, and 50 rows
    // take 20000. Widening to size_t before the multiplication avoids a 32-bit overflow on large
    // images.
    const std::size_t bytesPerRow = std::size_t(width) * b;
    auto* bytes = static_cast<unsigned char*>(std::malloc(bytesPerRow * static_cast<std::size_t>(height)));
    mtl->getTexture()->getBytes(
        bytes, bytesPerRow, {{0, 0, 0}, {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1}}, 0);
    // The image takes over the buffer and releases it with free, which has to match the malloc
    // above. The colour space can come from the source's format because the receiving texture was
    // made with the same one.
    auto image = std::make_shared<ImageObjC>(bytes, width, height, bytesPerRow, toBVColorspace(texture.getFormat()),
                                             [](unsigned char* pixels) { std::free(pixels); });
    return image;
}

// Blits as read does but leaves the bytes to the renderer; the callback runs later, from
// processPendingImages.
void MtlGraphics::readAsync(const Graphics::INativeTexture& texture, std::int32_t width, std::int32_t height,
                            const glm::mat3& transform, bool, ReadCallback callback) {
    if (turnedOff)
        throw Exception("[MtlGraphics::readAsync] calling readAsync after turnOff.");
    auto receiving = receivingTexture(texture, width, height);
    // The callback goes through the renderer's read queue behind a shared pointer and is cast back
    // to ReadCallback on the way out, so the type stored here and the type in that cast must stay
    // the same.
    auto holder = std::make_shared<ReadCallback>(std::move(callback));
    std::shared_ptr<Graphics::INativeTexture> source(std::shared_ptr<Graphics::INativeTexture>(),
                                                     const_cast<Graphics::INativeTexture*>(&texture));
    MtlRenderer& r = renderer();
    r.beginRenderScope();
    r.blitInternal(source, 0, receiving, 0, 0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                   transform);
    // Issued after the blit that fills the receiving texture and before the scope closes, so the
    // read follows the drawing it depends on.
    r.readImageAsync(receiving, holder);
    r.endRenderScope(MtlRenderer::CommandBufferWaitType::Completed);
    // Only the step from no pending reads to one registers for scene events; processPendingImages
    // clears the registration when the count is back at zero. Without a scene, someone has to call
    // update or forceFinishReading directly.
    if (pendingReads == 0 && scene)
        registration.registerInSceneAsUseSceneEvents(scene, this);
    ++pendingReads;
}

// Hands finished images to their callbacks until the renderer has no more to give. With finishAll
// the renderer first completes the outstanding reads, so they are collected in the same call.
void MtlGraphics::processPendingImages(bool finishAll) {
    MtlRenderer& r = renderer();
    if (finishAll)
        r.completeAllReadingImages();
    while (auto entry = r.getImage()) {
        auto holder = std::static_pointer_cast<ReadCallback>(entry->second);
        // Counted down before the callback runs, so a callback may start another read. With one
        // read pending the count goes from 1 to 0 and back to 1, and the check after the loop then
        // keeps the registration.
        --pendingReads;
        // A failed read still lowers the count, but its callback is not called; the log entry is
        // the only sign of it.
        if (!entry->first) {
            BV_LOG_ERROR("Can't find read image");
            continue;
        }
        if (holder && *holder)
            (*holder)(entry->first);
    }
    // The count is set back to exactly zero because readAsync registers only when it finds zero
    // there.
    if (pendingReads <= 0) {
        pendingReads = 0;
        registration.clear();
    }
}

void MtlGraphics::turnOff() {
    IGraphics::turnOff();
    // Forces the outstanding reads through, so callbacks can run inside this call. A count still
    // above zero afterwards means some images never came back, and that throws instead of passing
    // silently.
    processPendingImages(true);
    if (pendingReads > 0)
        throw Exception("[MtlGraphics::turnOff] can't finish reading all images.");
}

// --- the resolver
// ------------------------------------------------------------------------------------------------------

MtlResolver::MtlResolver() : caps(buildCaps()) {}
MtlResolver::~MtlResolver() = default;

std::unique_ptr<ResolverCaps> MtlResolver::buildCaps() {
    // The arguments are positional and several neighbours are plain booleans, so swapping two of
    // them would still compile.
    return std::make_unique<ResolverCaps>(
        "/desktop/msl200/", std::vector<std::string>{"/diorel/desktop/msl200/", "/diorel_metal/", "/diorel/"}, "metal",
        false, true, true, 4, true, true, 8192);
}

bool MtlResolver::isAvailable() { return Mtl::Device::systemDefault() != nullptr; }

Graphics::INativeTexture* MtlResolver::createPlatformTexture(const std::shared_ptr<TextureBase>& texture,
                                                             Graphics::INativeTexture::Format format) const {
    // A pixel buffer (a video frame, say) is handed to Metal too; formats the two sides
    // cannot share stay OpenGL textures.
    if (auto surface = std::dynamic_pointer_cast<PixelBufferTexture>(texture);
        surface && MtlGLTexture::takesFormat(format))
        return MtlGLTexture::create(surface, format);
    // An OpenGL texture made here still works as the source of copyNativeTexture, which accepts
    // one, but not as its destination.
    return GLTexture::create(texture, format);
}

Graphics::INativeTexture* MtlResolver::createPlatformTexture(const TextureCreationDescriptor& descriptor) const {
    using Mode = Graphics::INativeTexture::MipmapMode;
    // Sharing depends on the pair of hint and mipmap mode: Shared goes with mode None, PixelBuffer
    // with mode Single. A Shared request with any other mipmap mode gets an ordinary Metal
    // texture, unless the PixelBuffer pair applies.
    const bool shared =
        ((descriptor.hints & TextureCreationHints::Shared) && descriptor.mipmapMode == Mode::None) ||
        ((descriptor.hints & TextureCreationHints::PixelBuffer) && descriptor.mipmapMode == Mode::Single);
    // A request that qualifies for sharing but has an unsupported format or is not 2D also falls
    // through to an ordinary texture, without an error.
    if (shared && MtlGLTexture::takesFormat(descriptor.format) &&
        descriptor.textureType == TextureCreationDescriptor::Texture2D) {
        if (descriptor.samples != 1)
            mAssert(false, "Multisampled textures should not be shared.");
        auto* texture = MtlGLTexture::create(descriptor.width, descriptor.height, descriptor.format, Mode::Single,
                                             descriptor.hints);
        texture->prepareConversion();
        // Initial pixels are optional; without them the texture is returned for the caller to
        // fill.
        if (descriptor.data)
            texture->update(0, 0, 0, descriptor.width, descriptor.height, 1, descriptor.data, 0);
        return texture;
    }
    return MtlTexture::create(descriptor);
}

std::shared_ptr<INativeShaderLibrary> MtlResolver::createPlatformShaderLibrary(
    const std::shared_ptr<const std::string>& source) const {
    return std::make_shared<MtlShaderLibrary>(source);
}

RenderObject* MtlResolver::createMeshRenderObject() const { return new RenderObject(); }

std::unique_ptr<IGraphics> MtlResolver::createPlatformGraphics(Scene* scene) const {
    return std::make_unique<MtlGraphics>(scene);
}

std::unique_ptr<IRenderer> MtlResolver::createRenderStrategy() const { return std::make_unique<MtlRenderer>(); }

// One uploader serves every resolver. It is created on the first call and lives until the program
// ends, so callers must not delete the pointer.
IImageToTextureUploader* MtlResolver::getImageToTextureUploader() const {
    static MtlImageToTextureUploader uploader;
    return &uploader;
}

// The same kind of buffer is made whatever type is asked for. It is returned as a raw pointer and
// nothing here keeps it, so releasing it falls to the caller.
INativeBuffer* MtlResolver::createPlatformBuffer(NativeBufferType) const { return new MtlNativeBuffer(); }

void MtlResolver::registerBackEnd() {
    MtlContext::registerWithSceneFramework();
    // Without a device there is no second back end: lenses that support it stay on OpenGL.
    DiorelContext::registerMtlResolverFactory([]() -> std::shared_ptr<Resolver> {
        // The device is looked up each time the factory runs, not at registration, so registering
        // is possible on a machine without one.
        if (!MtlContext::current().getMtlDevice())
            return nullptr;
        return std::make_shared<MtlResolver>();
    });
}

}  // namespace BV::Diorel::Rendering
