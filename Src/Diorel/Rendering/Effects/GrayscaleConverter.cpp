/*
 * Produces one gray byte per pixel by two routes that end in the caller's buffer. readToBuffer
 * checks its arguments and picks the route by the longer side of the source. The GPU route draws
 * the source into a pooled texture of the requested size, then binds that texture again and copies
 * out one channel. The CPU route reads the picture at its own size, then scales and converts it
 * with OpenCV. A render target opened here is closed here, even when the draw or the read throws.
 */
#include "Src/Diorel/Rendering/Effects/GrayscaleConverter.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/PooledString.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Infrastructure/TexturePool.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/FullScreenPass.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Graphics/IGraphics.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Image/IReadableTexture.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <opencv2/core/mat.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace BV::Diorel::Rendering {

namespace {
using Format = Graphics::INativeTexture::Format;

// Maps (u, v) to (u, 1 - v).
const glm::mat3 FLIP_Y(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, -1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 1.0f));

const PooledString& inputTextureName() {
    static const PooledString name("inputTexture");
    return name;
}

// Null for a missing texture and for a provider of another kind alike. The pointer is borrowed, so
// the texture must keep its provider while it is in use.
Resources::TextureProvider* providerOf(const std::shared_ptr<Primitives::Texture>& texture) {
    return texture ? dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get()) : nullptr;
}

// A pooled texture this back end can read back synchronously (an engine texture).
std::shared_ptr<Graphics::INativeTexture> readableTexture(std::uint32_t width, std::uint32_t height) {
    Infrastructure::TexturePoolKey key;
    key.width = static_cast<std::int32_t>(width);
    key.height = static_cast<std::int32_t>(height);
    key.format = Format::RGBA8;
    key.hints = TextureCreationHints::Shared | TextureCreationHints::PixelBuffer;
    key.mipmapMode = Graphics::INativeTexture::MipmapMode::None;
    return Infrastructure::SharedResources::current().texturePool().get(key);
}

// Leaves the target open, so each caller has to end it. The viewport follows the target's own
// size, and the white clear colour counts only when load is Clear.
void beginOn(IRenderer* renderer, const std::shared_ptr<Graphics::INativeTexture>& target, LoadAction load) {
    RenderTargetDescriptor d;
    d.colorAttachments[0] = {target, 0};
    d.colorAttachmentCount = 1;
    d.colorLoadAction = load;
    d.clearColors[0] = glm::vec4(1.0f);
    d.clearColorCount = 1;
    d.depthLoadAction = LoadAction::DontCare;
    renderer->beginRenderTarget(d);
    renderer->setViewport({0, 0, target->getWidth(), target->getHeight()});
}

// The RGBA pixels of a readable texture, first row first; read while it is the bound target.
std::vector<std::uint8_t> readPixels(IRenderer* renderer, const std::shared_ptr<Graphics::INativeTexture>& texture) {
    // Held in a local so that the engine texture outlives the raw interface pointer taken from it.
    const std::shared_ptr<TextureBase> engine = texture->getEngineTexture();
    auto* readable = dynamic_cast<IReadableTexture*>(engine.get());
    if (!readable)
        throw Exception("[GrayscaleConverter::readToImage] texture should be IReadableTexture");
    const std::size_t width = texture->getWidth(), height = texture->getHeight();
    std::vector<std::uint8_t> pixels(width * height * 4);
    // Load keeps what the earlier pass drew; Clear would wipe it before the read. Rows are packed
    // at four bytes per pixel, so 10 x 5 fills 200 bytes.
    beginOn(renderer, texture, LoadAction::Load);
    try {
        readable->readPixels(pixels.data(), width * 4);
    } catch (...) {
        // Ends the target before passing the error on, so the renderer is not left inside it.
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        throw;
    }
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
    return pixels;
}

void drawPass(IRenderer* renderer, Primitives::Material& material, Resources::RenderObjectProvider* quad,
              const std::shared_ptr<Primitives::Texture>& source,
              const std::shared_ptr<Graphics::INativeTexture>& target) {
    beginOn(renderer, target, LoadAction::Clear);
    try {
        FlatContent& content = renderer->getFlatContent();
        const FlatPassId id = content.findOrAddMaterialPasses(material);
        // The source is set on the flat pass and not on the material, so one material serves a
        // different texture at each draw.
        content.getWritablePass(id).setTexture(inputTextureName(), providerOf(source),
                                               Primitives::Sampler::BilinearClamp());
        renderer->render(quad, id, glm::mat4(1.0f));
    } catch (...) {
        renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        throw;
    }
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);
}
}  // namespace

GrayscaleConverter::GrayscaleConverter(std::shared_ptr<Resources::RenderObjectProvider> quad)
    : renderObject(std::move(quad)) {
    material = Primitives::Material::makeSinglePass(nullptr, "GrayscaleConverterMaterial", "GrayscaleConverterPass",
                                                    "colorConverter.glsl", true);
    setPassDefaults(material->getPasses().at(0).get());
}

GrayscaleConverter::~GrayscaleConverter() = default;

void GrayscaleConverter::draw(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& source,
                              const std::shared_ptr<Graphics::INativeTexture>& target) {
    if (!target || !source)
        throw Exception("texture cannot be nullptr");
    drawPass(renderer, *material, renderObject.get(), source, target);
}

void GrayscaleConverter::readToBuffer(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& texture,
                                      const Size<int>& size, std::span<std::uint8_t> buffer) {
    if (!texture)
        throw Exception("[GrayscaleConverter::readToBuffer] texture cannot be nullptr");
    if (size.width <= 0 || size.height <= 0)
        throw Exception("[GrayscaleConverter::readToBuffer] size must be positive");
    // Both sides are widened before multiplying, as 50000 x 50000 would overflow an int. The sign
    // check has to come first, since a negative side would turn into a huge size_t.
    if (buffer.size() < static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height))
        throw Exception("[GrayscaleConverter::readToBuffer] buffer to small");
    // No usable provider gives side 0 and so the CPU route, which reports the error. As the longer
    // side decides, 129 x 10 goes to the GPU and 128 x 128 to the CPU.
    Resources::TextureProvider* provider = providerOf(texture);
    const std::uint32_t side = provider ? std::max(provider->getWidth(), provider->getHeight()) : 0;
    if (side >= GPU_MIN_SIDE)
        readToBufferGPU(renderer, texture, size, buffer);
    else
        readToBufferCPU(renderer, texture, size, buffer);
}

// Size and buffer must already meet the checks in readToBuffer, which are not repeated here. The
// target is requested at the output size, so the draw itself does the scaling.
void GrayscaleConverter::readToBufferGPU(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& texture,
                                         const Size<int>& size, std::span<std::uint8_t> buffer) {
    const auto width = static_cast<std::uint32_t>(size.width), height = static_cast<std::uint32_t>(size.height);
    const std::shared_ptr<Graphics::INativeTexture> target = readableTexture(width, height);
    draw(renderer, texture, target);
    const std::vector<std::uint8_t> pixels = readPixels(renderer, target);
    // Bounded by both sizes: a pooled texture never writes past the requested rows.
    const std::uint32_t rows = std::min(target->getHeight(), height), columns = std::min(target->getWidth(), width);
    // The two strides differ if the pooled texture is wider than asked: with width 100 and a
    // target 128 wide, pixel (2, 1) is read at (128 + 2) * 4 = 520 and stored at 102. Only the
    // first of its four channels is kept.
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < columns; ++x)
            buffer[y * width + x] = pixels[(y * target->getWidth() + x) * 4];
}

void GrayscaleConverter::readToBufferCPU(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& texture,
                                         const Size<int>& size, std::span<std::uint8_t> buffer) {
    if (!texture)
        throw Exception("texture cannot be nullptr");
    if (!texture->getScene())
        throw Exception("[grayscaleTexture] scene is null");
    Resources::TextureProvider* provider = providerOf(texture);
    if (!provider)
        throw Exception("provider cannot be nullptr");
    auto acquired = provider->acquire(Resources::NoArgs(), true);
    if (acquired.status != Resources::LoadStatus::Loaded || !acquired.resource)
        throw Exception("texture should be loaded");
    // The steps below take four 8-bit channels in RGBA order, so other formats are refused here.
    if (acquired.resource->getFormat() != Format::RGBA8)
        throw Exception("[GrayscaleConverter::readToBufferCPU]: Unsupported texture format");
    const std::uint32_t width = provider->getWidth(), height = provider->getHeight();
    Rendering::IGraphics* graphics = servicesOf(texture->getScene())->getGraphics();
    if (!graphics)
        throw Exception("[grayscaleTexture] scene has no graphics");
    // The colour picture as the provider shows it, its first row first (the graphics read
    // puts the texture's first row at the bottom).
    const std::shared_ptr<ImageObjC> image =
        graphics->read(*acquired.resource, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                       provider->getTransform() * FLIP_Y, true);
    // cv::Mat can't check the pointer and size it is given, so a missing or wrongly sized picture
    // must be caught before it is wrapped.
    if (!image || !image->data || image->width != static_cast<int>(width) ||
        image->height != static_cast<int>(height) || image->bytesPerPixel != 4)
        throw Exception("[GrayscaleConverter::readToBufferCPU]: the texture could not be read");
    // Wraps the image's memory without copying, so image has to stay alive until the conversion
    // ends. bytesPerRow is the stride, which allows for padded rows.
    cv::Mat colour(static_cast<int>(height), static_cast<int>(width), CV_8UC4, image->data,
                   static_cast<std::size_t>(image->bytesPerRow));
    // Shares the colour pixels unless resize runs. Resize then sees a different size and allocates
    // new memory for source, so the image itself is not overwritten.
    cv::Mat source = colour;
    if (size.width != static_cast<int>(width) || size.height != static_cast<int>(height))
        cv::resize(colour, source, cv::Size(size.width, size.height), 0.0, 0.0, cv::INTER_LINEAR);
    // A header over the caller's bytes. Its size and type match what cvtColor produces, so OpenCV
    // writes straight into it; a mismatch would make it allocate elsewhere and leave the buffer
    // unfilled. Alpha is ignored, and pure red of 255 becomes 76.
    cv::Mat gray(size.height, size.width, CV_8UC1, buffer.data());
    cv::cvtColor(source, gray, cv::COLOR_RGBA2GRAY);
}

}  // namespace BV::Diorel::Rendering
